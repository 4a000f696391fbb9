// OSC 3008: "start=" or "end=", a context ID of printable ASCII, and optional metadata after ";".
// Nothing in this terminal acts on it; the grammar and its warnings are fixed here.

#include "core/support/log.h"
#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

constexpr size_t kContextIdMax = 64;
// How much of a text without a valid prefix the warning shows.
constexpr size_t kPrefixShown = 10;
constexpr std::string_view kContextScope = "osc_hierarchical_context";

}  // namespace

OscCommand* OscParser::parseHierarchicalContext() noexcept {
  if (!capturing_) return invalidate();
  const std::string_view p = payload();
  if (p.empty()) return invalidate();
  using Action = OscCommand::HierarchicalContext::Action;
  Action action;
  std::string_view rest;
  if (p.size() >= 6 && p.substr(0, 6) == "start=") {
    action = Action::start;
    rest = p.substr(6);
  } else if (p.size() >= 4 && p.substr(0, 4) == "end=") {
    action = Action::end;
    rest = p.substr(4);
  } else {
    log::warn(kContextScope, "OSC 3008: expected 'start=' or 'end=' prefix, got: ",
              log::Escaped{p.substr(0, kPrefixShown)});
    return invalidate();
  }
  if (rest.empty()) {
    log::warn(kContextScope, "OSC 3008: missing context ID");
    return invalidate();
  }
  const size_t semi = rest.find(';');
  const std::string_view id = rest.substr(0, semi);
  if (id.empty() || id.size() > kContextIdMax) {
    log::warn(kContextScope, "OSC 3008: context ID length ", id.size(), " out of range (1-", kContextIdMax,
              ")");
    return invalidate();
  }
  for (char c : id) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b > 0x7E) {
      static constexpr char kHex[] = "0123456789abcdef";
      const char hex[2] = {kHex[b >> 4], kHex[b & 15]};
      log::warn(kContextScope, "OSC 3008: invalid character 0x", std::string_view(hex, 2),
                " in context ID");
      return invalidate();
    }
  }
  command_.tag = OscCommand::Tag::hierarchical_context;
  command_.hierarchical_context = {
      action, id, semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1)};
  return &command_;
}

}  // namespace corvath
