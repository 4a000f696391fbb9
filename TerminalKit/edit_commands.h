#pragma once
// EditCommands: copy, paste and select all of one view, the "view." action group that offers them
// ("copy", "paste", "select-all") with their enabling, the context menu that shows them, and the
// hosted selection's offer as PRIMARY and its change notification. It drives the surface through
// its `SurfaceState`.
//
// Main thread only. Answers that come later hold it weakly (`WeakSelf`); its actions' signals, the
// group on the widget and the notification's timer are held in its `Connections` and end with it.

#include <gtk/gtk.h>

#include <cstdint>

#include "platform/ui/connections.h"
#include "platform/ui/weak_self.h"

namespace terminalkit {

class AccessibleText;
class SurfaceState;

class EditCommands {
 public:
  EditCommands(SurfaceState& state, AccessibleText& text);
  EditCommands(const EditCommands&) = delete;
  EditCommands& operator=(const EditCommands&) = delete;

  // Edit commands, also the context menu's and the "view." actions, and whether a menu item for
  // one is enabled.
  enum class EditCommand { none, copy, paste, selectAll, other };
  void copy();
  void paste();
  void selectAll();
  bool validateMenuItem(EditCommand command);
  GActionGroup* editActions() const { return G_ACTION_GROUP(actions_); }

  // The context menu, popped up at a point of the view (made on first use).
  void showContextMenu(double x, double y);
  GtkWidget* contextMenu() const { return contextMenu_; }

  // A hosted selection just made goes to PRIMARY once its text is read.
  void offerHostedSelection();
  // The same, `milliseconds` from now, for a selection its owner may still be changing (a double
  // click it has yet to tell). A later call replaces one still waiting.
  void offerHostedSelectionLater(unsigned milliseconds);
  // Tells of a changed hosted selection, several changes close together once.
  void scheduleHostedSelectionNotification();

 private:
  void validateMenuItems();

  SurfaceState& state_;
  AccessibleText& text_;
  GSimpleActionGroup* actions_ = nullptr;
  GtkWidget* contextMenu_ = nullptr;
  bool hostedSelectionNotificationPending_ = false;
  guint selectionNotificationSource_ = 0;
  guint laterOfferSource_ = 0;
  // Counts the offers of a hosted selection as PRIMARY: only the latest one's answer is taken.
  uint64_t primaryOffers_ = 0;

  platform::ui::WeakSelf<EditCommands> self_{this};
  // Last: ends first.
  platform::ui::Connections connections_;
};

}  // namespace terminalkit
