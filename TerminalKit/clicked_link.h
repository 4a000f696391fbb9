#pragma once
// Links clicked in a terminal (Ctrl+click): which of them open, and their opening.

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

struct _GtkWidget;

namespace terminalkit {

// Where a Ctrl+click on a link goes: the URI to hand to the desktop's handler, or, when it is
// empty, the reason the link is refused.
struct ClickedLink {
  std::string uri;
  std::string refusal;
};
ClickedLink clickedLinkTarget(uint32_t kind, std::string_view text);

// Opens a clicked link with the desktop's handler for it, or says why not in a dialog over the
// window of `view`.
void openClickedLink(_GtkWidget* view, uint32_t kind, const char* data, size_t len);

}  // namespace terminalkit
