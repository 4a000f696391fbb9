#include "helper/screen/hyperlinks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/base/compat.h"
#include "helper/base/utf8.h"

namespace {

// The links one set keeps.
constexpr unsigned int kCap = 16384;

struct Link {
  std::string id, uri;
  unsigned int inner;
};

// A set filled to its cap: links with ids (some of which visible encoding changes) and, among
// them, anonymous ones, which count towards the cap but are never looked up.
class FullHyperlinks : public testing::Test {
 protected:
  void SetUp() override {
    hl_ = hyperlinks_init();
    for (unsigned int i = 0; i < kCap; i++) {
      std::string uri = "https://example.org/" + std::to_string(i);
      if (i % 64 == 7) {
        ASSERT_NE(hyperlinks_put(hl_, uri.c_str(), nullptr), 0u) << i;
        continue;
      }
      std::string id = "w" + std::to_string(i);
      if (i % 100 == 3)
        id += "caf\xc3\xa9";
      if (i % 100 == 5)
        uri += "\\x\x01";
      unsigned int inner = hyperlinks_put(hl_, uri.c_str(), id.c_str());
      ASSERT_NE(inner, 0u) << i;
      keyed_.push_back({id, uri, inner});
    }
  }
  void TearDown() override { hyperlinks_free(hl_); }

  struct hyperlinks *hl_ = nullptr;
  std::vector<Link> keyed_;
};

TEST_F(FullHyperlinks, KeepsItsLinksAndRefusesEveryNewOne) {
  // Every link with an id is found again, as the one it was, encoded or not.
  for (const Link &l : keyed_)
    ASSERT_EQ(hyperlinks_put(hl_, l.uri.c_str(), l.id.c_str()), l.inner) << l.id;

  struct {
    const char *what;
    std::string uri, id;  // id "-": anonymous
  } refused[] = {
      {"a known id with another URI", "https://example.org/1x", "w1"},
      {"a known URI with another id", "https://example.org/1", "w2"},
      {"a known URI without its id", "https://example.org/1", "-"},
      {"an anonymous link once kept", "https://example.org/7", "-"},
      {"a known encoded id, its URI changed", "https://example.org/3x", "w3caf\xc3\xa9"},
      {"a known URI, its id's encoding dropped", "https://example.org/3", "w3caf"},
      {"a new link", "https://example.org/new", "new"},
      {"an empty id", "https://example.org/1", ""},
  };
  for (const auto &c : refused) {
    const char *id = c.id == "-" ? nullptr : c.id.c_str();
    EXPECT_EQ(hyperlinks_put(hl_, c.uri.c_str(), id), 0u) << c.what;
  }
  // Many new ids (each probing the full table) are refused and leave the kept ones alone.
  for (unsigned int i = 0; i < 100000; i++) {
    std::string id = "n" + std::to_string(i);
    ASSERT_EQ(hyperlinks_put(hl_, "https://example.org/1", id.c_str()), 0u) << id;
  }
  const char *uri, *id, *internal;
  for (const Link &l : keyed_) {
    ASSERT_TRUE(hyperlinks_get(hl_, l.inner, &uri, &id, &internal)) << l.id;
    EXPECT_EQ(std::string(uri).rfind("https://example.org/", 0), 0u) << l.id;
  }
  EXPECT_FALSE(hyperlinks_get(hl_, 0, &uri, &id, &internal));
}

TEST_F(FullHyperlinks, EncodedLinksAreKeptEncodedAndFoundByWhatTheProgramSent) {
  const Link &l = keyed_[5];  // "w5", a URI ending in a backslash and a control character
  ASSERT_EQ(l.id, "w5");
  const char *uri, *id;
  ASSERT_TRUE(hyperlinks_get(hl_, l.inner, &uri, &id, nullptr));
  EXPECT_STREQ(uri, "https://example.org/5\\\\x\\001");
  EXPECT_STREQ(id, "w5");
  EXPECT_EQ(hyperlinks_put(hl_, l.uri.c_str(), "w5"), l.inner);
}

TEST_F(FullHyperlinks, AResetEmptiesItAndItKeepsNewLinksAgain) {
  const Link old = keyed_[0];
  hyperlinks_reset(hl_);
  const char *uri;
  EXPECT_FALSE(hyperlinks_get(hl_, old.inner, &uri, nullptr, nullptr));
  unsigned int again = hyperlinks_put(hl_, old.uri.c_str(), old.id.c_str());
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, old.inner);
  EXPECT_EQ(hyperlinks_put(hl_, old.uri.c_str(), old.id.c_str()), again);
  EXPECT_NE(hyperlinks_put(hl_, "https://example.org/new", "new"), 0u);
}

