// Glyph-protocol bodies through the APC collector, the framing and a terminal's store. The first
// byte picks the form: bit 0, the rest as a whole body or as a glyph record that is base64 encoded
// into a register command (so that the outline decoder sees records the fuzzer shapes directly);
// bits 1 to 3 all set, the rest repeated up to 64 KiB, so that short inputs reach the size
// limits. Checks that replies fit their buffer, that the store keeps its invariants and limit, and that every stored
// outline is well formed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/support/log.h"
#include "core/support/writer.h"
#include "core/terminal/kitty/glyph_protocol.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/apc_handler.h"

namespace {

// Bodies up to 64 KiB: the register payload limit's size, where the interesting failures are.
constexpr size_t kMaxBody = 65536;

void require(bool ok) {
  if (!ok) std::abort();
}

std::string base64(const uint8_t* in, size_t n) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    const size_t left = n - i;
    uint32_t v = uint32_t{in[i]} << 16;
    if (left > 1) v |= uint32_t{in[i + 1]} << 8;
    if (left > 2) v |= in[i + 2];
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(left > 1 ? kAlphabet[v >> 6 & 63] : '=');
    out.push_back(left > 2 ? kAlphabet[v & 63] : '=');
  }
  return out;
}

corvath::Terminal& terminal() {
  static corvath::Terminal* t = [] {
    auto* term = new corvath::Terminal;
    corvath::Terminal::Options o;
    o.cols = 4;
    o.rows = 2;
    require(term->init(o) == corvath::Terminal::InitError::none);
    return term;
  }();
  return *t;
}

void checkStore(const corvath::GlyphStore& store) {
  require(store.bytes() <= corvath::GlyphStore::kDefaultByteLimit);
  for (const corvath::RegisteredGlyph& g : store.glyphs()) {
    require(corvath::inGlyphNamespace(g.codepoint));
    require(store.get(g.codepoint) == &g);
    require(g.upm != 0 && g.aw != 0 && g.lh != 0 && (g.width == 1 || g.width == 2));
    require(g.pad[0] + g.pad[2] < 1 || (g.pad[0] == 0 && g.pad[2] == 0));
    const auto& ends = g.outline.contour_ends;
    for (size_t i = 1; i < ends.size(); ++i) require(ends[i] > ends[i - 1]);
    require(g.outline.points.size() == (ends.empty() ? 0 : size_t{ends.back()} + 1));
    require(g.outline.points.size() <= corvath::kMaxOutlinePoints);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvath::log::setSwitches({false, false});
  if (size == 0 || size > kMaxBody) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> rest(data + 1, data + size);
  if ((mode & 14) == 14 && !rest.empty()) {
    // Doubling copies: the coverage instrumentation makes byte loops over 64 KiB slow.
    const size_t unit = rest.size();
    rest.resize(kMaxBody);
    for (size_t have = unit; have < kMaxBody; have *= 2)
      std::memcpy(rest.data() + have, rest.data(), std::min(have, kMaxBody - have));
  }
  std::string body;
  if (mode & 1) {
    // The first byte of the record picks a code point in the first private-use area.
    const unsigned cp = 0xE000 + (rest.empty() ? 0 : rest[0]);
    char keys[32];
    std::snprintf(keys, sizeof keys, "r;cp=%x;", cp);
    body = keys + base64(rest.data(), rest.size());

    corvath::GlyphOutline outline;
    if (corvath::decodeGlyfOutline(rest, outline) == corvath::GlyphError::none)
      require(outline.points.size() <= corvath::kMaxOutlinePoints);
  } else {
    body.assign(rest.begin(), rest.end());
  }

  corvath::ApcHandler apc;
  apc.start();
  for (const char c : std::string_view("25a1;")) apc.feed(static_cast<uint8_t>(c));
  apc.feedSlice({reinterpret_cast<const uint8_t*>(body.data()), body.size()});
  const std::optional<corvath::ApcCommand> cmd = apc.end();
  corvath::Terminal& t = terminal();
  if (cmd) {
    require(cmd->kind == corvath::ApcCommand::Kind::glyph_protocol);
    const corvath::GlyphReply reply = corvath::glyphProtocolExecute(t, cmd->glyph);
    if (reply.send) {
      char buf[corvath::kGlyphReplyBufferSize];
      corvath::FixedBufferWriter w(buf);
      require(corvath::glyphProtocolWriteReply(reply, w));
    }
  }
  checkStore(t.glyphs);
  // Start over now and then, so that runs see both a fresh and a full store.
  if (t.glyphs.size() > 1000) t.fullReset();
  return 0;
}
