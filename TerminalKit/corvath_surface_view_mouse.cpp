// The view's pointer: buttons, motion, crossing, the wheel, the window's first look at a press,
// middle-click paste and dropped files, handed to the core's mouse entry points.
#include <gio/gio.h>

#include <array>

#include "TerminalKit/corvath_surface_view.h"
#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/key_translation.h"
#include "TerminalKit/terminal_engine.h"
#include "core/include/corvath.h"

namespace terminalkit {

namespace {

constexpr int32_t kLeft = CORVATH_MOUSE_LEFT;
// The platform's right and middle buttons; neither is ever reported to the core.
constexpr int kPlatformRight = 1;
constexpr int kPlatformMiddle = 2;

constexpr auto kButtonMasks = static_cast<GdkModifierType>(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK |
                                                           GDK_BUTTON4_MASK | GDK_BUTTON5_MASK);

CorvathSurfaceView::MouseEvent gestureEvent(GtkGesture* g, double x, double y) {
  CorvathSurfaceView::MouseEvent e;
  e.x = x;
  e.y = y;
  e.button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
  e.state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(g));
  return e;
}

CorvathSurfaceView::MouseEvent motionEvent(GtkEventControllerMotion* c, double x, double y) {
  CorvathSurfaceView::MouseEvent e;
  e.x = x;
  e.y = y;
  e.state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(c));
  return e;
}

std::optional<std::vector<std::string>> fileUris(const GValue* value) {
  if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return std::nullopt;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> uris;
  GSList* files = gdk_file_list_get_files(list);
  for (GSList* f = files; f; f = f->next) {
    char* uri = g_file_get_uri(G_FILE(f->data));
    uris.emplace_back(uri ? uri : "");
    g_free(uri);
  }
  g_slist_free(files);
  return uris;
}

GdkDragAction offeredActions(GtkDropTarget* target) {
  GdkDrop* drop = gtk_drop_target_get_current_drop(target);
  return drop ? gdk_drop_get_actions(drop) : static_cast<GdkDragAction>(0);
}

}  // namespace

int32_t CorvathSurfaceView::coreButton(int platformButton) {
  static constexpr std::array<int32_t, 11> kCore = {1, 2, 3, 8, 9, 6, 7, 4, 5, 10, 11};
  if (platformButton < 0 || platformButton >= static_cast<int>(kCore.size())) return CORVATH_MOUSE_UNKNOWN;
  return kCore[static_cast<size_t>(platformButton)];
}

int CorvathSurfaceView::platformButton(guint gdkButton) {
  switch (gdkButton) {
    case GDK_BUTTON_PRIMARY: return 0;
    case GDK_BUTTON_SECONDARY: return kPlatformRight;
    case GDK_BUTTON_MIDDLE: return kPlatformMiddle;
    default: break;
  }
  // X numbers the wheel 4 to 7; the back and forward buttons start at 8.
  return gdkButton >= 8 ? static_cast<int>(gdkButton) - 5 : -1;
}

