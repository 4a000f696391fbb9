#pragma once
// The two round glass buttons beside the tabs: the update button, seen only while an update is
// ready, and the saved-directories button, which pops up its menu under itself, takes a flying
// folder when a tab's directory is saved and pulses. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kavro/window/canvas.h"
#include "platform/ui/connections.h"
#include "Kavro/window_rules/tab_geometry.h"
#include "Kavro/window_rules/update_state.h"

namespace kavro::window {

inline constexpr double kGlassButtonSize = 36;
inline constexpr double kProgressRingSize = 18;

// The ring of a download in progress, in an 18-point square: a faint full circle and, for a value
// above 0, an arc from the top running clockwise.
void drawProgressRing(cairo_t* cr, double value, const GdkRGBA& track, const GdkRGBA& accent);

class UpdateToolbarButton {
 public:
  UpdateToolbarButton();
  UpdateToolbarButton(const UpdateToolbarButton&) = delete;
  UpdateToolbarButton& operator=(const UpdateToolbarButton&) = delete;

  GtkWidget* widget() const { return canvas_; }
  GtkWidget* button() const { return button_; }
  // Shows the state at once: hidden and disabled unless ready, and asks the bar for a new layout.
  void applyState(const UpdateButtonState& state);
  const UpdateButtonState& state() const { return state_; }
  const UpdateButtonLook& look() const { return look_; }
  std::function<void()> onPress = [] {};

 private:
  OwnedWidget canvas_;
  GtkWidget* button_;
  GtkWidget* image_;
  GtkWidget* ring_;
  UpdateButtonState state_;
  UpdateButtonLook look_;
  Connections connections_;  // last: ends first
};

// The menu the saved-directories button pops up: its model and the custom rows it names.
// The saved-directories menu's hint lines, under its rows, and the custom item that shows them.
inline constexpr const char* kSavedDirectoriesHints[] = {
    "Click: Split Right · Shift-click: Split Down",
    "Alt-click: Change Directory · Ctrl-click: New Tab",
};
inline constexpr const char* kSavedDirectoriesHintsID = "hints";

// The prefix of the saved-directories menu's actions: its own, not the "menu" of a tab's menu.
inline constexpr const char* kSavedDirectoriesActions = "saved";

struct PopupMenu {
  GMenuModel* model = nullptr;  // owned by the receiver
  std::vector<std::pair<std::string, GtkWidget*>> rows;
  GActionGroup* actions = nullptr;  // owned by the receiver; inserted as kSavedDirectoriesActions
};

class SavedDirectoriesButton {
 public:
  SavedDirectoriesButton();
  ~SavedDirectoriesButton();
  SavedDirectoriesButton(const SavedDirectoriesButton&) = delete;
  SavedDirectoriesButton& operator=(const SavedDirectoriesButton&) = delete;

  GtkWidget* widget() const { return canvas_; }
  GtkWidget* button() const { return button_; }
  std::function<std::optional<PopupMenu>()> menuProvider = [] { return std::optional<PopupMenu>(); };

  // Pops the menu up at the button's left edge, 4 points below it.
  void press();
  GtkWidget* openMenu() const { return popover_; }
  // A folder flies from `point` in `source` to the button, which then pulses; under reduced
  // motion the button only pulses. Nothing happens outside a shown window.
  void flyFolder(GtkWidget* source, Point point);
  void pulse();
  bool isPulsing() const { return pulseTick_ != 0; }
  bool isFlying() const { return flight_ != nullptr; }

  // Where flights are drawn: the window's content view adds and places the image.
  std::function<void(GtkWidget*, std::optional<Rect>)> placeFlyer = [](GtkWidget*, std::optional<Rect>) {};

 private:
  OwnedWidget canvas_;
  GtkWidget* button_;
  GtkWidget* popover_ = nullptr;
  GtkWidget* flight_ = nullptr;
  guint flightTick_ = 0, pulseTick_ = 0;
  gint64 flightStart_ = 0, pulseStart_ = 0;
  Rect from_, to_;
  Connections connections_;  // last: ends first
};

// Whether decorative animations run: the toolkit's animations are on.
bool animationsEnabled();

}  // namespace kavro::window
