#include "Kavro/window_rules/tab_symbols.h"

#include <utility>

namespace kavro::window {

namespace {

// Every name a tab item, the tab overlay, the session icon or the window's buttons use, and nothing
// else: a symbol the table lacks must show nothing rather than a guess.
const std::pair<const char*, const char*> kTable[] = {
      {"terminal", "utilities-terminal-symbolic"},
      {"hourglass", "content-loading-symbolic"},
      {"gearshape", "emblem-system-symbolic"},
      {"text.alignleft", "format-justify-left-symbolic"},
      {"cloud", "weather-overcast-symbolic"},
      {"stop.circle", "media-playback-stop-symbolic"},
      {"exclamationmark.triangle", "dialog-warning-symbolic"},
      {"chevron.down", "pan-down-symbolic"},
      {"xmark", "window-close-symbolic"},
      {"pin.fill", "view-pin-symbolic"},
      {"folder", "folder-symbolic"},
      {"folder.fill", "folder-symbolic"},
      {"arrow.down.circle.fill", "software-update-available-symbolic"},
      {"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
};

}  // namespace

std::optional<std::string> symbolIconName(const std::string& symbol) {
  for (const auto& [name, icon] : kTable)
    if (symbol == name) return std::string(icon);
  return std::nullopt;
}

std::vector<std::string> knownSymbols() {
  std::vector<std::string> names;
  for (const auto& entry : kTable) names.emplace_back(entry.first);
  return names;
}

}  // namespace kavro::window
