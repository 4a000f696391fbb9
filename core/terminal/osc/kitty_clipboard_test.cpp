// The kitty clipboard protocol's pieces: metadata splitting, field decoding, reply bytes and the
// write assembled from chunks.

#include "core/terminal/osc/kitty_clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"

namespace corvath {
namespace {

using E = KittyClipboardWrite::Error;

// Encodes test input with writeBase64 so that the tests can state payloads as plain text. It uses
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
std::string clipboardB64(std::string_view s) {
  std::string out;
  StringWriter w(out);
  EXPECT_TRUE(writeBase64(w, s));
  return out;
}

// The results separate two kinds of failure: invalid is for the item structure or a missing or
// unknown type, InvalidValue for a known field whose base64 or UTF-8 is bad. Length is treated
// unevenly: a type name of 257 bytes fails the request, while a password of 129 bytes still parses
// as ok.
TEST(KittyClipboardMetadata, SplitAndParse) {
  struct Case {
    std::string metadata;
    KittyClipboardParse result;
  } cases[] = {
      {"type=read", KittyClipboardParse::ok},
      {"type=read:", KittyClipboardParse::invalid},
      {":type=read", KittyClipboardParse::invalid},
      {"type=read::id=1", KittyClipboardParse::invalid},
      {"", KittyClipboardParse::invalid},
      {"type=read:x", KittyClipboardParse::invalid},
      {"id=1", KittyClipboardParse::invalid},
      {"type=Read", KittyClipboardParse::invalid},
      {"type=wdata:foo=bar", KittyClipboardParse::ok},
      {"type=wdata:mime=" + clipboardB64("text/plain"), KittyClipboardParse::ok},
      {"type=wdata:mime=dGV4dA", KittyClipboardParse::InvalidValue},      // unpadded
      {"type=wdata:mime=" + clipboardB64("\xff"), KittyClipboardParse::InvalidValue},  // not UTF-8
      {"type=wdata:mime=" + clipboardB64(std::string(257, 'a')), KittyClipboardParse::InvalidValue},
      {"type=read:pw=" + clipboardB64(std::string(129, 'p')), KittyClipboardParse::ok},
      {"type=read:pw=!!!!", KittyClipboardParse::InvalidValue},
      {"type=read:name=" + clipboardB64(std::string(256, 'n')), KittyClipboardParse::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metadata);
    KittyClipboardRequest r;
    EXPECT_EQ(parseKittyClipboardRequest(c.metadata, r), c.result);
  }
  // This request is parsed into twice, so the second parse also shows that an earlier id is
  // replaced.
  KittyClipboardRequest r;
  // The repeated type shows that the later item wins: read replaces write. The id filter drops the
  // space, the semicolon and both bytes of the accented letter, and keeps "-_.+" and the digit.
  ASSERT_EQ(parseKittyClipboardRequest("type=write:loc=primary:type=read:id=a b;c\xc3\xa9-_.+9:pw=" +
                                           clipboardB64(std::string(129, 'p')) + ":name=" + clipboardB64("me"),
                                       r),
            KittyClipboardParse::ok);
  EXPECT_EQ(r.operation, KittyClipboardOperation::read);
  EXPECT_EQ(r.kind, ClipboardKind::primary);
  EXPECT_EQ(r.id, "abc-_.+9");
  EXPECT_EQ(r.pw, "");  // overlong: no password
  EXPECT_EQ(r.name, "me");
  // An overlong id is cut to its first 512 characters instead of failing the request.
  ASSERT_EQ(parseKittyClipboardRequest("type=read:id=" + std::string(600, 'x'), r),
            KittyClipboardParse::ok);
  EXPECT_EQ(r.id, std::string(512, 'x'));
}

TEST(KittyClipboardField, Limits) {
  std::string out;
  // 256 bytes encode to 86 groups, or 344 characters, so 345 is one too many. The text is also no
  // multiple of four, so the Overflow result shows that length is judged before the base64 form.
  // Likewise 128 bytes need 172 characters and 173 is over.
  EXPECT_EQ(decodeKittyClipboardField(std::string(345, 'A'), 256, out), KittyFieldError::Overflow);
  EXPECT_EQ(decodeKittyClipboardField(std::string(173, 'A'), 128, out), KittyFieldError::Overflow);
  // 257 bytes also encode to 344 characters, so the text length alone cannot reject this one; the
  // decoded size has to be checked as well.
  EXPECT_EQ(decodeKittyClipboardField(clipboardB64(std::string(257, 'a')), 256, out), KittyFieldError::Overflow);
  // Three ways to break the padding rule: padding left out, padding inside a group, and a further
  // group after a padded one.
  EXPECT_EQ(decodeKittyClipboardField("aGk", 256, out), KittyFieldError::InvalidBase64);
  EXPECT_EQ(decodeKittyClipboardField("aG=k", 256, out), KittyFieldError::InvalidBase64);
  EXPECT_EQ(decodeKittyClipboardField("aA==aA==", 256, out), KittyFieldError::InvalidBase64);
  EXPECT_EQ(decodeKittyClipboardField("", 256, out), KittyFieldError::none);
  EXPECT_EQ(decodeKittyClipboardField("aGk=", 256, out), KittyFieldError::none);
  EXPECT_EQ(out, "hi");
}

TEST(KittyClipboardReplies, Bytes) {
  std::string out;
  StringWriter w(out);
  KittyClipboardReply r;
  r.operation = KittyClipboardOperation::write;
  r.status = KittyClipboardStatus::efbig;
  r.id = "7";
  r.primary = true;
  // An empty type is not the same as no type: it still writes "mime=", where nullopt leaves the
  // key out. The password is written in base64, so "x" becomes "eA==".
  r.mime = "";
  r.pw = "x";
  r.payload = "hi";
  ASSERT_TRUE(writeKittyClipboardReply(r, w));
  EXPECT_EQ(out, "\x1b]5522;type=write:status=EFBIG:loc=primary:id=7:mime=:pw=eA==;aGk=\x1b\\");

  out.clear();
  const std::string_view available[] = {"image/png", "text/plain"};
  // 5000 bytes split into 4096 and 904. As 4096 is no multiple of three, each chunk is encoded and
  // padded by itself, not cut from one long base64 text.
  const std::string big(5000, 'z');
  // The second content has no data and so gets no DATA reply at all.
  const ClipboardContent matched[] = {{"text/plain", big}, {"image/png", ""}};
  ASSERT_TRUE(writeKittyClipboardReadData("9", std::nullopt, available, matched, true, true, true, w));
  const std::string head = "\x1b]5522;type=read:status=";
  // Only the opening OK carries loc=primary. The type list goes out under the name ".", separated
  // by spaces and ended by a newline, and comes before the data.
  EXPECT_EQ(out, head + "OK:loc=primary:id=9\x07" + head + "DATA:id=9:mime=" + clipboardB64(".") + ";" +
                     clipboardB64("image/png text/plain\n") + "\x07" + head + "DATA:id=9:mime=" +
                     clipboardB64("text/plain") + ";" + clipboardB64(std::string(4096, 'z')) + "\x07" + head +
                     "DATA:id=9:mime=" + clipboardB64("text/plain") + ";" + clipboardB64(std::string(904, 'z')) +
                     "\x07" + head + "DONE:id=9\x07");

  // No available types: the list reply has no payload at all.
  out.clear();
  // An empty id leaves out the id key, and an empty payload leaves out its ";" too.
  ASSERT_TRUE(writeKittyClipboardReadData("", std::nullopt, {}, {}, false, true, false, w));
  EXPECT_EQ(out, head + "OK\x1b\\" + head + "DATA:mime=" + clipboardB64(".") + "\x1b\\" + head + "DONE\x1b\\");
}

// Copies the contents into strings of its own, because what the write hands out lasts only until
// the write changes or goes away. A vector of pairs keeps the order and any duplicates, so the
// comparisons check those too.
std::vector<std::pair<std::string, std::string>> finish(KittyClipboardWrite& w) {
  std::vector<ClipboardContent> c;
  EXPECT_EQ(w.finish(c), E::none);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& x : c) out.emplace_back(x.mime, x.data);
  return out;
}

// Cuts the 60 characters of base64 into three chunks at a and b. The step of 3 shares no factor
// with the group size of 4, so the middle chunk takes every length modulo 4, and the equal or
// outer positions give empty chunks.
TEST(KittyClipboardWrite, ChunkCarrySplitAtEveryPosition) {
  const std::string data = "The quick brown fox jumps over the lazy dog!";  // 44 bytes: padded
  const std::string text = clipboardB64(data);
  // Guards the sample text: if it were edited to a multiple of three bytes, no split would touch
  // the padding any more.
  ASSERT_EQ(text.back(), '=');
  for (size_t a = 0; a <= text.size(); ++a) {
    for (size_t b = a; b <= text.size(); b += 3) {
      SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
      const KittyClipboardRequest req;
      KittyClipboardWrite w(req, 1024);
      ASSERT_EQ(w.addMime("A", text.substr(0, a)), E::none);
      ASSERT_EQ(w.addMime("A", text.substr(a, b - a)), E::none);
      ASSERT_EQ(w.addMime("A", text.substr(b)), E::none);
      EXPECT_EQ(finish(w), (std::vector<std::pair<std::string, std::string>>{{"A", data}}));
    }
  }
}

TEST(KittyClipboardWrite, StrictnessAliasesAndLimits) {
  const KittyClipboardRequest req;
  {
    // A group ending the data ends the chunk; a mid-group switch of type is invalid.
    KittyClipboardWrite w(req, 1024);
    EXPECT_EQ(w.addMime("A", "aA==aGk="), E::Invalid);
    KittyClipboardWrite v(req, 1024);
    // Two characters are not a full group, so they are carried over to the next chunk of the same
    // type. Switching to B would strand them, hence the error on the next line.
    EXPECT_EQ(v.addMime("A", "aG"), E::none);
    EXPECT_EQ(v.addMime("B", "aGk="), E::Invalid);
    KittyClipboardWrite u(req, 1024);
    EXPECT_EQ(u.addMime("A", "aG k"), E::Invalid);
    KittyClipboardWrite t(req, 1024);
    EXPECT_EQ(t.addMime("A", "aG"), E::none);
    std::vector<ClipboardContent> c;
    // The carried "aG" never got its last two characters, so the write cannot be finished.
    EXPECT_EQ(t.finish(c), E::Invalid);
  }
  {
    // Aliases take their target's data; a later alias of an existing name replaces its data;
    // an alias of a type never sent is dropped.
    KittyClipboardWrite w(req, 1024);
    ASSERT_EQ(w.addMime("A", clipboardB64("aa")), E::none);
    ASSERT_EQ(w.addMime("C", clipboardB64("cc")), E::none);
    // Names are split at spaces and tabs alike. C already has data of its own, so the alias
    // changes that entry in place, while B and D are added after the types.
    ASSERT_EQ(w.addAlias("A", clipboardB64("B C\tD")), E::none);
    ASSERT_EQ(w.addAlias("Z", clipboardB64("E")), E::none);
    // A name of 257 characters is over the limit and is left out without an error; the bad base64
    // after it does fail, yet the aliases taken before it remain.
    ASSERT_EQ(w.addAlias("A", clipboardB64(std::string(257, 'L'))), E::none);
    EXPECT_EQ(w.addAlias("A", "not base64"), E::Invalid);
    EXPECT_EQ(finish(w), (std::vector<std::pair<std::string, std::string>>{
                             {"A", "aa"}, {"C", "aa"}, {"B", "aa"}, {"D", "aa"}}));
  }
  {
    // Sending a type again starts it over.
    KittyClipboardWrite w(req, 1024);
    ASSERT_EQ(w.addMime("A", clipboardB64("one")), E::none);
    ASSERT_EQ(w.addMime("B", clipboardB64("two")), E::none);
    ASSERT_EQ(w.addMime("A", clipboardB64("three")), E::none);
    // A keeps its first position although its data was sent last, and nothing of "one" remains.
    // Data is appended only while chunks of the same type follow each other.
    EXPECT_EQ(finish(w), (std::vector<std::pair<std::string, std::string>>{{"A", "three"}, {"B", "two"}}));
  }
  {
    KittyClipboardWrite w(req, 10);
    EXPECT_EQ(w.addMime("A", clipboardB64(std::string(9, 'x'))), E::none);
    // 9 bytes are stored and 3 more would make 12, past the limit of 10. The limit itself is
    // allowed, as the 12 bytes below show.
    EXPECT_EQ(w.addMime("A", clipboardB64(std::string(3, 'x'))), E::TooLarge);
    KittyClipboardWrite v(req, 12);
    EXPECT_EQ(v.addMime("A", clipboardB64(std::string(12, 'x'))), E::none);
  }
  {
    testing::LogCapture log({true, false});
    KittyClipboardWrite w(req, 1 << 20);
    // The 65th type, t64, is over the maximum of 64. It is ignored with a warning and still
    // returns none, so a write with too many types goes on.
    for (int i = 0; i < 65; ++i) ASSERT_EQ(w.addMime("t" + std::to_string(i), clipboardB64("x")), E::none);
    std::string names;
    for (int i = 0; i < 66; ++i) names += "n" + std::to_string(i) + " ";
    // 66 names are two over the maximum, yet the log expects a single alias warning for the whole
    // command.
    ASSERT_EQ(w.addAlias("t0", clipboardB64(names)), E::none);
    EXPECT_EQ(finish(w).size(), 64u + 64u);
    EXPECT_EQ(log.stderrLines(),
              (std::vector<std::string>{
                  "warning(kitty_clipboard): clipboard write has too many MIME types, ignoring mime=t64",
                  "warning(kitty_clipboard): clipboard write has too many aliases, ignoring"}));
  }
}

}  // namespace
}  // namespace corvath