void CorvathSurfaceView::setUpMouse() {
  GtkWidget* w = widget_.widget();
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  connections_.connect(click, "pressed", [this](GtkGestureClick* g, int, double x, double y) {
    gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
    mouseDown(gestureEvent(GTK_GESTURE(g), x, y));
  });
  connections_.connect(click, "released", [this](GtkGestureClick* g, int, double x, double y) {
    mouseUp(gestureEvent(GTK_GESTURE(g), x, y));
  });
  // The gesture follows one button at a time: a second button pressed meanwhile resets it, and the
  // first button's release then arrives unpaired. It is a release all the same.
  connections_.connect(click, "unpaired-release",
                       [this](GtkGestureClick* g, double x, double y, guint button, GdkEventSequence*) {
                         MouseEvent e;
                         e.x = x;
                         e.y = y;
                         e.button = button;
                         e.state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(g));
                         mouseUp(e);
                       });
  gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(click));

  GtkEventController* motion = gtk_event_controller_motion_new();
  connections_.connect(motion, "motion", [this](GtkEventControllerMotion* c, double x, double y) {
    mouseMoved(motionEvent(c, x, y));
  });
  connections_.connect(motion, "enter", [this](GtkEventControllerMotion* c, double x, double y) {
    mouseEntered(motionEvent(c, x, y));
  });
  connections_.connect(motion, "leave", [this](GtkEventControllerMotion* c) { mouseExited(motionEvent(c, -1, -1)); });
  gtk_widget_add_controller(w, motion);

  GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  connections_.connect(scroll, "scroll", [this](GtkEventControllerScroll* c, double dx, double dy) -> gboolean {
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(c));
    const bool precise = event && gdk_event_get_event_type(event) == GDK_SCROLL &&
                         gdk_scroll_event_get_unit(event) == GDK_SCROLL_UNIT_SURFACE;
    scrollWheel(dx, dy, precise, gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(c)));
    return TRUE;
  });
  gtk_widget_add_controller(w, scroll);

  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_drop_target_set_preload(drop, TRUE);
  for (const char* signal : {"enter", "motion"})
    connections_.connect(drop, signal, [this](GtkDropTarget* target, double, double) -> GdkDragAction {
      return dragAction(fileUris(gtk_drop_target_get_value(target)), offeredActions(target));
    });
  connections_.connect(drop, "drop", [this](GtkDropTarget* target, const GValue* value, double, double) -> gboolean {
    const std::optional<std::vector<std::string>> uris = fileUris(value);
    return uris && performDrop(*uris, offeredActions(target));
  });
  gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(drop));

  // The view's first look at a button press, in the capture phase before its own gesture and the
  // widgets inside it: a click that only moves the focus into this view is kept from the terminal.
  GtkEventController* firstLook = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(firstLook, GTK_PHASE_CAPTURE);
  connections_.connect(firstLook, "event", [this](GtkEventControllerLegacy*, GdkEvent* event) -> gboolean {
    if (gdk_event_get_event_type(event) != GDK_BUTTON_PRESS) return FALSE;
    GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(widget_.widget()));
    double x = 0, y = 0;
    if (!window || !gdk_event_get_position(event, &x, &y)) return FALSE;
    // Event positions are the surface's; the window widget may sit inside it (client-side shadows).
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
    return windowButtonPressed(x - sx, y - sy, gdk_button_event_get_button(event), gdk_event_get_modifier_state(event));
  });
  gtk_widget_add_controller(w, firstLook);

  connections_.atEnd(w, &contextMenu_, [this](GObject*) {
    if (contextMenu_) gtk_widget_unparent(std::exchange(contextMenu_, nullptr));
  });
}

bool CorvathSurfaceView::windowButtonPressed(double x, double y, guint button, GdkModifierType state) {
  cursorRepeat_->stop();
  if (button != GDK_BUTTON_PRIMARY) return false;
  suppressNextLeftMouseUp_ = false;
  GtkWidget* self = widget_.widget();
  GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(self));
  if (window == nullptr || !GTK_IS_WINDOW(window)) return false;
  GtkWidget* hit = gtk_widget_pick(window, x, y, GTK_PICK_DEFAULT);
  if (hit != self && !(hit && gtk_widget_is_ancestor(hit, self))) return false;
  if (gtk_window_get_focus(GTK_WINDOW(window)) == self) return false;
  gtk_widget_grab_focus(self);
  if (state & GDK_CONTROL_MASK) return false;
  const bool key = windowIsKey ? windowIsKey() : gtk_window_is_active(GTK_WINDOW(window));
  if (!key) return false;
  suppressNextLeftMouseUp_ = true;
  return true;
}

bool CorvathSurfaceView::platformHoldsButton(GdkModifierType state) const {
  return (state & kButtonMasks) != 0 || !heldHighButtons_.empty();
}

void CorvathSurfaceView::sendMousePos(const MouseEvent& e) {
  if (surface_ == nullptr) return;
  corvath_surface_mouse_pos(surface_, e.x, e.y, coreMods(e.state, rightHandHeld()));
}

