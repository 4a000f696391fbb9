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
  // What the surface is set to just after it is made: lifted (setLifted) and with a selection
  // handler. The process's first surface starts the core with them, so that the core does not read
  // its configuration a second time as that surface starts; wrong ones cost only that second read.
  bool lifted = false;
  bool hostedSelection = false;
  bool operator==(const TerminalConfiguration&) const = default;
};

enum class TerminalFontSize { bigger, smaller, actual };

// A terminal's size in cells.
struct TerminalGrid {
  int columns = 0, rows = 0;
  bool operator==(const TerminalGrid&) const = default;
};

// Supplied when the session helper owns the selection: the terminal then asks these instead of
// its own selection.
struct TerminalSelectionHandler {
  std::function<bool()> hasSelection;
  std::function<std::optional<std::string>()> selectedText;
  std::function<void()> selectAll;
  // The selection's text read away from the main thread (the helper is asked for it), handed to
  // `done` on the main thread once: it is offered as the PRIMARY selection when a selection is
  // made. None: the selection is never offered there, and the middle button types it.
  std::function<void(std::function<void(std::optional<std::string>)> done)> readSelectedText;
  // Where the text must be asked for and answers later: the copy and the paste of the selection
  // take it from here, handed to `answered` on the main loop; `selectedText` is then what was
  // last known of it.
  std::function<void(std::function<void(std::optional<std::string>)> answered)> copySelectedText;
  // How long after a press the owner may still change the selection by itself: one that tells a
  // double click from a single one by a timer of its own selects the word only once that timer
  // has run out. A release that follows another press within this time reads the text again
  // once it has passed. Zero: the selection is settled at every release.
  int clickTimeMs = 0;
};

// A colour with 0-1 components, alpha not premultiplied.
struct TerminalColor {
  float red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const TerminalColor&) const = default;
};

namespace TerminalBackground {
// The colour behind a terminal: clear while lifted over other content, else the desktop's text
// background for its appearance (a dark grey when dark, white otherwise).
TerminalColor color(bool isLifted, bool isDark);
}  // namespace TerminalBackground

}  // namespace terminalkit
