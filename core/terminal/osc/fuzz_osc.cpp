// Arbitrary OSC bodies and terminators, through the OSC parser alone (with small limits and an
// allocator that fails now and then) and through a terminal's stream with every OSC callback
// set. The input is a list of records: one control byte (terminator, limits, failure pattern)
// and a body up to the next 0xFE byte. Afterwards every capture must have stayed within its
// limit and the parser must have given back every byte it took.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/support/log.h"
#include "core/terminal/osc/osc_parser.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Fails every n-th allocation (never when n is 0) and keeps count of what is still held.
class FlakyAllocator : public corvath::Allocator {
 public:
  void* alloc(size_t len, size_t align) override {
    if (every != 0 && ++count % every == 0) return nullptr;
    live += len;
    return corvath::generalAllocator().alloc(len, align);
  }
  void free(void* p, size_t len, size_t align) override {
    live -= len;
    corvath::generalAllocator().free(p, len, align);
  }
  unsigned every = 0;
  unsigned count = 0;
  size_t live = 0;
};

constexpr uint8_t kTerminators[] = {0x07, 0x1B, 0x18, 0x1A};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvath::log::setSwitches({false, false});
  FlakyAllocator flaky;
  {
    corvath::Terminal terminal;
    corvath::Terminal::Options o;
    o.cols = 20;
    o.rows = 5;
    require(terminal.init(o) == corvath::Terminal::InitError::none);
    corvath::TerminalStreamHandler handler(terminal);
    size_t replied = 0;
    handler.write_pty = [&](std::string_view b) { replied += b.size(); };
    handler.title_changed = [&] { require(terminal.title.size() <= 1024); };
    handler.pwd_changed = [&] { require(terminal.pwd.size() <= 4096); };
    handler.semantic_prompt = [&](const corvath::SemanticPromptEvent& e) { replied += e.command_line.size(); };
    corvath::TerminalStream stream(handler);

    corvath::OscParser::Options po;
    po.allocator = &flaky;
    po.payload_limit = 3000;
    corvath::OscParser parser(po);

    size_t i = 0;
    while (i < size) {
      const uint8_t control = data[i++];
      size_t end = i;
      while (end < size && data[end] != 0xFE) ++end;
      const std::string_view body(reinterpret_cast<const char*>(data + i), end - i);
      i = end + 1;
      const uint8_t term = kTerminators[control & 3];

      // The parser alone: limits and allocation failures from the control byte.
      flaky.every = (control >> 2) & 7;
      po.unknown_limit = (control & 0x20) ? 0 : (control & 0x40 ? 100 : 4000);
      parser.setOptions(po);
      parser.reset();
      if (control & 0x80)
        parser.nextSlice(body);
      else
        for (char c : body) parser.next(static_cast<uint8_t>(c));
      const size_t limit = parser.allocatorBacked() ? std::max<size_t>(po.payload_limit, po.unknown_limit)
                                                    : corvath::OscParser::kInlineCapacity;
      require(parser.captured().size() <= limit);
      (void)parser.end(term);

      // The same body through the stream: C0 bytes inside it end or are dropped by the VT parser.
      std::string seq = "\x1b]";
      seq.append(body);
      seq.push_back(static_cast<char>(term));
      if (term == 0x1B) seq.push_back('\\');
      stream.nextSlice(seq);
    }
    require(terminal.screen().cursor.x < terminal.cols);
    require(terminal.screen().cursor.y < terminal.rows);
    parser.reset();
  }
  require(flaky.live == 0);
  return 0;
}
