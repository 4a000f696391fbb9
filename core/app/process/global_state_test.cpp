#include "core/app/process/global_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/system_locale.h"

namespace corvath::app {
namespace {

TEST(ProcessSetUp, TemporaryDirectory) {
  EXPECT_EQ(tmpDir({"HOME=/h", "TMPDIR=/var/t/"}), "/var/t");
  EXPECT_EQ(tmpDir({"TMP=/x//", "OTHER=1"}), "/x");
  EXPECT_EQ(tmpDir({"TMP=/second", "TMPDIR=/first"}), "/first");
  EXPECT_EQ(tmpDir({"TMPDIR="}), "");
  EXPECT_EQ(tmpDir({"TMPDIRX=/no"}), "/tmp");
}

TEST(ProcessSetUp, CommandLineActions) {
  struct Case {
    std::vector<std::string_view> args;
    InitError error;
    std::optional<std::string> action;
  };
  const Case cases[] = {
      {{"kavro"}, InitError::none, std::nullopt},
      {{"kavro", "+ssh", "-e", "+ssh"}, InitError::MultipleActions, std::nullopt},
      {{"kavro", "-e", "+nothing"}, InitError::none, std::nullopt},
      {{"kavro", "+nothing"}, InitError::InvalidAction, std::nullopt},
      {{"kavro", "--version", "+a", "+b"}, InitError::none, "version"},
      {{"kavro", "-h", "+list-fonts"}, InitError::none, "list-fonts"},
  };
  for (const Case& c : cases) {
    const ActionCheck got = checkActions(c.args);
    EXPECT_EQ(got.error, c.error) << c.args.size();
    EXPECT_EQ(got.action, c.action);
  }
}

struct FakeLimits {
  static inline rlimit current{};
  static inline uint64_t accepts_up_to = 0;
  static inline int sets = 0;
  static int get(int, rlimit* l) {
    *l = current;
    return 0;
  }
  static int set(int, const rlimit* l) {
    ++sets;
    if (l->rlim_cur > accepts_up_to) return -1;
    current = *l;
    return 0;
  }
};

TEST(ProcessSetUp, OpenFileLimit) {
  FakeLimits::current = {256, 10240};
  FakeLimits::accepts_up_to = 1 << 30;
  std::optional<rlimit> before = raiseOpenFileLimit(FakeLimits::get, FakeLimits::set);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->rlim_cur, 256u);
  EXPECT_EQ(FakeLimits::current.rlim_cur, 10240u);

  // An infinite hard limit: the highest accepted value below 2^20.
  FakeLimits::current = {256, RLIM_INFINITY};
  FakeLimits::accepts_up_to = 500000;
  (void)raiseOpenFileLimit(FakeLimits::get, FakeLimits::set);
  EXPECT_EQ(FakeLimits::current.rlim_cur, 500000u);
  FakeLimits::accepts_up_to = 1 << 30;
  (void)raiseOpenFileLimit(FakeLimits::get, FakeLimits::set);
  EXPECT_EQ(FakeLimits::current.rlim_cur, (1u << 20) - 1);

  EXPECT_FALSE(raiseOpenFileLimit([](int, rlimit*) { return -1; }, FakeLimits::set));
}

TEST(ProcessSetUp, ResourcesDirectory) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("corvath-res-" + std::to_string(getpid()));
  fs::create_directories(root / "share/kavro/terminfo/x");
  fs::create_directories(root / "bin/deeper");
  std::ofstream(root / "share/kavro/terminfo/x/xterm-corvath") << "x";
  std::ofstream(root / "bin/deeper/Kavro") << "x";
  const std::string found = (fs::canonical(root) / "share/kavro/corvath").string();
  EXPECT_EQ(findResourcesDir(std::nullopt, (root / "bin/deeper/Kavro").string()), found);
  // An empty variable counts as unset.
  EXPECT_EQ(findResourcesDir(std::string_view(""), (root / "bin/deeper/Kavro").string()), found);
  EXPECT_EQ(findResourcesDir(std::string_view("/given"), (root / "bin/Kavro").string()), "/given");
  fs::remove(root / "share/kavro/terminfo/x/xterm-corvath");
  EXPECT_EQ(findResourcesDir(std::nullopt, (root / "bin/deeper/Kavro").string()), std::nullopt);
  fs::remove_all(root);
}

TEST(SystemLocale, ReadsTheFirstFileThatNamesLang) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("corvath-locale-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a") << "# nothing here\nLC_TIME=x\n";
  std::ofstream(dir / "b") << "export LANG=\"de_CH.UTF-8\"\nLANGUAGE='de_CH:en'\n";
  const platform::ui::SystemLocale l =
      platform::ui::systemLocaleFrom({(dir / "missing").string(), (dir / "a").string(), (dir / "b").string()});
  EXPECT_EQ(l.lang, "de_CH.UTF-8");
  EXPECT_EQ(l.language, "de_CH:en");
  EXPECT_FALSE(platform::ui::systemLocaleFrom({(dir / "a").string()}).lang);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvath::app
