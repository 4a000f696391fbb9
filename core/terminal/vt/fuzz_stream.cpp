// Feeds arbitrary bytes through the VT stream, once whole and once cut at places the input
// chooses, and checks that both give the same actions and leave the same parser state, that every
// printed code point is a printable Unicode scalar value, and that the parser's counts stay inside
// their arrays.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/support/log.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/testing/recording_handler.h"

namespace {

using corvath::StreamAction;

void require(bool ok) {
  if (!ok) std::abort();
}

class CheckingHandler : public corvath::testing::RecordingHandler {
 public:
  void handle(const StreamAction& a) override {
    if (a.tag == StreamAction::Tag::print) checkCodepoint(a.p.codepoint);
    if (a.tag == StreamAction::Tag::print_slice) {
      const auto& s = a.p.print_slice;
      require((s.ascii == nullptr) != (s.codepoints == nullptr));
      for (size_t i = 0; i < s.length; ++i)
        checkCodepoint(s.ascii ? s.ascii[i] : s.codepoints[i]);
    }
    RecordingHandler::handle(a);
  }

 private:
  static void checkCodepoint(uint32_t cp) {
    require(cp >= 0x20 && cp <= 0x10FFFF);
    require(cp < 0x80 || cp > 0x9F);
    require(cp < 0xD800 || cp > 0xDFFF);
  }
};

void checkParser(const corvath::Parser& p) {
  require(static_cast<size_t>(p.state) < corvath::Parser::kStateCount);
  require(p.intermediates_count <= corvath::Parser::kMaxIntermediates);
  require(p.params_count <= corvath::Parser::kMaxParams);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvath::log::setSwitches({false, false});
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  CheckingHandler whole_h;
  corvath::TerminalStream whole(whole_h);
  whole.nextSlice(input);
  checkParser(whole.parser);

  // Cut points from the input itself: each byte's low bits give the next slice length.
  CheckingHandler split_h;
  corvath::TerminalStream split(split_h);
  for (size_t i = 0, k = 0; i < size; ++k) {
    const size_t n = std::min<size_t>(size - i, 1 + (data[k % size] & 7));
    split.nextSlice(input.substr(i, n));
    checkParser(split.parser);
    i += n;
  }
  require(split_h.actions == whole_h.actions);
  require(split.parser.state == whole.parser.state);
  return 0;
}
