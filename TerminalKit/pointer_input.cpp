// The view's pointer: buttons, motion, crossing, the wheel, the window's first look at a press,
// middle-click paste and dropped files, handed to the core's mouse entry points.
#include "TerminalKit/pointer_input.h"

#include <gio/gio.h>

#include <array>

#include "TerminalKit/dropped_files.h"
#include "TerminalKit/edit_commands.h"
#include "TerminalKit/key_input.h"
#include "TerminalKit/key_translation.h"
#include "TerminalKit/surface_state.h"
#include "core/include/corvath.h"

namespace terminalkit {

namespace {

constexpr int32_t kLeft = CORVATH_MOUSE_LEFT;
// The platform's right and middle buttons; neither is ever reported to the core.
constexpr int kPlatformRight = 1;
constexpr int kPlatformMiddle = 2;
// Past the selection owner's click time, for the press to have reached it through its terminal.
constexpr unsigned kClickTimeMarginMs = 100;

constexpr auto kButtonMasks = static_cast<GdkModifierType>(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK |
                                                           GDK_BUTTON4_MASK | GDK_BUTTON5_MASK);

PointerInput::MouseEvent gestureEvent(GtkGesture* g, double x, double y) {
  PointerInput::MouseEvent e;
  e.x = x;
  e.y = y;
  e.button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
  e.state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(g));
  return e;
}

PointerInput::MouseEvent motionEvent(GtkEventControllerMotion* c, double x, double y) {
  PointerInput::MouseEvent e;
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

int32_t PointerInput::coreButton(int platformButton) {
  static constexpr std::array<int32_t, 11> kCore = {1, 2, 3, 8, 9, 6, 7, 4, 5, 10, 11};
  if (platformButton < 0 || platformButton >= static_cast<int>(kCore.size())) return CORVATH_MOUSE_UNKNOWN;
  return kCore[static_cast<size_t>(platformButton)];
}

int PointerInput::platformButton(guint gdkButton) {
  switch (gdkButton) {
    case GDK_BUTTON_PRIMARY: return 0;
    case GDK_BUTTON_SECONDARY: return kPlatformRight;
    case GDK_BUTTON_MIDDLE: return kPlatformMiddle;
    default: break;
  }
  // X numbers the wheel 4 to 7; the back and forward buttons start at 8.
  return gdkButton >= 8 ? static_cast<int>(gdkButton) - 5 : -1;
}

PointerInput::PointerInput(SurfaceState& state, KeyInput& keys, EditCommands& edit)
    : state_(state), keys_(keys), edit_(edit) {
  GtkWidget* w = state_.widget();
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
    GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(state_.widget()));
    double x = 0, y = 0;
    if (!window || !gdk_event_get_position(event, &x, &y)) return FALSE;
    // Event positions are the surface's; the window widget may sit inside it (client-side shadows).
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
    return windowButtonPressed(x - sx, y - sy, gdk_button_event_get_button(event), gdk_event_get_modifier_state(event));
  });
  gtk_widget_add_controller(w, firstLook);
}