// A link is kept as visible encoding leaves it, and plain text is found to need none eight
// bytes at a time: a byte that needs encoding (a control, DEL, a byte with the top bit set, a
// backslash) at every place of links of every length around eight and sixteen, in the URI or in
// the id, must be kept encoded, and the same link must be found again.
TEST(Hyperlinks, LinksAreKeptAsVisibleEncodingLeavesThem) {
  auto encoded = [](const std::string &text) {
    char *out;
    utf8_stravis(&out, text.c_str(), VIS_OCTAL | VIS_CSTYLE);
    std::string kept(out);
    free(out);
    return kept;
  };
  const char bad[] = {'\x01', '\x1f', '\x7f', '\x80', '\xff', '\\'};
  struct hyperlinks *hl = hyperlinks_init();
  unsigned int made = 0;
  for (size_t length = 1; length <= 18; length++) {
    for (size_t at = 0; at <= length; at++) {
      for (char c : bad) {
        std::string plain;
        for (size_t i = 0; i < length; i++) {
          char ch = (char)(' ' + (i * 11 + length) % 95);
          plain += ch == '\\' ? 'b' : ch;
        }
        std::string text = plain;
        if (at < length)
          text[at] = c;
        for (bool in_id : {false, true}) {
          std::string uri = in_id ? "u" + std::to_string(made) : text;
          std::string id = in_id ? text : "i" + std::to_string(made);
          made++;
          unsigned int inner = hyperlinks_put(hl, uri.c_str(), id.c_str());
          ASSERT_NE(inner, 0u);
          const char *kept_uri, *kept_id;
          ASSERT_TRUE(hyperlinks_get(hl, inner, &kept_uri, &kept_id, nullptr));
          EXPECT_EQ(kept_uri, encoded(uri)) << length << " " << at << " " << (int)c;
          EXPECT_EQ(kept_id, encoded(id)) << length << " " << at << " " << (int)c;
          EXPECT_EQ(hyperlinks_put_text(hl, uri.data(), uri.size(), id.data(), id.size()), inner);
        }
      }
    }
  }
  hyperlinks_free(hl);
}

// A link is found only by its whole id and URI: one that another's begins with, or that begins
// with another's, is a link of its own.
TEST(Hyperlinks, IdsAndURIsMatchWhole) {
  struct hyperlinks *hl = hyperlinks_init();
  unsigned int first = hyperlinks_put(hl, "http://a/bc", "abc");
  ASSERT_NE(first, 0u);
  const std::pair<const char *, const char *> others[] = {
      {"http://a/bc", "ab"},
      {"http://a/bc", "abcd"},
      {"http://a/b", "abc"},
      {"http://a/bcd", "abc"},
  };
  for (const auto &[uri, id] : others) {
    unsigned int inner = hyperlinks_put(hl, uri, id);
    EXPECT_NE(inner, first) << uri << " " << id;
    EXPECT_EQ(hyperlinks_put(hl, uri, id), inner) << uri << " " << id;
  }
  EXPECT_EQ(hyperlinks_put_text(hl, "http://a/bcd", 11, "abcd", 3), first);
  hyperlinks_free(hl);
}

// Each new link's internal id is "vesk" and the next number of the process in upper-case
// hexadecimal, as terminals are sent it.
TEST(Hyperlinks, InternalIdsCountInHexadecimal) {
  struct hyperlinks *hl = hyperlinks_init();
  unsigned long long last = 0;
  for (unsigned int i = 0; i < 300; i++) {
    unsigned int inner = hyperlinks_put(hl, "http://a", ("i" + std::to_string(i)).c_str());
    const char *uri, *internal;
    ASSERT_TRUE(hyperlinks_get(hl, inner, &uri, nullptr, &internal));
    ASSERT_EQ(std::string(internal).rfind("vesk", 0), 0u) << internal;
    unsigned long long n = strtoull(internal + 4, nullptr, 16);
    char expected[32];
    snprintf(expected, sizeof expected, "vesk%llX", n);
    EXPECT_STREQ(internal, expected);
    if (i != 0)
      EXPECT_EQ(n, last + 1) << internal;
    last = n;
  }
  hyperlinks_free(hl);
}

// The cap on a URI's length applies to it encoded, as it is kept.
TEST(Hyperlinks, URIsLongerThan1024BytesEncodedAreRefused) {
  struct {
    std::string uri;
    bool kept;
  } cases[] = {
      {std::string(1024, 'a'), true},
      {std::string(1025, 'a'), false},
      {std::string(1022, 'a') + "\\", true},   // the backslash doubled: 1024
      {std::string(1023, 'a') + "\\", false},  // 1025
      {std::string(1020, 'a') + "\x01", true},  // 1024 as \001
      {std::string(1021, 'a') + "\x01", false},
  };
  for (const auto &c : cases) {
    for (const char *id : {static_cast<const char *>(nullptr), "id"}) {
      struct hyperlinks *hl = hyperlinks_init();
      EXPECT_EQ(hyperlinks_put(hl, c.uri.c_str(), id) != 0, c.kept)
          << c.uri.size() << (id != nullptr ? " with an id" : " anonymous");
      hyperlinks_free(hl);
    }
  }
}

}  // namespace
