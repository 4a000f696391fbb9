// OSC 777 and OSC 99: what each payload gives, the size limits and the warnings.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/osc/escape_code_safe.h"
#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

using Tag = OscCommand::Tag;
using Lines = std::vector<std::string>;

// `cmd` is null when the parser refused the string. Otherwise its text views point into the
// parser's buffer, so they must be checked before the next string is parsed.
struct Result {
  OscCommand* cmd;
  Lines log;
};

// Feeds one whole OSC string, without its introducer, and returns the command with the warnings
// logged on the way.
Result parseNotification(OscParser& p, const std::string& body, uint8_t terminator = 0x07) {
  // Made before the parser runs, so that warnings from any of the calls below are captured.
  testing::LogCapture log({true, false});
  p.reset();
  p.nextSlice(body);
  OscCommand* cmd = p.end(terminator);
  return {cmd, log.stderrLines()};
}

// The last two cases sit on either side of the capture limit. "notify;t;" is 9 characters, so 2047
// - 9 more make a payload of 2047, which is accepted; one more makes 2048, which is refused
// without a warning.
TEST(RxvtNotification, TitleBodyAndFailures) {
  struct Case {
    std::string body;
    std::optional<std::pair<std::string, std::string>> out;
    Lines log;
  } cases[] = {
      {"777;notify;Build;Done", std::pair{"Build", "Done"}, {}},
      {"777;notify;a;b;c", std::pair{"a", "b;c"}, {}},
      {"777;notify;;", std::pair{"", ""}, {}},
      {"777;notify;Build", std::nullopt,
       {"warning(osc_rxvt_extension): rxvt notify extension is missing the title"}},
      {"777;notify", std::nullopt, {}},
      {"777", std::nullopt, {}},
      {"777;Notify;a;b", std::nullopt,
       {"warning(osc_rxvt_extension): unknown rxvt extension: Notify"}},
      {"777;notify;t;" + std::string(2047 - 9, 'x'), std::pair{"t", std::string(2047 - 9, 'x')}, {}},
      {"777;notify;t;" + std::string(2048 - 9, 'x'), std::nullopt, {}},
  };
  // One parser serves all cases, so state left over from a refused string would show up in the
  // next case.
  OscParser p;
  for (const Case& c : cases) {
    // The first 40 characters identify the case without filling a failure message with the long
    // bodies.
    SCOPED_TRACE(c.body.substr(0, 40));
    const Result r = parseNotification(p, c.body);
    // Checked for accepted strings too, whose expected log is empty, so a stray warning also fails
    // the test.
    EXPECT_EQ(r.log, c.log);
    if (!c.out) {
      EXPECT_EQ(r.cmd, nullptr);
      continue;
    }
    ASSERT_NE(r.cmd, nullptr);
    ASSERT_EQ(r.cmd->tag, Tag::show_desktop_notification);
    EXPECT_EQ(r.cmd->show_desktop_notification.title, c.out->first);
    EXPECT_EQ(r.cmd->show_desktop_notification.body, c.out->second);
    // Both are NUL-terminated in the capture.
    const auto& n = r.cmd->show_desktop_notification;
    // Reads one past the view on purpose: the buffer holds a NUL there that the size does not
    // count. For the title it replaces the semicolon.
    EXPECT_EQ(n.title.data()[n.title.size()], '\0');
    EXPECT_EQ(n.body.data()[n.body.size()], '\0');
  }
}

// OSC 9 has no title field, so the whole text becomes the body and the title stays empty.
TEST(Osc9Notification, PlainTextIsTheBody) {
  OscParser p;
  const Result r = parseNotification(p, "9;hello world");
  ASSERT_NE(r.cmd, nullptr);
  ASSERT_EQ(r.cmd->tag, Tag::show_desktop_notification);
  EXPECT_EQ(r.cmd->show_desktop_notification.title, "");
  EXPECT_EQ(r.cmd->show_desktop_notification.body, "hello world");
}

TEST(KittyNotification, MetadataPayloadLimitsAndSafety) {
  // Exactly the base64 limit, so one more "Q" gives the 4097 in the expected warning. It also
  // exceeds the plain limit of 2048, so a case that accepts it proves that "e=1" was recognized.
  const std::string b64(4096, 'Q');
  // Multi-byte characters pass, while a tab, an ESC and U+0085, a control character of two bytes,
  // are refused. The literal with ESC is split in two because "\x1bb" would be read as a single
  // hex escape.
  struct Case {
    std::string body;
    uint8_t terminator;
    std::optional<std::pair<std::string, std::string>> out;
    Lines log;
  } cases[] = {
      {"99;;hello", 0x07, std::pair{"", "hello"}, {}},
      {"99;i=1:d=0;caf\xC3\xA9 \xF0\x9F\x98\x80", 0x1B, std::pair{"i=1:d=0", "caf\xC3\xA9 \xF0\x9F\x98\x80"}, {}},
      {"99;e=1;" + b64, 0x07, std::pair{"e=1", b64}, {}},
      {"99;e=1;" + b64 + "Q", 0x07, std::nullopt,
       {"warning(kitty_desktop_notification): payload is too large: size=4097 max=4096"}},
      {"99;;" + std::string(2048, 'a'), 0x07, std::pair{"", std::string(2048, 'a')}, {}},
      {"99;e=0;" + std::string(2049, 'a'), 0x07, std::nullopt,
       {"warning(kitty_desktop_notification): payload is too large: size=2049 max=2048"}},
      // Keys and values are trimmed.
      {"99; e = 1 ;" + b64, 0x07, std::pair{" e = 1 ", b64}, {}},
      // The first "e" entry has a value outside the alphabet and is passed over.
      {"99;e=\xC3\xA9:e=1;" + b64, 0x07, std::pair{"e=\xC3\xA9:e=1", b64}, {}},
      {"99;e=1:e=0;" + b64, 0x07, std::pair{"e=1:e=0", b64}, {}},
      {"99;;a\tb", 0x07, std::nullopt,
       {"warning(kitty_desktop_notification): payload is not escape code safe UTF-8"}},
      {"99;;a\x1b" "b", 0x07, std::nullopt,
       {"warning(kitty_desktop_notification): payload is not escape code safe UTF-8"}},
      {"99;;a\xC2\x85", 0x07, std::nullopt,
       {"warning(kitty_desktop_notification): payload is not escape code safe UTF-8"}},
      {"99", 0x07, std::nullopt, {}},
      {"99;", 0x07, std::nullopt,
       {"warning(kitty_desktop_notification): missing semicolon before payload"}},
  };
  OscParser p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    const Result r = parseNotification(p, c.body, c.terminator);
    EXPECT_EQ(r.log, c.log);
    if (!c.out) {
      EXPECT_EQ(r.cmd, nullptr);
      continue;
    }
    ASSERT_NE(r.cmd, nullptr);
    ASSERT_EQ(r.cmd->tag, Tag::kitty_desktop_notification);
    // Compared with the spaces still in place: trimming serves only the lookup of "e" and does not
    // change what the command carries.
    EXPECT_EQ(r.cmd->kitty_desktop_notification.metadata, c.out->first);
    EXPECT_EQ(r.cmd->kitty_desktop_notification.payload, c.out->second);
    // The byte 0x1B stands for the start of ST and must come back as `st`, and 0x07 as `bel`.
    EXPECT_EQ(r.cmd->kitty_desktop_notification.terminator,
              c.terminator == 0x07 ? Terminator::bel : Terminator::st);
  }
}

}  // namespace
}  // namespace corvath