void CorvathSurfaceView::reportButton(bool press, int32_t button, const MouseEvent& e) {
  if (surface_ == nullptr) return;
  sendMousePos(e);
  if (press) {
    pressedButtons_.insert(button);
  } else {
    pressedButtons_.erase(button);
  }
  corvath_surface_mouse_button(surface_, press ? CORVATH_MOUSE_PRESS : CORVATH_MOUSE_RELEASE, button,
                               coreMods(e.state, rightHandHeld()));
}

void CorvathSurfaceView::leftButton(bool press, const MouseEvent& e) {
  if (press) leftMouseDragged_ = false;
  // Ctrl+click is this desktop's Command-click on a link; Super+click works as well.
  isCommandClicking_ = (e.state & (GDK_SUPER_MASK | GDK_CONTROL_MASK)) && !leftMouseDragged_;
  if (press && !selectionHandler_ && !reportingSuspended_ && surface_ && corvath_surface_mouse_captured(surface_))
    reportingSuspended_ = performBindingAction("toggle_mouse_reporting");
  reportButton(press, kLeft, e);
  if (!press && reportingSuspended_) {
    reportingSuspended_ = false;
    performBindingAction("toggle_mouse_reporting");
  }
  // The core offers its own selection as PRIMARY at the release; a hosted one is offered here.
  if (!press) offerHostedSelection();
  scheduleHostedSelectionNotification();
  isCommandClicking_ = false;
}

void CorvathSurfaceView::mouseDown(const MouseEvent& e) {
  cursorRepeat_->stop();
  const int platform = platformButton(e.button);
  if (platform < 0) return;
  if (platform >= 8 - 5) heldHighButtons_.insert(e.button);
  if (platform == 0) {
    // A Ctrl+click opens links here: the context menu belongs to the right button alone.
    leftButton(true, e);
  } else if (platform == kPlatformRight) {
    showContextMenu(e.x, e.y);
  } else if (platform == kPlatformMiddle) {
    pasteSelection();
  } else {
    reportButton(true, coreButton(platform), e);
  }
}

void CorvathSurfaceView::mouseUp(const MouseEvent& e) {
  const int platform = platformButton(e.button);
  if (platform < 0) return;
  heldHighButtons_.erase(e.button);
  if (platform == 0) {
    if (suppressNextLeftMouseUp_) {
      suppressNextLeftMouseUp_ = false;
      return;
    }
    // A release is reported only after its press: the press of the click that closed the context
    // menu went to the menu, and its release alone would reach the program as a lone release.
    if (surface_ && !pressedButtons_.contains(kLeft)) return;
    leftButton(false, e);
    if (surface_) corvath_surface_mouse_pressure(surface_, 0, 0);
  } else if (platform != kPlatformRight && platform != kPlatformMiddle) {
    if (!pressedButtons_.contains(coreButton(platform))) return;
    reportButton(false, coreButton(platform), e);
  }
}

