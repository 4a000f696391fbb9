#pragma once
// vtreplay's configuration and cell dump: the terminal colours, palette and cursor style of a
// configuration file, and one frame update with a headless back end printed cell by cell.

#include <vector>

#include "core/config/config.h"
#include "core/renderer/overlay.h"
#include "core/terminal/terminal.h"

namespace vtreplay {

// The terminal's default colours, palette and cursor style from the configuration. False (with
// a message on standard error) when the configuration cannot be derived.
bool applyTerminalConfig(corvath::Terminal& terminal, const corvath::config::Config& cfg);

// Builds one frame as --png does (vtreplay_frame.h) with a back end that draws nothing, and
// prints the cell size, backgrounds, glyph instances and block cursor. Returns the exit status.
// `overlay` names the overlay features ("hyperlinks", "prompts", comma-separated) an inspector
// would ask for; the overlay's size is then printed too.
int printCells(corvath::Terminal& terminal, const corvath::config::Config& cfg, const char* overlay = nullptr);

// The overlay features an --overlay value names (none for a null value); false for an unknown one.
bool parseOverlayFeatures(const char* text, std::vector<corvath::renderer::OverlayFeature>& out);

// Parses an --overlay value; false for an unknown feature.
bool parseOverlay(const char* text);

}  // namespace vtreplay
