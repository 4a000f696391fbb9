// Feeds arbitrary bytes to the VT parser and checks what must hold after every byte: the state is
// one of the 14, the counts stay within their arrays, only the 24 separator bits are ever set, and
// every view an action hands out lies inside the parser's own arrays.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/support/log.h"
#include "core/terminal/vt/parser.h"

namespace {

using corvath::Parser;

void require(bool ok) {
  if (!ok) std::abort();
}

template <typename T, size_t N>
void requireInside(std::span<const T> view, const std::array<T, N>& array) {
  require(view.size() <= N);
  if (view.empty()) return;
  require(view.data() >= array.data() && view.data() + view.size() <= array.data() + N);
}

void checkParser(const Parser& p) {
  require(static_cast<size_t>(p.state) < Parser::kStateCount);
  require(p.intermediates_count <= Parser::kMaxIntermediates);
  require(p.params_count <= Parser::kMaxParams);
  require((p.params_sep & ~Parser::kParamsSepMask) == 0);
  // A capture stays within its limit, and within the inline buffer unless it moved to the heap
  // (the large-payload commands do).
  const corvath::OscParser& osc = p.osc_parser;
  require(osc.captured().size() <= osc.captureLimit());
  require(osc.allocatorBacked() || osc.captured().size() <= corvath::OscParser::kInlineCapacity);
}

void checkAction(const Parser& p, const Parser::Action& a, std::string& scratch) {
  switch (a.tag()) {
    case Parser::Action::Tag::csi_dispatch: {
      const auto& csi = a.csi();
      requireInside(csi.intermediates, p.intermediates);
      requireInside(csi.params, p.params);
      require((csi.params_sep & ~Parser::kParamsSepMask) == 0);
      require(csi.final >= 0x40 && csi.final <= 0x7E);
      // A colon reaches a dispatch only with final "m".
      require(csi.params_sep == 0 || csi.final == 'm');
      scratch = csi.formatted();
      break;
    }
    case Parser::Action::Tag::esc_dispatch:
      requireInside(a.esc().intermediates, p.intermediates);
      break;
    case Parser::Action::Tag::dcs_hook:
      requireInside(a.dcsHook().intermediates, p.intermediates);
      requireInside(a.dcsHook().params, p.params);
      break;
    case Parser::Action::Tag::print:
      require(a.codepoint() >= 0x20 && a.codepoint() <= 0x7F);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The warnings are part of what runs, but their lines would flood the fuzzer's output.
  corvath::log::setSwitches({false, false});
  Parser p;
  std::string scratch;
  for (size_t i = 0; i < size; ++i) {
    const auto actions = p.next(data[i]);
    checkParser(p);
    for (const auto& a : actions) {
      if (a) checkAction(p, *a, scratch);
    }
  }
  return 0;
}
