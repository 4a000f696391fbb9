// The view's edit commands (copy, paste, select all) with their enabling, the context menu and the
// hosted-selection offer and notification.
#include "TerminalKit/edit_commands.h"

#include <gio/gio.h>
#include <libintl.h>

#include <algorithm>

#include "TerminalKit/clipboard_offer.h"
#include "TerminalKit/accessible_text.h"
#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/surface_state.h"
#include "core/include/corvath.h"

namespace terminalkit {

namespace {

// Several selection changes within this time are told once.
constexpr guint kSelectionNotificationDelayMs = 50;

}  // namespace

// Puts the three commands on the widget as actions and registers with `connections_` whatever has
// to be undone, so no destructor is needed. The widget can live longer than this object, so
// nothing that refers to `this` may stay on it.
EditCommands::EditCommands(SurfaceState& state, AccessibleText& text) : state_(state), text_(text) {
  GSimpleActionGroup* actions = g_simple_action_group_new();
  auto add = [&](const char* name, void (EditCommands::*command)()) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    // The handler captures a plain `this`. That holds because the connection ends with
    // `connections_`, the last member and so the first destroyed.
    connections_.connect(action, "activate", [this, command](GSimpleAction*, GVariant*) { (this->*command)(); });
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
    // The group took its own reference when the action was added; this gives up the one from
    // creation.
    g_object_unref(action);
  };
  add("copy", &EditCommands::copy);
  add("paste", &EditCommands::paste);
  add("select-all", &EditCommands::selectAll);
  GtkWidget* w = state_.widget();
  // The prefix and the action's name together make the name that menu items use: "view" and "copy"
  // give "view.copy".
  gtk_widget_insert_action_group(w, "view", G_ACTION_GROUP(actions));
  actions_ = actions;
  // The group leaves the widget with the view (the widget may outlive it), then goes.
  connections_.atEnd(w, &actions_,
                     [](GObject* widget) { gtk_widget_insert_action_group(GTK_WIDGET(widget), "view", nullptr); });
  connections_.atEnd(actions, &actions_, [](GObject* group) { g_object_unref(group); });
  gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_MULTI_LINE, TRUE,
                                 GTK_ACCESSIBLE_PROPERTY_READ_ONLY, TRUE, -1);
  // The menu may not exist yet at this point, so the pointer is looked at only when the end comes.
  // A popover attached with gtk_widget_set_parent has to be unparented by hand, and the exchange
  // leaves no pointer to it behind.
  connections_.atEnd(w, &contextMenu_, [this](GObject*) {
    if (contextMenu_) gtk_widget_unparent(std::exchange(contextMenu_, nullptr));
  });
}

// Takes one of three ways: without a handler the core copies; a handler with `copySelectedText`
// answers later; otherwise `selectedText` is asked at once. A handler that is set is never passed
// over in favour of the core, even when it has nothing to give.
void EditCommands::copy() {
  if (!state_.selectionHandler()) {
    state_.performBindingAction("copy_to_clipboard");
    return;
  }
  if (state_.selectionHandler()->copySelectedText) {
    state_.selectionHandler()->copySelectedText([weak = self_.ref()](std::optional<std::string> text) {
      EditCommands* view = weak.get();
      // The view may be gone by the time the answer comes. No text or an empty one leaves the
      // clipboard as it was, instead of wiping what the user copied before.
      if (!view || !text || text->empty()) return;
      gdk_clipboard_set_text(gtk_widget_get_clipboard(view->state_.widget()), text->c_str());
    });
    return;
  }
  const TerminalSelectionHandler& handler = *state_.selectionHandler();
  const std::optional<std::string> text = handler.selectedText ? handler.selectedText() : std::nullopt;
  if (!text || text->empty()) return;
  offerText(gtk_widget_get_clipboard(state_.widget()), std::move(*text));
}

// A hosted selection just made goes to the PRIMARY selection once its text is read. A later
// selection of this view or a restart since makes the answer stale; an empty answer (no selection
// any more) leaves PRIMARY as it is.
void EditCommands::offerHostedSelection() {
  if (!state_.selectionHandler() || !state_.selectionHandler()->readSelectedText) return;
  // Numbers this offer. If offers 1 and 2 are both waiting, the answer to 1 finds the counter at 2
  // and is dropped, whichever of them arrives first.
  const uint64_t offer = ++primaryOffers_;
  const int64_t generation = state_.generation();
  state_.selectionHandler()->readSelectedText([weak = self_.ref(), offer, generation](std::optional<std::string> text) {
    EditCommands* view = weak.get();
    if (!view || view->primaryOffers_ != offer || view->state_.generation() != generation || !text || text->empty())
      return;
    offerText(gtk_widget_get_primary_clipboard(view->state_.widget()), std::move(*text));
  });
}

void EditCommands::offerHostedSelectionLater(unsigned milliseconds) {
  if (!state_.selectionHandler() || !state_.selectionHandler()->readSelectedText) return;
  if (laterOfferSource_ != 0) connections_.cancel(laterOfferSource_);
  const int64_t generation = state_.generation();
  // The timer belongs to `connections_` and cannot fire after this object is gone, so `this` needs
  // no weak reference here.
  laterOfferSource_ = connections_.timeout(milliseconds, [this, generation] {
    // Returning false removes the source, so its number is cleared first; a later call would
    // otherwise try to cancel a timer that has already run.
    laterOfferSource_ = 0;
    if (state_.generation() == generation) offerHostedSelection();
    return false;
  });
}

