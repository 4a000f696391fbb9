#include "core/termio/shell_integration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/support/log.h"
#include "core/termio/exec.h"

namespace corvath::termio {
namespace {

using config::Command;
using config::EnvMap;

Command shellCommand(std::string text) {
  Command c;
  c.kind = Command::Kind::shell;
  c.shell = std::move(text);
  return c;
}

Command directCommand(std::vector<std::string> argv) {
  Command c;
  c.kind = Command::Kind::direct;
  c.argv = std::move(argv);
  return c;
}

// A resources directory laid out as the build lays it out, in a fresh temporary folder.
class ShellIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setSwitches({false, false});
    char tmpl[] = "/tmp/shellint_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    r_ = root_ + "/corvath";
    std::filesystem::create_directories(r_ + "/shell-integration/bash");
    std::filesystem::create_directories(r_ + "/shell-integration/zsh");
    std::ofstream(r_ + "/shell-integration/bash/corvath.bash") << "# test\n";
    home_.set("HOME", "/home/ann");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  ShellIntegrationResult run(const Command& c, EnvMap& env,
                             std::optional<ShellKind> forced = std::nullopt) {
    return setupShellIntegration(r_, c, env, forced, home_);
  }

  std::string root_, r_;
  config::EnvironmentMap home_;
};

TEST_F(ShellIntegration, BashRewrites) {
  struct Case {
    Command command;
    std::optional<std::string> text;  // none: not integrated
    std::string inject;
    std::optional<std::string> rcfile;
  };
  const Case cases[] = {
      {shellCommand("bash -l"), "bash --posix -l", "1", std::nullopt},
      {shellCommand("bash --norc --noprofile -i"), "bash --posix -i", "1 --norc --noprofile", std::nullopt},
      {shellCommand("bash --rcfile ~/.rc"), "bash --posix", "1", "~/.rc"},
      {shellCommand("bash --init-file /x/rc -l"), "bash --posix -l", "1", "/x/rc"},
      {shellCommand("bash -- -x"), "bash --posix -- -x", "1", std::nullopt},
      {shellCommand("bash --login"), "bash --posix --login", "1", std::nullopt},
      // A direct command comes back as a shell text to be run under the login wrapper.
      {directCommand({"/usr/local/bin/bash", "-l"}), "/usr/local/bin/bash --posix -l", "1", std::nullopt},
      // Words are quoted where a shell would split or interpret them.
      {directCommand({"bash", "-l", "a b", "c;d", "it's", "$(x)"}),
       "bash --posix -l 'a b' 'c;d' 'it'\\''s' '$(x)'", "1", std::nullopt},
      {shellCommand("bash \"a b\" plain,word=1:@%+./-"), "bash --posix 'a b' plain,word=1:@%+./-", "1",
       std::nullopt},
      {shellCommand("bash -ic ls"), std::nullopt, "", std::nullopt},
      {shellCommand("bash -c ls"), std::nullopt, "", std::nullopt},
      {shellCommand("bash --posix"), std::nullopt, "", std::nullopt},
      {shellCommand("/bin/bash -l"), std::nullopt, "", std::nullopt},
      {shellCommand("Bash"), std::nullopt, "", std::nullopt},
      {shellCommand("bash5"), std::nullopt, "", std::nullopt},
      {shellCommand(""), std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.kind == Command::Kind::shell ? c.command.shell : c.command.argv[0]);
    EnvMap env;
    env.put("PATH", "/bin");
    const ShellIntegrationResult r = run(c.command, env);
    ASSERT_EQ(r.error, ShellIntegrationResult::Error::none);
    if (!c.text) {
      EXPECT_FALSE(r.shell.has_value());
      EXPECT_EQ(env.entries.size(), 1u) << "the environment is untouched";
      continue;
    }
    ASSERT_EQ(r.shell, ShellKind::bash);
    EXPECT_EQ(r.command.kind, Command::Kind::shell);
    EXPECT_EQ(r.command.shell, *c.text);
    EXPECT_EQ(*env.get("ENV"), r_ + "/shell-integration/bash/corvath.bash");
    EXPECT_EQ(*env.get("CORVATH_BASH_INJECT"), c.inject);
    EXPECT_EQ(env.get("CORVATH_BASH_RCFILE") ? std::optional<std::string>(*env.get("CORVATH_BASH_RCFILE"))
                                             : std::nullopt,
              c.rcfile);
    EXPECT_EQ(*env.get("HISTFILE"), "/home/ann/.bash_history");
    EXPECT_EQ(*env.get("CORVATH_BASH_UNEXPORT_HISTFILE"), "1");
  }
}

TEST_F(ShellIntegration, QuotedWordsComeBackAsTheSameWords) {
  // What the rebuilt text means to a real shell: each argument arrives whole and nothing runs.
  const std::vector<std::string> words = {"bash", "a b", "c;d", "it's", "$(touch x)", "`id`", "\\"};
  EnvMap env;
  const ShellIntegrationResult r = run(directCommand(words), env);
  ASSERT_EQ(r.shell, ShellKind::bash);
  const std::string text = r.command.shell.substr(std::string("bash --posix").size());
  const std::string script = root_ + "/words.sh";
  std::ofstream(script) << "for a in" << text << "; do printf '[%s]' \"$a\"; done\n";
  FILE* p = popen(("cd " + root_ + " && sh words.sh").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/x"));
  EXPECT_EQ(std::string(buf, n), "[a b][c;d][it's][$(touch x)][`id`][\\]");
}

TEST_F(ShellIntegration, BashKeepsWhatTheUserHad) {
  EnvMap env;
  env.put("ENV", "/home/ann/.shrc");
  env.put("HISTFILE", "/h");
  const ShellIntegrationResult r = run(shellCommand("bash"), env);
  ASSERT_EQ(r.shell, ShellKind::bash);
  EXPECT_EQ(*env.get("CORVATH_BASH_ENV"), "/home/ann/.shrc");
  EXPECT_EQ(*env.get("HISTFILE"), "/h");
  EXPECT_EQ(env.get("CORVATH_BASH_UNEXPORT_HISTFILE"), nullptr);
}

TEST_F(ShellIntegration, ForcedShellAndMissingScripts) {
  EnvMap env;
  // Detection refuses /bin/bash exactly; forcing integrates it.
  ShellIntegrationResult r = run(shellCommand("/bin/bash"), env, ShellKind::bash);
  EXPECT_EQ(r.shell, ShellKind::bash);
  EXPECT_EQ(r.command.shell, "/bin/bash --posix");

  std::filesystem::remove(r_ + "/shell-integration/bash/corvath.bash");
  EnvMap env2;
  env2.put("ENV", "/e");
  env2.put("A", "1");
  r = run(shellCommand("bash"), env2);
  EXPECT_FALSE(r.shell.has_value());
  EXPECT_EQ(env2.get("CORVATH_BASH_ENV"), nullptr);
  EXPECT_EQ(*env2.get("ENV"), "/e");

  // Too many flags for the inject text.
  EnvMap env3;
  r = run(shellCommand("bash --norc --norc --norc --norc --norc"), env3);
  EXPECT_EQ(r.error, ShellIntegrationResult::Error::NoSpaceLeft);
  r = setupShellIntegration("/" + std::string(1100, 'r'), shellCommand("zsh"), env3, std::nullopt, home_);
  EXPECT_EQ(r.error, ShellIntegrationResult::Error::NoSpaceLeft);
}

TEST_F(ShellIntegration, ZshMovesZdotdir) {
  EnvMap env;
  env.put("ZDOTDIR", "/home/ann/zsh");
  const ShellIntegrationResult r = run(shellCommand("zsh -l"), env);
  ASSERT_EQ(r.shell, ShellKind::zsh);
  EXPECT_EQ(r.command, shellCommand("zsh -l"));
  EXPECT_EQ(*env.get("CORVATH_ZSH_ZDOTDIR"), "/home/ann/zsh");
  EXPECT_EQ(*env.get("ZDOTDIR"), r_ + "/shell-integration/zsh");

  std::filesystem::remove_all(r_ + "/shell-integration/zsh");
  EnvMap env2;
  EXPECT_FALSE(run(shellCommand("zsh"), env2).shell.has_value());
  EXPECT_EQ(env2.get("ZDOTDIR"), nullptr);
}

TEST_F(ShellIntegration, DataDirectoryShells) {
  struct Case {
    Command command;
    std::optional<ShellKind> shell;
    std::optional<std::string> text;  // the new shell text, for nushell
  };
  const Case cases[] = {
      {directCommand({"/opt/homebrew/bin/fish", "-l"}), ShellKind::fish, std::nullopt},
      {shellCommand("elvish"), ShellKind::elvish, std::nullopt},
      {shellCommand("nu"), ShellKind::nushell, "nu --execute 'use corvath *'"},
      {shellCommand("nu -l -- a 'b"), ShellKind::nushell, "nu --execute 'use corvath *' -l -- a ''\\''b'"},
      {directCommand({"/usr/bin/nu", "-l", "x y"}), ShellKind::nushell,
       "/usr/bin/nu --execute 'use corvath *' -l 'x y'"},
      {shellCommand("nu -c x"), std::nullopt, std::nullopt},
      {shellCommand("nu --lsp"), std::nullopt, std::nullopt},
  };
  const std::string dir = r_ + "/shell-integration";
  for (const Case& c : cases) {
    EnvMap env;
    env.put("XDG_DATA_DIRS", "/a:/b");
    const ShellIntegrationResult r = run(c.command, env);
    EXPECT_EQ(r.shell, c.shell);
    // The data directory stays set even when the command line cannot be integrated.
    EXPECT_EQ(*env.get("CORVATH_SHELL_INTEGRATION_XDG_DIR"), dir);
    EXPECT_EQ(*env.get("XDG_DATA_DIRS"), dir + ":/a:/b");
    if (c.text) {
      EXPECT_EQ(r.command, shellCommand(*c.text));
    } else if (c.shell) {
      EXPECT_EQ(r.command, c.command);
    }
  }
  EnvMap empty;
  empty.put("XDG_DATA_DIRS", "");
  ASSERT_EQ(run(shellCommand("fish"), empty).shell, ShellKind::fish);
  EXPECT_EQ(*empty.get("XDG_DATA_DIRS"), dir);
}

TEST_F(ShellIntegration, ExecInitRunsTheStepInItsPlace) {
  ExecPlatform p;
  p.executable_path = [] { return std::nullopt; };
  p.passwd = [] { return config::PasswdEntry{std::nullopt, std::string("/home/ann"), std::string("ann")}; };
  p.shell_integration = [this](std::string_view r, const Command& c, EnvMap& env,
                               std::optional<ShellKind> forced) {
    return setupShellIntegration(r, c, env, forced, home_);
  };
  ExecOptions o;
  o.command = shellCommand("fish");
  o.resources_dir = r_;
  o.term = "xterm-corvath";
  Exec exec;
  ASSERT_EQ(Exec::init(std::move(o), exec, p), Exec::InitError::none);
  EXPECT_EQ(*exec.env->get("XDG_DATA_DIRS"),
            r_ + "/shell-integration:/usr/local/share:/usr/share:" + r_ + "/..");

  ExecOptions b;
  b.command = shellCommand("bash -l 'x'");
  b.resources_dir = r_;
  b.shell_integration = config::ShellIntegration::bash;
  Exec bexec;
  ASSERT_EQ(Exec::init(std::move(b), bexec, p), Exec::InitError::none);
  EXPECT_EQ(bexec.argv.back(), "exec -l bash --posix -l ''\\''x'\\'''");
}

}  // namespace
}  // namespace corvath::termio
