/*
 * Runs whole strings through the iterator until it reports the end, then compares the collected
 * words with the expected list.
 */
#include "core/support/command_line_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvath {
namespace {

std::vector<std::string> words(std::string_view in) {
  // The smallest size the iterator allows, filled with 'x' so that a missing terminator is
  // noticed.
  std::string buffer(in.size() + 1, 'x');
  CommandLineIterator it{in, 0, buffer.data()};
  std::vector<std::string> out;
  while (auto w = it.next()) {
    // Every word is NUL-terminated in the buffer.
    EXPECT_EQ(w->data()[w->size()], '\0');
    out.emplace_back(*w);
  }
  // Asking again after the end must still report the end.
  EXPECT_FALSE(it.next().has_value());
  return out;
}

TEST(CommandLineIterator, SplitsWordsWithQuoteAndBackslashRules) {
  struct Case {
    std::string_view in;
    std::vector<std::string> want;
  };
  // The case with an embedded NUL passes its length explicitly; a view built from the bare literal
  // would stop at the NUL and test nothing.
  const Case cases[] = {
      {"/bin/bash --norc -i", {"/bin/bash", "--norc", "-i"}},
      {"a \"\" b", {"a", "", "b"}},
      {R"(a\\"b")", {R"(a\b)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\b)", {R"(a\\b)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {"'a b'", {"'a", "b'"}},
      {"bash \"--rcfile x\ty\" -l", {"bash", "--rcfile x\ty", "-l"}},
      {"\"unterminated  rest\tof it", {"unterminated  rest\tof it"}},
      {"  \t lead and trail \r\n", {"lead", "and", "trail"}},
      {" \t\r\n ", {}},
      {"", {}},
      {"trailing\\", {"trailing\\"}},
      {std::string_view("one\0two", 7), {"one"}},
  };
  for (const Case& c : cases) EXPECT_EQ(words(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace corvath
