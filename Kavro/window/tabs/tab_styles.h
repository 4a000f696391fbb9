#pragma once
// The style sheet of the tab strip, the pills, the sidebar and its rows, installed once per display.

namespace kavro::window {

void ensureTabStyles();

}  // namespace kavro::window
