#pragma once
// Text of a terminal range for copies, links and files: the formatter with the terminal's
// colours. Terminal mutex held by the caller.

#include <optional>
#include <string>

#include "core/config/compound.h"
#include "core/search/screen_formatter.h"
#include "core/terminal/terminal.h"

namespace corvath::app {

struct TextOptions {
  search::Format format = search::Format::plain;
  bool trim = false;
  const search::CodepointMap* codepoint_map = nullptr;
  search::CellMap* cell_map = nullptr;
};

// The range of the active screen in a format, with the terminal's palette and its colours in
// effect (a program's choice over the configured one). False when the writer failed.
bool formatSelection(Terminal& t, const Selection& sel, const TextOptions& options, Writer& out);

// The plain text of a range, trailing spaces removed when `trim`; `map` (when given) receives
// the pin of every byte. None when memory ran out.
std::optional<std::string> screenSelectionString(Screen& screen, const Selection& sel, bool trim,
                                                 search::CellMap* map);

search::CodepointMap clipboardCodepointMap(const config::ClipboardCodepointMap& m);

}  // namespace corvath::app
