// The compiled xterm-corvath entry against the XTGETTCAP table: a program that reads terminfo
// learns exactly what one that asks the terminal learns. The entry is read through ncurses, as
// programs read it; infocmp lists its capability names.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <curses.h>
#include <term.h>

#include "core/terminal/osc/xtgettcap.h"

namespace {

std::string hex(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// The table's value for a name: none when absent, "" for a flag.
std::optional<std::string> tableValue(std::string_view name) {
  const std::optional<std::string_view> reply = corvath::xtgettcapReply(hex(name));
  if (!reply) return std::nullopt;
  std::string_view r = *reply;
  r.remove_prefix(5 + hex(name).size());  // ESC "P1+r" and the name
  r.remove_suffix(2);                      // ESC "\"
  if (r.empty()) return std::string();
  return unhex(r.substr(1));
}

// Many table values are terminfo source text; a value given as bytes passes through unchanged.
std::string decodeSource(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '^' && i + 1 < v.size()) {
      const char n = v[++i];
      out.push_back(n == '?' ? '\x7f' : static_cast<char>(n & 0x1f));
    } else if (c == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      switch (n) {
        case 'E': case 'e': out.push_back('\x1b'); break;
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case ',': case ':': case '\\': out.push_back(n); break;
        case '0': case '1':
          if (i + 2 < v.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(v.substr(i, 3)), nullptr, 8)));
            i += 2;
          }
          break;
        default:  // not an escape: the backslash is a character of the value
          out.push_back('\\');
          out.push_back(n);
      }
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TEST(Terminfo, TheCompiledEntryHoldsExactlyTheXtgettcapTable) {
  const std::string dir = std::string(KAVRO_SHARE_DIR) + "/terminfo";
  ASSERT_EQ(setenv("TERMINFO", dir.c_str(), 1), 0);
  int err = 0;
  ASSERT_EQ(setupterm("xterm-corvath", -1, &err), OK) << err;

  FILE* p = popen(("infocmp -x -1 -q -A '" + dir + "' xterm-corvath").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string listing;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) listing.append(buf, n);
  ASSERT_EQ(pclose(p), 0);

  std::set<std::string> names;
  size_t start = listing.find('\n') + 1;  // the first line holds the entry's names
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.erase(0, 1);
    if (line.empty()) continue;
    const std::string name = line.substr(0, line.find_first_of("=#,"));
    SCOPED_TRACE(name);
    names.insert(name);
    const std::optional<std::string> expected = tableValue(name);
    ASSERT_TRUE(expected.has_value()) << "not answered by XTGETTCAP";
    const char kind = line[name.size()];
    if (kind == ',') {
      EXPECT_EQ(tigetflag(name.c_str()), 1);
      EXPECT_EQ(*expected, "");
    } else if (kind == '#') {
      EXPECT_EQ(std::to_string(tigetnum(name.c_str())), *expected);
    } else {
      const char* s = tigetstr(name.c_str());
      ASSERT_NE(s, nullptr);
      ASSERT_NE(s, reinterpret_cast<char*>(-1));
      EXPECT_EQ(std::string(s), decodeSource(*expected));
    }
  }
  // The table also answers TN (the entry's name) and Co (the termcap name of colors).
  EXPECT_EQ(names.size() + 2, corvath::xtgettcapTableSize());
  EXPECT_EQ(names.count("colors"), 1u);
  EXPECT_EQ(tableValue("TN"), "xterm-corvath");
}

}  // namespace
