#pragma once
// The values the application passes to TerminalKit when it makes and drives a terminal.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace terminalkit {

struct TerminalConfiguration {
  double fontSize = 13.0;
  std::optional<double> initialFontSize;  // the size the view starts with; none: fontSize
  int64_t scrollbackLines = 10000;
  bool optionAsMeta = true;
  bool operator==(const TerminalConfiguration&) const = default;
};

enum class TerminalFontSize { bigger, smaller, actual };

// Supplied when the session helper owns the selection: the terminal then asks these instead of
// its own selection.
struct TerminalSelectionHandler {
  std::function<bool()> hasSelection;
  std::function<std::optional<std::string>()> selectedText;
  std::function<void()> selectAll;
};

}  // namespace terminalkit