bool PointerInput::windowButtonPressed(double x, double y, guint button, GdkModifierType state) {
  keys_.cursorRepeat().stop();
  if (button != GDK_BUTTON_PRIMARY) return false;
  suppressNextLeftMouseUp_ = false;
  GtkWidget* self = state_.widget();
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

bool PointerInput::platformHoldsButton(GdkModifierType state) const {
  return (state & kButtonMasks) != 0 || !heldHighButtons_.empty();
}

void PointerInput::sendMousePos(const MouseEvent& e) {
  if (state_.surface() == nullptr) return;
  corvath_surface_mouse_pos(state_.surface(), e.x, e.y, coreMods(e.state, keys_.rightHandHeld()));
}

void PointerInput::reportButton(bool press, int32_t button, const MouseEvent& e) {
  if (state_.surface() == nullptr) return;
  sendMousePos(e);
  if (press) {
    pressedButtons_.insert(button);
  } else {
    pressedButtons_.erase(button);
  }
  corvath_surface_mouse_button(state_.surface(), press ? CORVATH_MOUSE_PRESS : CORVATH_MOUSE_RELEASE, button,
                               coreMods(e.state, keys_.rightHandHeld()));
}

void PointerInput::leftButton(bool press, const MouseEvent& e) {
  if (press) leftMouseDragged_ = false;
  // Ctrl+click is this desktop's Command-click on a link; Super+click works as well.
  state_.setCommandClicking((e.state & (GDK_SUPER_MASK | GDK_CONTROL_MASK)) && !leftMouseDragged_);
  if (press && !state_.selectionHandler() && !state_.reportingSuspended() && state_.surface() &&
      corvath_surface_mouse_captured(state_.surface()))
    state_.setReportingSuspended(state_.performBindingAction("toggle_mouse_reporting"));
  reportButton(press, kLeft, e);
  if (!press && state_.reportingSuspended()) {
    state_.setReportingSuspended(false);
    state_.performBindingAction("toggle_mouse_reporting");
  }
  // The core offers its own selection as PRIMARY at the release; a hosted one is offered here.
  // A second press soon after another may be a double click that the owner reports only when its
  // own timer runs out: the word it selects then is read once that time has passed.
  const int clickTimeMs = state_.selectionHandler() ? state_.selectionHandler()->clickTimeMs : 0;
  if (press) {
    const int64_t now = g_get_monotonic_time();
    leftPressFollowedAnother_ = clickTimeMs > 0 && lastLeftPress_ != 0 && now - lastLeftPress_ <= clickTimeMs * 1000;
    lastLeftPress_ = now;
  } else {
    edit_.offerHostedSelection();
    if (leftPressFollowedAnother_)
      edit_.offerHostedSelectionLater(static_cast<unsigned>(clickTimeMs) + kClickTimeMarginMs);
  }
  edit_.scheduleHostedSelectionNotification();
  state_.setCommandClicking(false);
}

void PointerInput::mouseDown(const MouseEvent& e) {
  keys_.cursorRepeat().stop();
  const int platform = platformButton(e.button);
  if (platform < 0) return;
  if (platform >= 8 - 5) heldHighButtons_.insert(e.button);
  if (platform == 0) {
    // A Ctrl+click opens links here: the context menu belongs to the right button alone.
    leftButton(true, e);
  } else if (platform == kPlatformRight) {
    edit_.showContextMenu(e.x, e.y);
  } else if (platform == kPlatformMiddle) {
    pasteSelection();
  } else {
    reportButton(true, coreButton(platform), e);
  }
}

void PointerInput::mouseUp(const MouseEvent& e) {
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
    if (state_.surface() && !pressedButtons_.contains(kLeft)) return;
    leftButton(false, e);
    if (state_.surface()) corvath_surface_mouse_pressure(state_.surface(), 0, 0);
  } else if (platform != kPlatformRight && platform != kPlatformMiddle) {
    if (!pressedButtons_.contains(coreButton(platform))) return;
    reportButton(false, coreButton(platform), e);
  }
}

