/*
 * Feeds whole escape sequences through a real terminal stream and compares the replies byte for
 * byte, so framing, execution, storage and encoding are checked together. GlyphHarness joins a
 * terminal, its handler and its stream: send wraps a body as an APC string, feeds it and returns
 * what the handler wrote back. The tests then look into the terminal's glyph store and dirty flags
 * for what a command changed beyond its reply. The last test leaves the stream out and calls the
 * reply encoder directly, because it needs a writer that is too small.
 */
#include "core/terminal/kitty/glyph_protocol.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/support/testing/log_capture.h"
#include "core/terminal/terminal.h"
#include "core/terminal/testing/glyf_builder.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

using Lines = std::vector<std::string>;

// Commands and replies share this frame, so the same helper builds the input of a test and its
// expected output.
std::string apc(std::string_view body) { return "\x1b_25a1;" + std::string(body) + "\x1b\\"; }

// A terminal whose glyph replies are collected as one string.
struct GlyphHarness {
  // The write callback captures `this`, so a harness has to stay where it was built; copying or
  // moving it would leave the callback appending to the old object's string. It appends rather
  // than assigns, so a reply written in several pieces still arrives whole.
  GlyphHarness() {
    Terminal::Options o;
    o.cols = 10;
    o.rows = 3;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    handler.write_pty = [this](std::string_view b) { replies += b; };
  }
  // Feeds one command and gives its reply.
  std::string send(std::string_view body) {
    // Cleared first, so the result holds only what this command caused and an empty string means
    // that it was not answered.
    replies.clear();
    stream.nextSlice(apc(body));
    return replies;
  }
  std::string registerBody(std::string_view keys, std::string_view payload) {
    return "r;" + std::string(keys) + ";" + std::string(payload);
  }

  // The order of these fields matters: the handler is built on the terminal and the stream on the
  // handler, and they are destroyed in reverse.
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  std::string replies;
};

const std::string kTriangle = testing::base64(testing::triangleRecord());