void EditCommands::paste() {
  const auto weak = self_.ref();
  // A false answer puts the paste off, and the callback handed over starts it again from the top.
  // The hook is then asked a second time and must agree before anything is pasted.
  if (state_.prepareForPaste && !state_.prepareForPaste([weak] {
        if (EditCommands* view = weak.get()) view->paste();
      }))
    return;
  // The hook is outside code and may have destroyed the view while it ran. `weak` is a local, so
  // it can be asked without touching a member.
  if (weak.expired()) return;
  state_.performBindingAction("paste_from_clipboard");
}

void EditCommands::selectAll() {
  if (state_.selectionHandler()) {
    // The handler selects first, as the offer reads what is selected. The offer and the
    // notification follow even when the handler has no `selectAll` of its own.
    if (state_.selectionHandler()->selectAll) state_.selectionHandler()->selectAll();
    offerHostedSelection();
    scheduleHostedSelectionNotification();
    return;
  }
  state_.performBindingAction("select_all");
}

bool EditCommands::validateMenuItem(EditCommand command) {
  switch (command) {
    case EditCommand::copy:
      // The handler's answer is final, whether or not there is a surface: copy can stay enabled
      // after the view has stopped, as long as the host has a selection.
      if (const auto& handler = state_.selectionHandler()) return handler->hasSelection && handler->hasSelection();
      return state_.surface() != nullptr && corvath_surface_has_selection(state_.surface());
    // Paste needs all of these at once: a running program, a surface, enabled input and a
    // clipboard that offers text. Only the offered formats are looked at; nothing is read from the
    // clipboard.
    case EditCommand::paste:
      return state_.isRunning() && state_.surface() != nullptr && state_.isInputEnabled() &&
             CorvathTerminal::offersText(gdk_clipboard_get_formats(gtk_widget_get_clipboard(state_.widget())));
    case EditCommand::selectAll: return state_.surface() != nullptr;
    case EditCommand::none:
    case EditCommand::other: break;
  }
  return true;
}

// GTK asks no question before it shows a menu: the items are brought up to date just before.
void EditCommands::validateMenuItems() {
  if (actions_ == nullptr) return;
  auto enable = [&](const char* name, EditCommand command) {
    GAction* a = g_action_map_lookup_action(G_ACTION_MAP(actions_), name);
    if (a) g_simple_action_set_enabled(G_SIMPLE_ACTION(a), validateMenuItem(command));
  };
  enable("copy", EditCommand::copy);
  enable("paste", EditCommand::paste);
  enable("select-all", EditCommand::selectAll);
}

void EditCommands::showContextMenu(double x, double y) {
  GtkWidget* self = state_.widget();
  gtk_widget_grab_focus(self);
  // Built on first use and then kept, so a second call only updates and moves the same popover.
  if (contextMenu_ == nullptr) {
    GMenu* menu = g_menu_new();
    g_menu_append(menu, gettext("Copy"), "view.copy");
    g_menu_append(menu, gettext("Paste"), "view.paste");
    contextMenu_ = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu));
    // The popover holds the model from here on, so the local reference can go.
    g_object_unref(menu);
    gtk_popover_set_has_arrow(GTK_POPOVER(contextMenu_), FALSE);
    gtk_widget_set_halign(contextMenu_, GTK_ALIGN_START);
    gtk_widget_set_parent(contextMenu_, self);
  }
  // Comes before the test for being mapped, so the actions are up to date even when no menu is
  // shown.
  validateMenuItems();
  // A popover needs its parent's window: a view in none has nowhere to show it.
  if (!gtk_widget_get_mapped(self)) return;
  // The fractions are cut off: a click at 3.7, 4.2 points the popover at the one-pixel square at
  // 3, 4.
  const GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(contextMenu_), &at);
  gtk_popover_popup(GTK_POPOVER(contextMenu_));
}

void EditCommands::scheduleHostedSelectionNotification() {
  // The delay counts from the first change and is not extended by later ones. Changes at 0, 20 and
  // 40 ms give one notification, at about 50 ms.
  if (!state_.selectionHandler() || hostedSelectionNotificationPending_) return;
  hostedSelectionNotificationPending_ = true;
  const int64_t generation = state_.generation();
  selectionNotificationSource_ = connections_.timeout(kSelectionNotificationDelayMs, [this, generation] {
    selectionNotificationSource_ = 0;
    // Cleared before the generation is compared, so that a notification dropped after a restart
    // does not block the next one.
    hostedSelectionNotificationPending_ = false;
    if (state_.generation() == generation && state_.selectionHandler() && state_.surface()) {
      // The cached text goes first, so that whoever reads it on hearing of the change gets the new
      // one.
      text_.forget();
      state_.selectedTextChanged();
    }
    return false;
  });
}

}  // namespace terminalkit
