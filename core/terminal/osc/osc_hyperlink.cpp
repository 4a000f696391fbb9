// OSC 8: "params;uri", params being ":"-separated key=value pairs of which only "id" means
// anything. An empty URI ends the current link.

#include "core/support/log.h"
#include "core/terminal/osc/osc_parser.h"

namespace corvath {

OscCommand* OscParser::parseHyperlink() noexcept {
  if (!capturing_ || !terminateText()) return invalidate();
  const std::string_view p = payload();
  const size_t semi = p.find(';');
  if (semi == std::string_view::npos) return invalidate();
  const std::string_view uri = p.substr(semi + 1);
  std::optional<std::string_view> id;
  size_t start = 0;
  for (;;) {
    const size_t colon = p.find(':', start);
    const size_t stop = colon == std::string_view::npos || colon > semi ? semi : colon;
    if (stop != semi) buf_[stop] = 0;
    const std::string_view param = p.substr(start, stop - start);
    const size_t eq = param.find('=');
    // A parameter without "=" ends the list; what follows it is not read.
    if (eq == std::string_view::npos) break;
    const std::string_view key = param.substr(0, eq);
    const std::string_view value = param.substr(eq + 1);
    if (key == "id") {
      if (!value.empty()) id = value;
    } else {
      log::warn("osc_hyperlink", "unknown hyperlink option: '", log::Escaped{key}, "'");
    }
    if (stop == semi) break;
    start = stop + 1;
  }
  if (!uri.empty()) {
    command_.tag = OscCommand::Tag::hyperlink_start;
    command_.hyperlink_start = {id, uri};
    return &command_;
  }
  if (id) return invalidate();
  command_.tag = OscCommand::Tag::hyperlink_end;
  return &command_;
}

}  // namespace corvath
