#include "core/terminal/osc/semantic_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

using A = SemanticPromptAction;

TEST(SemanticPromptParser, LettersAndOptions) {
  struct Case {
    std::string text;  // after "133;"
    std::optional<A> action;
    std::string options;
  } cases[] = {
      {"A", A::fresh_line_new_prompt, ""},
      {"A;k=s;redraw=0", A::fresh_line_new_prompt, "k=s;redraw=0"},
      {"N;", A::new_command, ""},
      {"P;k=r", A::prompt_start, "k=r"},
      {"B", A::end_prompt_start_input, ""},
      {"I", A::end_prompt_start_input_terminate_eol, ""},
      {"C;cmdline=ls", A::end_input_start_output, "cmdline=ls"},
      {"D;0", A::end_command, "0"},
      {"L", A::fresh_line, ""},
      {"L;x", std::nullopt, ""},
      {"Ax", std::nullopt, ""},
      {"Z", std::nullopt, ""},
      {"a", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  OscParser p;
  for (const auto& c : cases) {
    p.reset();
    p.nextSlice("133;" + c.text);
    OscCommand* cmd = p.end(0x07);
    ASSERT_EQ(cmd != nullptr, c.action.has_value()) << c.text;
    if (!cmd) continue;
    EXPECT_EQ(cmd->semantic_prompt.action, *c.action) << c.text;
    EXPECT_EQ(cmd->semantic_prompt.options_unvalidated, c.options) << c.text;
  }
}

TEST(SemanticPromptOptions, KindExitCodeAndFirstItemWins) {
  EXPECT_EQ(semanticPromptKind("k=i"), PromptKind::initial);
  EXPECT_EQ(semanticPromptKind("x;k=r"), PromptKind::right);
  EXPECT_EQ(semanticPromptKind("k=c;k=i"), PromptKind::continuation);
  EXPECT_EQ(semanticPromptKind("k;k=s"), PromptKind::secondary);  // an item without "=" is skipped
  EXPECT_EQ(semanticPromptKind("k=x"), std::nullopt);
  EXPECT_EQ(semanticPromptKind("k=ss"), std::nullopt);
  EXPECT_EQ(semanticPromptKind("K=i"), std::nullopt);
  EXPECT_EQ(semanticPromptKind(""), std::nullopt);

  EXPECT_EQ(semanticPromptExitCode("0"), 0);
  EXPECT_EQ(semanticPromptExitCode("-1;err=ENOENT"), -1);
  EXPECT_EQ(semanticPromptExitCode("+7"), 7);
  EXPECT_EQ(semanticPromptExitCode("2147483647"), 2147483647);
  EXPECT_EQ(semanticPromptExitCode("-2147483648"), INT32_MIN);
  EXPECT_EQ(semanticPromptExitCode("2147483648"), std::nullopt);
  EXPECT_EQ(semanticPromptExitCode("99999999999999999999999"), std::nullopt);
  EXPECT_EQ(semanticPromptExitCode(""), std::nullopt);
  EXPECT_EQ(semanticPromptExitCode("-"), std::nullopt);
  EXPECT_EQ(semanticPromptExitCode("1x"), std::nullopt);
  EXPECT_EQ(semanticPromptExitCode(";1"), std::nullopt);

  EXPECT_EQ(semanticPromptOption("a=1;err=x;err=y", "err"), "x");
  EXPECT_EQ(semanticPromptOption("a=1;err=", "err"), "");
  EXPECT_EQ(semanticPromptOption("a=1;err", "err"), std::nullopt);
}

TEST(SemanticPromptOptions, CommandLineDecoding) {
  struct Case {
    std::string options;
    std::string want;
  } cases[] = {
      {"cmdline=$'ls\\n'", "ls\n"},
      {"cmdline='a b'", "a b"},
      {"cmdline=a\\qb", ""},
      {"cmdline=a\\ b\\\"c\\$d\\'e\\\\f", "a b\"c$d'e\\f"},
      {"cmdline=\\t\\v\\r\\e", "\t\v\r\x1b"},
      {"cmdline=x\\", ""},
      {"cmdline=$'", ""},
      {"cmdline=$''", ""},
      {"cmdline='", ""},
      {"cmdline='ab", ""},
      {"cmdline=\"q\"", "\"q\""},
      {"cmdline_url=ls%20-l", "ls -l"},
      {"cmdline_url=a+b%2F%2f", "a+b//"},
      {"cmdline_url=a%2", ""},
      {"cmdline_url=a%zz", ""},
      {"cmdline_url=%41;cmdline=b", "b"},
      {"other=1", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out(c.options.size(), '?');
    const size_t n = decodeSemanticPromptCommandLine(c.options, out.data());
    EXPECT_EQ(out.substr(0, n), c.want) << c.options;
  }
}

}  // namespace
}  // namespace corvath