void PointerInput::mouseMoved(const MouseEvent& e) {
  if (e.state & GDK_BUTTON1_MASK) {
    leftMouseDragged_ = true;
    sendMousePos(e);
    edit_.scheduleHostedSelectionNotification();
  } else if (e.state & (GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) {
    // Right and middle drags are not the terminal's.
  } else if (platformHoldsButton(e.state)) {
    sendMousePos(e);
  } else {
    releaseStuckButtons(e.state);
    sendMousePos(e);
  }
}

void PointerInput::mouseEntered(const MouseEvent& e) {
  releaseStuckButtons(e.state);
  sendMousePos(e);
}

void PointerInput::mouseExited(const MouseEvent& e) {
  if (state_.surface() == nullptr || platformHoldsButton(e.state)) return;
  corvath_surface_mouse_pos(state_.surface(), -1, -1, coreMods(e.state, keys_.rightHandHeld()));
}

// A release the view never saw (the button went up outside the window, or another widget took it)
// is made up for once the pointer is seen again with no button held.
void PointerInput::releaseStuckButtons(GdkModifierType state) {
  if (pressedButtons_.empty() || platformHoldsButton(state) || state_.surface() == nullptr) return;
  const int32_t mods = coreMods(state, keys_.rightHandHeld());
  for (int32_t b : pressedButtons_) corvath_surface_mouse_button(state_.surface(), CORVATH_MOUSE_RELEASE, b, mods);
  pressedButtons_.clear();
  if (state_.reportingSuspended()) {
    state_.performBindingAction("toggle_mouse_reporting");
    state_.setReportingSuspended(false);
  }
  edit_.scheduleHostedSelectionNotification();
}

void PointerInput::scrollWheel(double dx, double dy, bool precise, GdkModifierType state) {
  (void)state;
  if (state_.surface() == nullptr) return;
  // The core counts up and left as positive, GDK down and right; precise deltas are doubled.
  const double scale = precise ? 2.0 : 1.0;
  const corvath_input_scroll_mods_t mods = precise ? 1 : 0;
  corvath_surface_mouse_scroll(state_.surface(), 0.0 - dx * scale, 0.0 - dy * scale, mods);
  edit_.scheduleHostedSelectionNotification();
}

// The middle button pastes the PRIMARY selection, whichever program holds it (this view's own
// selection is offered there the moment it is made). A hosted selection that cannot be offered
// there has its text typed as it is.
void PointerInput::pasteSelection() {
  if (!state_.isRunning() || state_.surface() == nullptr || !state_.isInputEnabled()) return;
  if (!state_.selectionHandler() || state_.selectionHandler()->readSelectedText) {
    pasteSelectionText(std::nullopt);
    return;
  }
  if (state_.selectionHandler()->copySelectedText) {
    const int64_t asked = state_.generation();
    state_.selectionHandler()->copySelectedText([weak = self_.ref(), asked](std::optional<std::string> text) {
      PointerInput* view = weak.get();
      if (view && view->state_.generation() == asked && text && !text->empty()) view->pasteSelectionText(*text);
    });
    return;
  }
  const std::optional<std::string> hosted = state_.selectedText();
  if (hosted && !hosted->empty()) pasteSelectionText(*hosted);
}

void PointerInput::pasteSelectionText(const std::optional<std::string>& hosted) {
  if (!state_.isRunning() || state_.surface() == nullptr || !state_.isInputEnabled()) return;
  // The paste check is the application's: it may stop or restart this view meanwhile, or ask for
  // the paste to be made again once it lets it.
  const auto weak = self_.ref();
  const int64_t generation = state_.generation();
  if (state_.prepareForPaste && (!state_.prepareForPaste([weak, hosted, generation] {
        PointerInput* view = weak.get();
        if (view && view->state_.generation() == generation) view->pasteSelectionText(hosted);
      }) || weak.expired() || state_.generation() != generation))
    return;
  if (!state_.isRunning() || !state_.isInputEnabled()) return;
  gtk_widget_grab_focus(state_.widget());
  if (state_.generation() != generation || !state_.isRunning() || !state_.isInputEnabled() || state_.surface() == nullptr)
    return;
  if (hosted) {
    corvath_surface_text(state_.surface(), hosted->data(), hosted->size());
    return;
  }
  state_.performBindingAction("paste_from_selection");
}

bool PointerInput::acceptsDrop(GdkDragAction offered) const {
  return state_.isRunning() && state_.surface() != nullptr && state_.isInputEnabled() && (offered & GDK_ACTION_COPY);
}

GdkDragAction PointerInput::dragAction(const std::optional<std::vector<std::string>>& uris,
                                             GdkDragAction offered) {
  if (!acceptsDrop(offered)) return static_cast<GdkDragAction>(0);
  // While the files are still being read the drag is welcome; once read, only local paths are.
  if (uris && !droppedFilesText(*uris)) return static_cast<GdkDragAction>(0);
  return GDK_ACTION_COPY;
}

bool PointerInput::performDrop(const std::vector<std::string>& uris, GdkDragAction offered) {
  if (!acceptsDrop(offered)) return false;
  const std::optional<std::string> text = droppedFilesText(uris);
  if (!text) return false;
  const auto weak = self_.ref();
  if (state_.prepareForPaste && !state_.prepareForPaste([weak, uris, offered] {
        if (PointerInput* view = weak.get()) view->performDrop(uris, offered);
      }))
    return false;
  if (weak.expired()) return false;
  if (!state_.isRunning() || !state_.isInputEnabled() || state_.surface() == nullptr) return false;
  gtk_widget_grab_focus(state_.widget());
  corvath_surface_text(state_.surface(), text->data(), text->size());
  return true;
}

}  // namespace terminalkit
