// The clipboard protocols through a stream: the requests the embedder sees, the replies byte for
// byte, the reply-once rule and the grants.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

#define OSC "\x1b]"
#define ST "\x1b\\"
#define BEL "\x07"

using Lines = std::vector<std::string>;

struct Harness {
  Harness() {
    Terminal::Options o;
    o.cols = 20;
    o.rows = 5;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    handler.write_pty = [this](std::string_view b) { replies.push_back(std::string(b)); };
  }
  void feed(std::string_view bytes) { stream.nextSlice(bytes); }

  testing::LogCapture log{{true, false}};
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  Lines replies;
};

struct Written {
  ClipboardKind kind;
  std::vector<std::pair<std::string, std::string>> contents;
  std::string name;
  bool granted, has_password;
};

Written copy(const ClipboardWriteRequest& r) {
  Written w{r.kind, {}, std::string(r.name), r.granted, r.has_password};
  for (const ClipboardContent& c : r.contents) w.contents.emplace_back(c.mime, c.data);
  return w;
}

TEST(Osc52, ReadWithoutCallbackOrAnswer) {
  Harness h;
  h.feed(OSC "52;c;?" BEL);
  EXPECT_EQ(h.replies, Lines{});
  // A callback that does not answer: an empty reply.
  h.handler.clipboard_read = [](const ClipboardReadRequest&) {};
  h.feed(OSC "52;c;?" BEL);
  EXPECT_EQ(h.replies, Lines{OSC "52;c;" BEL});
}

TEST(Osc52, ReadRepliesWithTheFirstTextContent) {
  Harness h;
  std::vector<ClipboardContent> contents;
  int answers = 1;
  ClipboardReadRequest seen;
  h.handler.clipboard_read = [&](const ClipboardReadRequest& r) {
    seen = r;
    ClipboardReadResult result;
    result.outcome = ClipboardReadResult::Outcome::data;
    result.contents = contents;
    for (int i = 0; i < answers; ++i) r.reply(r.reply_context, result);
  };
  contents = {{"text/plain", "hi"}};
  h.feed(OSC "52;c;?" BEL);
  EXPECT_EQ(seen.mime_types.size(), 1u);
  EXPECT_EQ(seen.mime_types[0], "text/plain");
  EXPECT_FALSE(seen.list_types || seen.granted || seen.has_password);
  // The kind byte 0 reads the standard clipboard and is answered as c.
  contents = {{"text/plain", "abc"}};
  h.feed(OSC "52;0;?" ST);
  contents = {{"image/png", "PNG"}, {"STRING", "x"}};
  h.feed(OSC "52;p;?" BEL);
  EXPECT_EQ(seen.kind, ClipboardKind::primary);
  contents = {{"image/png", "PNG"}};
  h.feed(OSC "52;s;?" BEL);
  EXPECT_EQ(h.replies, (Lines{OSC "52;c;aGk=" BEL, OSC "52;c;YWJj" ST, OSC "52;p;eA==" BEL,
                              OSC "52;s;" BEL}));
  EXPECT_EQ(h.log.stderrLines(), Lines{});

  // Answered twice: one reply, one warning.
  h.replies.clear();
  answers = 2;
  contents = {{"text/plain", "hi"}};
  h.feed(OSC "52;c;?" BEL);
  EXPECT_EQ(h.replies, Lines{OSC "52;c;aGk=" BEL});
  EXPECT_EQ(h.log.stderrLines(),
            Lines{"warning(stream_terminal): clipboard read replied more than once, ignoring"});

  // A refusal reaches the program as an empty reply.
  h.replies.clear();
  h.handler.clipboard_read = [](const ClipboardReadRequest& r) {
    r.reply(r.reply_context, ClipboardReadResult{});
  };
  h.feed(OSC "52;c;?" BEL);
  EXPECT_EQ(h.replies, Lines{OSC "52;c;" BEL});
}

TEST(Osc52, WritesDecodeStrictly) {
  Harness h;
  std::vector<Written> writes;
  h.handler.clipboard_write = [&](const ClipboardWriteRequest& r) {
    writes.push_back(copy(r));
    r.reply(r.reply_context, ClipboardWriteResult{ClipboardWriteResult::Outcome::done, false});
  };
  const std::string invalid =
      "warning(stream_terminal): OSC 52 clipboard write is not valid base64, ignoring";
  struct Case {
    std::string seq;
    std::optional<std::string> data;  // none: no request
    ClipboardKind kind = ClipboardKind::standard;
  } cases[] = {
      {OSC "52;c;aGk=" BEL, "hi"},
      {OSC "52;c;aGk" BEL, "hi"},
      {OSC "52;;aGk" ST, "hi"},
      {OSC "52;s;YWJj" BEL, "abc", ClipboardKind::selection},
      {OSC "52;c;a" BEL, std::nullopt},
      {OSC "52;c;aGk " BEL, std::nullopt},
      {OSC "52;c;a Gk" BEL, std::nullopt},
      {OSC "52;c;aG=k" BEL, std::nullopt},
      {OSC "52;c;aGk==" BEL, std::nullopt},
      {OSC "52;c;aGk*" BEL, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seq);
    writes.clear();
    testing::LogCapture log({true, false});
    h.feed(c.seq);
    if (!c.data) {
      EXPECT_TRUE(writes.empty());
      EXPECT_EQ(log.stderrLines(), Lines{invalid});
      continue;
    }
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].kind, c.kind);
    ASSERT_EQ(writes[0].contents.size(), 1u);
    EXPECT_EQ(writes[0].contents[0].first, "text/plain");
    EXPECT_EQ(writes[0].contents[0].second, *c.data);
    EXPECT_EQ(log.stderrLines(), Lines{});
  }
  // Empty data clears; no second ";" is not a command at all.
  writes.clear();
  h.feed(OSC "52;p;" BEL OSC "52;c" BEL OSC "52;" BEL);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].kind, ClipboardKind::primary);
  EXPECT_TRUE(writes[0].contents.empty());
  EXPECT_EQ(h.replies, Lines{});
}

}  // namespace
}  // namespace corvath
