// Arbitrary sequences of kitty clipboard commands (OSC 5522) through a handler whose embedder
// answers reads and writes in ways the input picks (data, refusal, twice, never). The input is a
// list of records: one control byte and a body (metadata ";" payload) up to the next 0xFE byte.
// Every write handed out must stay within the size limit and the type and alias bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/support/log.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

constexpr size_t kLimit = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvath;
  log::setSwitches({false, false});
  Terminal terminal;
  Terminal::Options o;
  o.cols = 20;
  o.rows = 5;
  require(terminal.init(o) == Terminal::InitError::none);
  TerminalStreamHandler handler(terminal);
  handler.kitty_clipboard_limit = kLimit;
  handler.write_pty = [](std::string_view b) { require(!b.empty() && b[0] == '\x1b' && b.data()[b.size()] == '\0'); };
  uint8_t mode = 0;
  handler.clipboard_read = [&mode](const ClipboardReadRequest& r) {
    require(r.mime_types.size() <= kClipboardMaxWantedTypes);
    const ClipboardContent contents[] = {{"text/plain", "hello"}, {"image/png", std::string_view("\0\1", 2)}};
    const std::string_view types[] = {"text/plain", "image/png"};
    ClipboardReadResult res;
    res.outcome = static_cast<ClipboardReadResult::Outcome>(mode % 5);
    res.contents = contents;
    res.available_types = types;
    res.remember = mode & 8;
    for (int k = 0; k < ((mode >> 4) & 3); ++k) r.reply(r.reply_context, res);
  };
  handler.clipboard_write = [&mode](const ClipboardWriteRequest& r) {
    for (const ClipboardContent& c : r.contents) require(c.data.size() <= kLimit);
    require(r.contents.size() <= KittyClipboardWrite::kMaxMimeTypes + KittyClipboardWrite::kMaxAliases);
    ClipboardWriteResult res;
    res.outcome = static_cast<ClipboardWriteResult::Outcome>(mode % 6);
    res.remember = mode & 8;
    for (int k = 0; k < ((mode >> 4) & 3); ++k) r.reply(r.reply_context, res);
  };
  TerminalStream stream(handler);
  size_t i = 0;
  while (i < size) {
    mode = data[i++];
    size_t end = i;
    while (end < size && data[end] != 0xFE) ++end;
    const std::string_view body(reinterpret_cast<const char*>(data + i), end - i);
    i = end + 1;
    std::string seq = "\x1b]5522;";
    seq.append(body);
    seq.append((mode & 0x40) ? "\x07" : "\x1b\\");
    stream.nextSlice(seq);
    require(handler.clipboard_grants.entries().size() <= ClipboardGrantSet::kMaxEntries);
  }
  return 0;
}
