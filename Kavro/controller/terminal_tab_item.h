#pragma once
// TerminalTabItem: what one tab pill or sidebar row shows for a tab. Built by the tabs controller
// from the model and the focused pane's session; views only display it.

#include <optional>
#include <string>

#include "Kavro/support/uuid.h"

namespace kavro {

struct TerminalTabItem {
  // The icon tints, resolved to colours by the views for the current appearance.
  enum class Tint { secondaryLabel, orange, green, blue };
  enum class Animation { none, pulse, rotate };

  Uuid id;
  std::string title;
  std::optional<std::string> symbol;
  std::optional<Tint> tint;
  Animation animation = Animation::none;
  std::optional<std::string> activityDescription;
  bool showsEnergyBurst = false;
  bool isPinned = false;

  bool operator==(const TerminalTabItem&) const = default;
};

}  // namespace kavro
