/*
 * Runs colour sequences through the full OscParser and compares the resulting requests and log
 * lines as text, then calls the list parser and the reply writer directly for cases that need
 * their own allocator or output. Turning requests into short strings such as "set 7 ff0000" keeps
 * the table readable and makes a mismatch easy to spot. Each parse captures its own log, so
 * warnings of one payload cannot show up in the next.
 */
#include "core/terminal/osc/kitty_color.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

using Lines = std::vector<std::string>;

std::string describeKittyColor(const KittyColorRequest& r) {
  // Indexed by the Kind value, so the order must stay query 0, set 1, reset 2.
  static constexpr const char* kKinds[] = {"query", "set", "reset"};
  std::string name;
  StringWriter w(name);
  EXPECT_TRUE(kittyColorKeyName(w, r.key));
  std::string out = std::string(kKinds[static_cast<int>(r.kind)]) + " " + name;
  if (r.kind == KittyColorRequest::Kind::set) {
    // Six hex digits and the terminating zero take 7 bytes.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", r.color.r, r.color.g, r.color.b);
    out += std::string(" ") + buf;
  }
  return out;
}

struct Parsed {
  bool command;
  Lines requests;
  Lines log;
};

// The payload brings its own leading semicolon, so that an empty one can test a bare "21". The
// requests are turned into strings here, while the parser is still alive.
Parsed parseKittyColor(const std::string& payload) {
  testing::LogCapture log({true, false});
  OscParser p;
  p.reset();
  p.nextSlice("21" + payload);
  OscCommand* cmd = p.end(0x1B);
  Parsed out{cmd != nullptr, {}, {}};
  if (cmd)
    for (const KittyColorRequest& r : cmd->kitty_color_protocol.list.items())
      out.requests.push_back(describeKittyColor(r));
  out.log = log.stderrLines();
  return out;
}

TEST(KittyColorProtocol, ItemsAndTheirWarnings) {
  const std::string w = "warning(osc_kitty_color): ";
  struct Case {
    std::string payload;
    Lines requests;
    Lines log;
  } cases[] = {
      {";foreground=?;background=?", {"query foreground", "query background"}, {}},
      {";foreground=", {"reset foreground"}, {}},
      {";foreground", {"reset foreground"}, {}},
      {";foreground=  ", {"reset foreground"}, {}},
      {";cursor= #ff0000 ", {"set cursor ff0000"}, {}},
      {";FOREGROUND=?", {}, {w + "unknown key in kitty color protocol: FOREGROUND"}},
      {";256=red", {}, {w + "unknown key in kitty color protocol: 256"}},
      {";255=red", {"set 255 ff0000"}, {}},
      {";0007=red", {"set 7 ff0000"}, {}},
      {";99999999999999999999=red", {}, {w + "unknown key in kitty color protocol: 99999999999999999999"}},
      {";-1=red", {}, {w + "unknown key in kitty color protocol: -1"}},
      {";;1=?", {"query 1"}, {w + "zero length key in kitty color protocol"}},
      {";1=?;", {"query 1"}, {w + "zero length key in kitty color protocol"}},
      {";2=nocolour", {}, {w + "invalid color format in kitty color protocol: nocolour"}},
      {";selection_background=?;second_transparent_background=#000",
       {"query selection_background", "set second_transparent_background 000000"},
       {}},
      // Program bytes are quoted in logs with their controls escaped.
      {";k\x7f\xc2\x9b\xff\xc3\xa9=1", {}, {w + "unknown key in kitty color protocol: k\\x7F\\xC2\\x9B\\xFF\xc3\xa9"}},
  };
  // A command is expected in every row, even where each item was skipped: bad items leave an empty
  // list, not a dropped sequence.
  for (const auto& c : cases) {
    const Parsed got = parseKittyColor(c.payload);
    EXPECT_TRUE(got.command) << c.payload;
    EXPECT_EQ(got.requests, c.requests) << c.payload;
    EXPECT_EQ(got.log, c.log) << c.payload;
  }
  // Without a semicolon after the number there is no payload, and no command results.
  EXPECT_FALSE(parseKittyColor("").command);
}

TEST(KittyColorProtocol, AtMost526RequestsPerSequence) {
  // Resets are the shortest items: 526 of them fit the capture.
  std::string payload;
  // Each item is three characters, such as ";0=", so the payload is 1578 characters long. Repeated
  // keys are fine, as the list does not merge duplicates.
  for (size_t i = 0; i < kKittyColorMaxRequests; ++i) payload += ";" + std::to_string(i % 10) + "=";
  Parsed ok = parseKittyColor(payload);
  EXPECT_TRUE(ok.command);
  EXPECT_EQ(ok.requests.size(), kKittyColorMaxRequests);
  // A 527th item of any kind drops the whole sequence.
  Parsed over = parseKittyColor(payload + ";bogus");
  EXPECT_FALSE(over.command);
  // The unknown key is not reported, because the limit is checked before the item is read.
  EXPECT_EQ(over.log, (Lines{"warning(osc_kitty_color): exceeded limit for number of keys in kitty "
                             "color protocol, ignoring"}));
}

TEST(KittyColorProtocol, AFailedAppendSkipsTheItemWithAWarning) {
  // Refuses every allocation. Its free can stay empty, since the list never gets a block to give
  // back.
  class NoMemory : public Allocator {
   public:
    void* alloc(size_t, size_t) override { return nullptr; }
    void free(void*, size_t, size_t) override {}
  } none;
  testing::LogCapture log({true, false});
  KittyColorRequestList list;
  // The direct call starts after "21;", so there is no leading semicolon. It returns true although
  // nothing was stored, and each of the two items tries to allocate anew, which gives two
  // warnings.
  EXPECT_TRUE(parseKittyColorRequests("1=?;2=red", none, list));
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(log.stderrLines(),
            (Lines{"warning(osc_kitty_color): unable to append kitty color protocol option: error.OutOfMemory",
                   "warning(osc_kitty_color): unable to append kitty color protocol option: error.OutOfMemory"}));
}

TEST(KittyColorProtocol, EntryForms) {
  std::string out;
  StringWriter w(out);
  // Value 4 is the cursor's place among the special names. The palette entries after it cover one
  // and three digits, and all three append to the same string.
  ASSERT_TRUE(writeKittyColorEntry(w, {KittyColorKey::Tag::special, 4}));
  ASSERT_TRUE(writeKittyColorEntry(w, {KittyColorKey::Tag::palette, 7}));
  ASSERT_TRUE(writeKittyColorEntry(w, {KittyColorKey::Tag::palette, 200}));
  EXPECT_EQ(out, ";cursor=;7=;200=");
}

}  // namespace
}  // namespace corvath