// Each row registers one glyph on a terminal of its own and checks the reply, whether the glyph
// was stored and, where given, the stored parameters.
TEST(GlyphProtocol, RegisterKeysAndTheirReplies) {
  struct Case {
    std::string keys;
    std::string reply;  // without ESC _ 25a1; and ESC \ ("" for none)
    std::function<void(const RegisteredGlyph&)> check = nullptr;
    std::string payload = kTriangle;
  };
  // Rows without a payload of their own send the triangle, so their outcome depends on the keys
  // alone. A reply value that is empty or unknown, such as 7, counts as a request for every
  // answer. The two all-zero payloads at the end bracket kGlyphPayloadMax: 65536 decoded bytes are
  // accepted and 65537 are too large.
  const Case cases[] = {
      {"cp=e000", "r;cp=e000;status=0",
       [](const RegisteredGlyph& g) {
         EXPECT_EQ(g.upm, 1000u);
         EXPECT_EQ(g.aw, 1000u);
         EXPECT_EQ(g.lh, 1000u);
         EXPECT_EQ(g.width, 1);
         EXPECT_EQ(g.size, GlyphSizeMode::height);
         EXPECT_EQ(g.align_h, GlyphAlignH::center);
         EXPECT_EQ(g.align_v, GlyphAlignV::center);
         for (double p : g.pad) EXPECT_EQ(p, 0);
         EXPECT_EQ(g.outline.points.size(), 3u);
         EXPECT_EQ(g.outline.points[1], (OutlinePoint{500, 700, true}));
       }},
      {"cp=E000;upm=2048", "r;cp=e000;status=0",
       [](const RegisteredGlyph& g) {
         // With only upm given, aw and lh follow it instead of staying at 1000.
         EXPECT_EQ(g.upm, 2048u);
         EXPECT_EQ(g.aw, 2048u);
         EXPECT_EQ(g.lh, 2048u);
       }},
      {"cp=e000;upm=2048;upm=1000;aw=600;lh=1_200;foo=bar", "r;cp=e000;status=0",
       [](const RegisteredGlyph& g) {
         // The later of two equal keys wins, so upm is 1000 and not 2048. The underscore in 1_200
         // is skipped, and the unknown key foo does not fail the command.
         EXPECT_EQ(g.upm, 1000u);
         EXPECT_EQ(g.aw, 600u);
         EXPECT_EQ(g.lh, 1200u);
       }},
      {"cp=e000;width=2;size=cover;align=end,baseline", "r;cp=e000;status=0",
       [](const RegisteredGlyph& g) {
         EXPECT_EQ(g.width, 2);
         EXPECT_EQ(g.size, GlyphSizeMode::cover);
         EXPECT_EQ(g.align_h, GlyphAlignH::end);
         EXPECT_EQ(g.align_v, GlyphAlignV::baseline);
       }},
      {"cp=e000;pad=0.1,0.2,0.3,0.4", "r;cp=e000;status=0",
       [](const RegisteredGlyph& g) {
         // Compared exactly: a decimal has to parse to the same double as the literal written
         // here.
         EXPECT_EQ(g.pad[0], 0.1);
         EXPECT_EQ(g.pad[1], 0.2);
         EXPECT_EQ(g.pad[2], 0.3);
         EXPECT_EQ(g.pad[3], 0.4);
       }},
      {"cp=e000;pad=0.6,0,0.5,0", "r;cp=e000;status=0",
       [](const RegisteredGlyph& g) {
         // p1 + p3 is 0.6 + 0.5 = 1.1, which leaves no room for the glyph. The registration still
         // succeeds, but all four pads drop to 0, not just the offending pair.
         for (double p : g.pad) EXPECT_EQ(p, 0);
       }},
      {"cp=e000;pad=0.5,0,0.5,0", "r;cp=e000;status=0",
       [](const RegisteredGlyph& g) {
         // A sum of exactly 1 is already too much: 0.5 + 0.5 leaves nothing between the pads.
         for (double p : g.pad) EXPECT_EQ(p, 0);
       }},
      {"cp=e000;pad=0,0.5,0,0.5", "r;cp=e000;status=0",
       [](const RegisteredGlyph& g) {
         // The same bound on the other pair, p2 + p4.
         for (double p : g.pad) EXPECT_EQ(p, 0);
       }},
      {"cp=e000;fmt=glyf", "r;cp=e000;status=0"},
      {"cp=f8ff", "r;cp=f8ff;status=0"},
      {"cp=f0000", "r;cp=f0000;status=0"},
      {"cp=10fffd", "r;cp=10fffd;status=0"},
      {"cp=e000;reply=2", ""},
      {"cp=e000;reply=0", ""},
      {"cp=e000;reply=7", "r;cp=e000;status=0"},
      {"cp=e000;reply=", "r;cp=e000;status=0"},
      {"cp=41", "r;cp=41;status=1;reason=out_of_namespace"},
      {"cp=10fffe", "r;cp=10fffe;status=1;reason=out_of_namespace"},
      {"fmt=glyf", "r;cp=0;status=1;reason=malformed_payload"},
      {"cp=xyz", "r;cp=0;status=1;reason=malformed_payload"},
      {"cp=", "r;cp=0;status=1;reason=malformed_payload"},
      {"cp=e000;fmt=colrv1", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;fmt=colrv0", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;fmt=GLYF", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;upm=0", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;aw=0", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;lh=0", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;upm=-5", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;upm=", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;upm=4294967296", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;width=3", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;width=01", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;size=fit", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;align=center", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;align=left,top", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;align=start,baseline,end", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;align=start,", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;pad=0.5", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;pad=0,0,0", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;pad=0,0,0,0,0", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;pad=1.5,0,0,0", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;pad=", "r;cp=e000;status=1;reason=malformed_payload"},
      {"cp=e000;pad=0,,0,0", "r;cp=e000;status=1;reason=malformed_payload"},
      // Options are checked before the payload, the payload before the namespace.
      {"cp=41;upm=0", "r;cp=41;status=1;reason=malformed_payload", nullptr, "!"},
      {"cp=41", "r;cp=41;status=1;reason=malformed_payload", nullptr, "AAAA"},
      {"cp=e000;reply=2", "r;cp=e000;status=1;reason=malformed_payload", nullptr, "AAAAA"},
      {"cp=e000;reply=0", "", nullptr, "AAAAA"},
      {"cp=e000", "r;cp=e000;status=1;reason=malformed_payload", nullptr, "AAAAA"},
      {"cp=e000", "r;cp=e000;status=1;reason=malformed_payload", nullptr, ""},
      {"cp=e000", "r;cp=e000;status=1;reason=malformed_payload", nullptr, "AA=A"},
      {"cp=e000", "r;cp=e000;status=1;reason=malformed_payload", nullptr, "AAA AAAA"},
      {"cp=e000", "r;cp=e000;status=1;reason=malformed_payload", nullptr, "AA-_"},
      {"cp=e000", "r;cp=e000;status=1;reason=composite_unsupported", nullptr,
       testing::base64({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"cp=e000", "r;cp=e000;status=1;reason=hinting_unsupported", nullptr,
       testing::base64({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
      {"cp=e000", "r;cp=e000;status=1;reason=payload_too_large", nullptr,
       testing::base64({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0x55, 0, 0})},
      {"cp=e000", "r;cp=e000;status=0", nullptr, testing::base64(std::vector<uint8_t>(65536, 0))},
      {"cp=e000", "r;cp=e000;status=1;reason=payload_too_large", nullptr,
       testing::base64(std::vector<uint8_t>(65537, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + " / payload of " + std::to_string(c.payload.size()));
    // A new terminal for each row, so a glyph stored by an earlier row cannot pass for this one's.
    GlyphHarness h;
    const std::string body = h.registerBody(c.keys, c.payload);
    EXPECT_EQ(h.send(body), c.reply.empty() ? "" : apc(c.reply));
    // Silence alone does not tell success from failure. With reply=0 or reply=2 the triangle is
    // stored without an answer, while reply=0 with the broken payload AAAAA is silent and stores
    // nothing, so an unanswered row counts as stored only if it sent the triangle.
    const bool stored = c.reply.find("status=0") != std::string::npos ||
                        (c.reply.empty() && c.payload == kTriangle);
    EXPECT_EQ(h.terminal.glyphs.size(), stored ? 1u : 0u);
    if (c.check && stored) c.check(h.terminal.glyphs.glyphs()[0]);
  }
}

// The steps run in order on one terminal, and each reply depends on the ones before: e000 is
// unknown, then registered, survives a clear of e001, and is gone after its own clear. Clearing a
// code point that has no glyph is still a success, whereas a query without a readable code point
// gets no answer at all.
TEST(GlyphProtocol, SupportQueryAndClearRepliesByteForByte) {
  GlyphHarness h;
  const std::string reg = h.registerBody("cp=e000", kTriangle);
  const struct {
    std::string body;
    std::string reply;
  } steps[] = {
      {"s", "s;fmt=glyf"},
      {"s;fmt=colrv1", "s;fmt=glyf"},
      {"q;cp=E000", "q;cp=e000;status="},
      {reg, "r;cp=e000;status=0"},
      {"q;cp=e000", "q;cp=e000;status=glossary"},
      {"q;cp=+e_000;cp=e000", "q;cp=e000;status=glossary"},
      // A query looks outside the namespace too.
      {"q;cp=41", "q;cp=41;status="},
      {"q;cp=xyz", ""},
      {"q", ""},
      {"q;", ""},
      {"c;cp=e001", "c;status=0"},
      {"q;cp=e000", "q;cp=e000;status=glossary"},
      {"c;cp=e000", "c;status=0"},
      {"q;cp=e000", "q;cp=e000;status="},
      {"c;cp=e000", "c;status=0"},
      {"c;cp=41", "c;status=1;reason=out_of_namespace"},
      {"c;cp=", "c;status=1;reason=malformed_payload"},
      {"c;cp=zz", "c;status=1;reason=malformed_payload"},
      {reg, "r;cp=e000;status=0"},
      {"c", "c;status=0"},
      {"q;cp=e000", "q;cp=e000;status="},
      // An emptied store takes registrations at once.
      {reg, "r;cp=e000;status=0"},
      {"c;", "c;status=0"},
  };
  for (const auto& s : steps)
    EXPECT_EQ(h.send(s.body), s.reply.empty() ? "" : apc(s.reply)) << s.body;
}

TEST(GlyphProtocol, FramingErrorsAnswerNothingAndAreLogged) {
  // Command letters are case-sensitive, so S is unknown although s is valid. A register needs its
  // payload field: r;cp=e000 ends before one and fails in framing, while an empty field after a
  // further semicolon gets as far as a malformed_payload reply.
  for (const char* body : {"x;cp=e000", "S", "r", "r;cp=e000", ""}) {
    testing::LogCapture log({true, false});
    GlyphHarness h;
    EXPECT_EQ(h.send(body), "") << body;
    // The whole list is compared, so a second warning for the same command would fail too.
    EXPECT_EQ(log.stderrLines(),
              Lines{"warning(terminal_apc): glyph protocol error: error.InvalidFormat"})
        << body;
  }
}

TEST(GlyphProtocol, ReRegisteringMovesAGlyphLastAndRisEmptiesTheStore) {
  GlyphHarness h;
  // reply=0 keeps these registrations silent; only their effect on the order is of interest. The
  // second e000 replaces the first and moves behind e002.
  for (const char* cp : {"e000", "e001", "e002", "e000"})
    h.send(h.registerBody(std::string("cp=") + cp + ";reply=0", kTriangle));
  std::vector<uint32_t> order;
  for (const RegisteredGlyph& g : h.terminal.glyphs.glyphs()) order.push_back(g.codepoint);
  EXPECT_EQ(order, (std::vector<uint32_t>{0xE001, 0xE002, 0xE000}));

  // The alternate screen shares the store.
  h.stream.nextSlice("\x1b[?1049h");
  EXPECT_EQ(h.send("q;cp=e002"), apc("q;cp=e002;status=glossary"));
  // The literal is split because a hex escape takes every hex digit that follows: written
  // together, the c would become part of the escape instead of the final byte of ESC c, the full
  // reset.
  h.stream.nextSlice(
      "\x1b"
      "c");
  EXPECT_EQ(h.terminal.glyphs.size(), 0u);
  EXPECT_EQ(h.send("q;cp=e002"), apc("q;cp=e002;status="));
}

// Failed registers and clears raise the flag as well, even one whose failure is not answered.
// Queries, support requests and commands that fail in framing leave it alone.
TEST(GlyphProtocol, RegisterAndClearMarkTheScreenForAFullRefresh) {
  const std::string reg = "r;cp=e000;" + kTriangle;
  const struct {
    std::string body;
    bool marks;
  } cases[] = {
      {reg, true},
      {"r;cp=41;" + kTriangle, true},
      {"r;cp=e000;reply=0;AAAAA", true},
      {"c", true},
      {"c;cp=41", true},
      {"q;cp=e000", false},
      {"s", false},
      {"x;y", false},
  };
  for (const auto& c : cases) {
    GlyphHarness h;
    // Cleared beforehand, so that a flag found afterwards can only come from the command being
    // tested.
    h.terminal.flags &= ~Terminal::dirty_custom_glyphs;
    h.send(c.body);
    EXPECT_EQ((h.terminal.flags & Terminal::dirty_custom_glyphs) != 0, c.marks) << c.body;
  }
  // A full reset asks for its own refresh and clears the glyph mark with the other dirty flags.
  GlyphHarness h;
  h.send(reg);
  h.stream.nextSlice(
      "\x1b"
      "c");
  EXPECT_EQ(h.terminal.flags & Terminal::dirty_custom_glyphs, 0u);
  EXPECT_NE(h.terminal.flags & Terminal::dirty_clear, 0u);
}

TEST(GlyphProtocol, TheStoreOfATerminalIsCapped) {
  // Glyphs of the most points, sent as a few bytes each: every flag says "same place" and repeats.
  std::vector<uint8_t> rec = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0x54, 0, 0};
  // Each pair of bytes covers up to 256 points: the flag stands for one and its repeat byte for
  // the rest, at most 255. A few dozen bytes thus expand to a full-size outline, which fills the
  // store with little input.
  for (size_t left = kMaxOutlinePoints; left > 0;) {
    const size_t run = std::min<size_t>(left, 256);
    rec.push_back(0x39);
    rec.push_back(static_cast<uint8_t>(run - 1));
    left -= run;
  }
  const std::string payload = testing::base64(rec);
  GlyphHarness h;
  uint32_t cp = 0xE000;
  std::string reply;
  // With reply=2 a success is silent, so the first non-empty reply is the refusal and cp stays at
  // the code point that was refused. Should the limit never be met, reply ends empty and the
  // comparison below fails.
  for (; cp < 0xF8FF; ++cp) {
    char keys[32];
    std::snprintf(keys, sizeof keys, "cp=%x;reply=2", cp);
    reply = h.send(h.registerBody(keys, payload));
    if (!reply.empty()) break;
  }
  char want[64];
  std::snprintf(want, sizeof want, "r;cp=%x;status=1;reason=out_of_memory", cp);
  EXPECT_EQ(reply, apc(want));
  // All the glyphs come from one payload, so the first one's cost stands for each. The store must
  // be within its limit, yet too full for one more of that cost; this rules out a refusal that
  // comes too early.
  const size_t one = h.terminal.glyphs.glyphs()[0].cost();
  EXPECT_LE(h.terminal.glyphs.bytes(), GlyphStore::kDefaultByteLimit);
  EXPECT_GT(h.terminal.glyphs.bytes() + one, GlyphStore::kDefaultByteLimit);
  // Replacing a stored glyph still works at the limit; a clear makes room again.
  EXPECT_EQ(h.send(h.registerBody("cp=e000", payload)), apc("r;cp=e000;status=0"));
  EXPECT_EQ(h.send("c;cp=e001"), apc("c;status=0"));
  char keys[32];
  std::snprintf(keys, sizeof keys, "cp=%x", cp);
  // The code point refused above is now accepted, in the room that clearing e001 left.
  std::snprintf(want, sizeof want, "r;cp=%x;status=0", cp);
  EXPECT_EQ(h.send(h.registerBody(keys, payload)), apc(want));
}

TEST(GlyphProtocol, RepliesThatDoNotFitTheWriterAreDropped) {
  GlyphReply r;
  r.kind = GlyphCommand::Kind::register_;
  r.codepoint = 0x10FFFD;
  r.status = 1;
  r.reason = GlyphReason::composite_unsupported;
  std::string out;
  StringWriter sw(out);
  ASSERT_TRUE(glyphProtocolWriteReply(r, sw));
  EXPECT_EQ(out, apc("r;cp=10fffd;status=1;reason=composite_unsupported"));
  EXPECT_LT(out.size(), kGlyphReplyBufferSize);
  // The full reply takes 58 bytes: 7 to open the frame, 49 of body and 2 to close it. A buffer of
  // 20 runs out in the middle, and the encoder has to report that instead of passing off a cut
  // reply as complete.
  char small[20];
  FixedBufferWriter fw(small);
  EXPECT_FALSE(glyphProtocolWriteReply(r, fw));
}

}  // namespace
}  // namespace corvath
