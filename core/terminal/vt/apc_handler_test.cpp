// The APC collector in bulk: runs equal byte-wise feeding, the payload limit, and the kitty
// graphics response form.

#include "core/terminal/vt/apc_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "core/support/testing/log_capture.h"
#include "core/terminal/kitty/kitty_response.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

std::span<const uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Flattens a result to one string so that two results compare in a single EXPECT_EQ. Slots count
// from "a" as 0, so values[0] is key "a" and values[8] is key "i". A letter value is held as its
// character code: a=T prints as a=84.
std::string describeCommand(const std::optional<ApcCommand>& c) {
  if (!c) return "none";
  switch (c->kind) {
    case ApcCommand::Kind::kitty_graphics:
      return "kitty a=" + std::to_string(c->kitty.values[0]) + " i=" + std::to_string(c->kitty.values[8]) +
             " payload=" + std::string(c->kitty.payload.begin(), c->kitty.payload.end());
    case ApcCommand::Kind::glyph_protocol:
      return "glyph " + std::string(c->bytes.begin(), c->bytes.end());
    case ApcCommand::Kind::other:
      return "other " + std::string(c->bytes.begin(), c->bytes.end()) + (c->truncated ? " cut" : "");
  }
  return "?";
}

TEST(ApcHandler, FeedSliceEqualsFeedAtEveryCut) {
  ApcHandler::Options o;
  // Six bytes is less than the 13 of "Xother string", so that input also covers truncation with
  // the cut on either side of the limit.
  o.other_max = 6;
  const std::string inputs[] = {"Ga=T,i=5;aGVsbG8=", "25a1;xyz", "Xother string", "Ga=q", "G;;"};
  for (const std::string& in : inputs) {
    ApcHandler one(o);
    one.start();
    for (const char c : in) one.feed(static_cast<uint8_t>(c));
    const std::string want = describeCommand(one.end());
    // Both ends are included: cut 0 and cut size feed the whole string in one call. Cuts 1 to 4 of
    // "25a1;xyz" split the prefix itself, so the second call has to go on identifying where the
    // first stopped.
    for (size_t cut = 0; cut <= in.size(); ++cut) {
      ApcHandler h(o);
      h.start();
      if (cut > 0) h.feedSlice(asBytes(std::string_view(in).substr(0, cut)));
      if (cut < in.size()) h.feedSlice(asBytes(std::string_view(in).substr(cut)));
      EXPECT_EQ(describeCommand(h.end()), want) << in << " cut " << cut;
    }
  }
}

TEST(ApcHandler, PayloadLimitIsInclusive) {
  ApcHandler::Options o;
  o.kitty_max = 8;
  {
    ApcHandler h(o);
    h.start();
    h.feedSlice(asBytes("Ga=T;"));
    // Eight base64 characters meet the limit of 8 exactly and decode to the six bytes "hello!";
    // the limit counts bytes before decoding.
    h.feedSlice(asBytes("aGVsbG8h"));
    EXPECT_EQ(describeCommand(h.end()), "kitty a=84 i=0 payload=hello!");
  }
  testing::LogCapture log({true, false});
  ApcHandler h(o);
  h.start();
  // Nine payload bytes, one past the limit. The state is read before end(), which would make the
  // handler inactive.
  h.feedSlice(asBytes("Ga=T;aGVsbG8hX"));
  EXPECT_EQ(h.state(), ApcHandler::State::ignoring);
  EXPECT_EQ(describeCommand(h.end()), "none");
  EXPECT_EQ(log.stderrLines(),
            std::vector<std::string>{"warning(terminal_apc): kitty graphics protocol error: error.OutOfMemory"});
}

TEST(KittyGraphicsResponse, WireForm) {
  struct Case {
    KittyResponse r;
    std::string out;
  } cases[] = {
      {{"OK", 31, 0, 0, 0}, "\x1b_Gi=31;OK\x1b\\"},
      {{"ENOENT: image not found", 7, 0, 2, 0}, "\x1b_Gi=7,p=2;ENOENT: image not found\x1b\\"},
      {{"OK", 0, 5, 0, 0}, "\x1b_GI=5;OK\x1b\\"},
      {{"OK", 1, 2, 3, 4}, "\x1b_Gi=1,I=2,p=3,r=4;OK\x1b\\"},
      {{"EINVAL: bad", 0, 0, 9, 9}, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    StringWriter w(out);
    ASSERT_TRUE(writeKittyGraphicsResponse(c.r, w));
    EXPECT_EQ(out, c.out);
  }
}

TEST(ApcDispatch, KittyCommandsAreExecutedAndCancelledOnesDropped) {
  Terminal t;
  Terminal::Options o;
  o.cols = 10;
  o.rows = 2;
  ASSERT_EQ(t.init(o), Terminal::InitError::none);
  TerminalStreamHandler handler(t);
  std::vector<std::string> replies;
  handler.write_pty = [&](std::string_view b) { replies.emplace_back(b); };
  TerminalStream stream(handler);
  // A complete query, a command cancelled by CAN (0x18) and plain text in one slice. The hex
  // escape stops at "o", which is not a hex digit.
  stream.nextSlice("\x1b_Ga=q,i=1;AAAA\x1b\\\x1b_Ga=q,i=2\x18ok");
  // The query is answered (three bytes without a size); the cancelled one is not run.
  EXPECT_EQ(replies, std::vector<std::string>{"\x1b_Gi=1;EINVAL: dimensions required\x1b\\"});
  // Only "ok" moved the cursor: the cancelled string left no text behind, and printing resumed
  // right after CAN.
  EXPECT_EQ(t.screen().cursor.x, 2);
}

}  // namespace
}  // namespace corvath
