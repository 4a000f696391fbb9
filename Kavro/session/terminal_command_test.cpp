#include "Kavro/session/terminal_command.h"

#include <gtest/gtest.h>

#include "Kavro/session/session_test_util.h"

namespace kavro {
namespace {

TEST(TerminalCommand, LocalShellFallsBackThroughTheCandidates) {
  testing::TempDir tmp;
  std::string shell = tmp / "fish";
  testing::writeFile(shell, "#!/bin/sh\n", 0755);
  testing::writeFile(tmp / "plain", "", 0644);

  TerminalCommand given = TerminalCommand::local(shell, {{"TERM", "dumb"}, {"KEEP", "1"}});
  EXPECT_EQ(given.arguments, (std::vector<std::string>{shell, "-l", "-i"}));
  EXPECT_EQ(given.title, "fish");
  EXPECT_EQ(given.symbol, "terminal");
  EXPECT_EQ(given.kind, TerminalCommand::Kind::local);
  EXPECT_EQ(given.environment, (TerminalCommand::Environment{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"},
                                                             {"TERM_PROGRAM", "Kavro"}, {"SHELL", shell}, {"KEEP", "1"},
                                                             {"LANG", "C.UTF-8"}}));

  // Relative, missing and not executable candidates are skipped.
  TerminalCommand fromEnv = TerminalCommand::local(std::string("zsh"), {{"SHELL", shell}});
  EXPECT_EQ(fromEnv.arguments[0], shell);
  std::string zshOrSh = g_file_test("/bin/zsh", G_FILE_TEST_IS_EXECUTABLE) ? "/bin/zsh" : "/bin/sh";
  EXPECT_EQ(TerminalCommand::local(tmp / "plain", {{"SHELL", "zsh"}}).arguments[0], zshOrSh);
  EXPECT_EQ(TerminalCommand::local(std::nullopt, {}).environment.at("SHELL"), zshOrSh);
}

// The shell gets a UTF-8 locale only when it was given none at all.
TEST(TerminalCommand, ALocalShellWithoutALocaleGetsUtf8) {
  const struct {
    TerminalCommand::Environment given;
    std::optional<std::string> lang;
  } cases[] = {
      {{}, "C.UTF-8"},
      {{{"LANG", ""}}, "C.UTF-8"},
      {{{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8"},
      {{{"LC_ALL", "C"}}, std::nullopt},
      {{{"LC_CTYPE", "fr_FR.UTF-8"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const TerminalCommand::Environment env = TerminalCommand::local(std::nullopt, c.given).environment;
    const auto lang = env.find("LANG");
    EXPECT_EQ(lang == env.end() ? std::nullopt : std::optional<std::string>(lang->second), c.lang)
        << (c.given.empty() ? "none" : c.given.begin()->first);
  }
}

TEST(TerminalCommand, SshDestinationsAcceptedAndRefused) {
  for (const char* ok : {"host", "my-alias_2", "first.last@example.com", "192.168.1.10", "[::1]", "fe80::1%eth0",
                         "[fe80::1%en0]", "u@[2001:db8::1]"}) {
    std::optional<TerminalCommand> c = TerminalCommand::ssh(ok, {{"X", "1"}});
    ASSERT_TRUE(c) << ok;
    EXPECT_EQ(c->title, ok);
    EXPECT_EQ(c->symbol, "cloud");
    EXPECT_EQ(c->kind, TerminalCommand::Kind::ssh);
    EXPECT_EQ(c->arguments, (std::vector<std::string>{"/usr/bin/ssh", "-t", "--", ok}));
    EXPECT_EQ(c->environment, (TerminalCommand::Environment{{"X", "1"}, {"TERM", "xterm-256color"},
                                                            {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "Kavro"}}));
  }
  const std::string refused[] = {"", "-oProxyCommand=x", "-u@host", "user@-host", "@host", "user@", "a@b@c",
                                 "my host", "a\tb", "[hostname]", "[::1", "::1]", "fe80::1%", "fe80::1%-x",
                                 "h\xC3\xA9st", std::string(1025, 'a'), "a\xE2\x80\x8B" "b", "gg::1",
                                 "u!@host", std::string("a\0b", 3)};
  for (const std::string& bad : refused) EXPECT_FALSE(TerminalCommand::ssh(bad, {})) << bad;
  EXPECT_TRUE(TerminalCommand::ssh(std::string(1024, 'a'), {}));
}

}  // namespace
}  // namespace kavro