void CorvathSurfaceView::mouseMoved(const MouseEvent& e) {
  if (e.state & GDK_BUTTON1_MASK) {
    leftMouseDragged_ = true;
    sendMousePos(e);
    scheduleHostedSelectionNotification();
  } else if (e.state & (GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) {
    // Right and middle drags are not the terminal's.
  } else if (platformHoldsButton(e.state)) {
    sendMousePos(e);
  } else {
    releaseStuckButtons(e.state);
    sendMousePos(e);
  }
}

void CorvathSurfaceView::mouseEntered(const MouseEvent& e) {
  releaseStuckButtons(e.state);
  sendMousePos(e);
}

void CorvathSurfaceView::mouseExited(const MouseEvent& e) {
  if (surface_ == nullptr || platformHoldsButton(e.state)) return;
  corvath_surface_mouse_pos(surface_, -1, -1, coreMods(e.state, rightHandHeld()));
}

// A release the view never saw (the button went up outside the window, or another widget took it)
// is made up for once the pointer is seen again with no button held.
void CorvathSurfaceView::releaseStuckButtons(GdkModifierType state) {
  if (pressedButtons_.empty() || platformHoldsButton(state) || surface_ == nullptr) return;
  const int32_t mods = coreMods(state, rightHandHeld());
  for (int32_t b : pressedButtons_) corvath_surface_mouse_button(surface_, CORVATH_MOUSE_RELEASE, b, mods);
  pressedButtons_.clear();
  if (reportingSuspended_) {
    performBindingAction("toggle_mouse_reporting");
    reportingSuspended_ = false;
  }
  scheduleHostedSelectionNotification();
}

void CorvathSurfaceView::scrollWheel(double dx, double dy, bool precise, GdkModifierType state) {
  (void)state;
  if (surface_ == nullptr) return;
  // The core counts up and left as positive, GDK down and right; precise deltas are doubled.
  const double scale = precise ? 2.0 : 1.0;
  const corvath_input_scroll_mods_t mods = precise ? 1 : 0;
  corvath_surface_mouse_scroll(surface_, 0.0 - dx * scale, 0.0 - dy * scale, mods);
  scheduleHostedSelectionNotification();
}

// The middle button pastes the PRIMARY selection, whichever program holds it (this view's own
// selection is offered there the moment it is made). A hosted selection that cannot be offered
// there has its text typed as it is.
void CorvathSurfaceView::pasteSelection() {
  if (!isRunning_ || surface_ == nullptr || !isInputEnabled_) return;
  if (!selectionHandler_ || selectionHandler_->readSelectedText) {
    pasteSelectionText(std::nullopt);
    return;
  }
  if (selectionHandler_->copySelectedText) {
    const int64_t asked = generation_;
    selectionHandler_->copySelectedText([weak = self_.ref(), asked](std::optional<std::string> text) {
      CorvathSurfaceView* view = weak.get();
      if (view && view->generation_ == asked && text && !text->empty()) view->pasteSelectionText(*text);
    });
    return;
  }
  const std::optional<std::string> hosted = selectedText();
  if (hosted && !hosted->empty()) pasteSelectionText(*hosted);
}

void CorvathSurfaceView::pasteSelectionText(const std::optional<std::string>& hosted) {
  if (!isRunning_ || surface_ == nullptr || !isInputEnabled_) return;
  // The paste check is the application's: it may stop or restart this view meanwhile, or ask for
  // the paste to be made again once it lets it.
  const auto weak = self_.ref();
  const int64_t generation = generation_;
  if (prepareForPaste && (!prepareForPaste([weak, hosted, generation] {
        CorvathSurfaceView* view = weak.get();
        if (view && view->generation_ == generation) view->pasteSelectionText(hosted);
      }) || weak.expired() || generation_ != generation))
    return;
  if (!isRunning_ || !isInputEnabled_) return;
  gtk_widget_grab_focus(widget_.widget());
  if (generation_ != generation || !isRunning_ || !isInputEnabled_ || surface_ == nullptr) return;
  if (hosted) {
    corvath_surface_text(surface_, hosted->data(), hosted->size());
    return;
  }
  performBindingAction("paste_from_selection");
}

bool CorvathSurfaceView::acceptsDrop(GdkDragAction offered) const {
  return isRunning_ && surface_ != nullptr && isInputEnabled_ && (offered & GDK_ACTION_COPY);
}

GdkDragAction CorvathSurfaceView::dragAction(const std::optional<std::vector<std::string>>& uris,
                                             GdkDragAction offered) {
  if (!acceptsDrop(offered)) return static_cast<GdkDragAction>(0);
  // While the files are still being read the drag is welcome; once read, only local paths are.
  if (uris && !droppedFilesText(*uris)) return static_cast<GdkDragAction>(0);
  return GDK_ACTION_COPY;
}

bool CorvathSurfaceView::performDrop(const std::vector<std::string>& uris, GdkDragAction offered) {
  if (!acceptsDrop(offered)) return false;
  const std::optional<std::string> text = droppedFilesText(uris);
  if (!text) return false;
  const auto weak = self_.ref();
  if (prepareForPaste && !prepareForPaste([weak, uris, offered] {
        if (CorvathSurfaceView* view = weak.get()) view->performDrop(uris, offered);
      }))
    return false;
  if (weak.expired()) return false;
  if (!isRunning_ || !isInputEnabled_ || surface_ == nullptr) return false;
  gtk_widget_grab_focus(widget_.widget());
  corvath_surface_text(surface_, text->data(), text->size());
  return true;
}

}  // namespace terminalkit
