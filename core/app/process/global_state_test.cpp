#include "core/app/process/global_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/config/derived.h"
#include "core/support/log.h"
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

TEST(ProcessSetUp, RegexLibraryResultsAreNamedAfterItsConstants) {
  // The library's own numbers: ONIGERR_MEMORY, ONIGERR_TOO_BIG_NUMBER, ONIGERR_LIBRARY_IS_NOT_INITIALIZED.
  EXPECT_EQ(config::onigErrorFromCode(-5).error, "Memory");
  EXPECT_EQ(config::onigErrorFromCode(-200).error, "TooBigNumber");
  EXPECT_EQ(config::onigErrorFromCode(-500).error, "LibraryIsNotInitialized");
  EXPECT_EQ(config::onigErrorFromCode(-21).error, "DefaultEncodingIsNotSet");
  EXPECT_EQ(config::onigErrorFromCode(-9999).error, "Unknown");
  EXPECT_TRUE(config::onigErrorFromCode(0).error.empty());
  EXPECT_EQ(config::onigErrorFromCode(7).value, 7);
}

TEST(ProcessSetUp, IoContextLeavesOneProcessorToTheCaller) {
  EXPECT_EQ(prepareIoContext(8, 0).concurrency_limit, 7u);
  EXPECT_EQ(prepareIoContext(1, 0).concurrency_limit, 0u);
  const IoContext failed = prepareIoContext(-1, EINVAL);
  EXPECT_FALSE(failed.concurrency_limit);
  EXPECT_EQ(failed.processor_query_error, EINVAL);
  EXPECT_EQ(failed.stack_size, size_t{16} << 20);
}

// The set-up ignored the results of the shader compiler's and the regex library's set-up.
TEST(ProcessSetUp, AFailedLibraryInitialisationFailsTheSetUpWithItsError) {
  struct Case {
    LibraryInits libraries;
    int result;
    std::string line;
  };
  const Case cases[] = {
      {{+[] { return 0; }, +[] { return 0; }}, 1, "failed to initialize corvath error=error.GlslangInitFailed"},
      {{+[] { return 1; }, +[] { return -5; }}, 1, "failed to initialize corvath error=error.Memory"},
      {{+[] { return 1; }, +[] { return 0; }}, 0, ""},
  };
  char path[] = "/tmp/process-setup-log-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const log::Switches before = log::switches();
  ASSERT_EQ(setenv("CORVATH_LOG", "stderr,no-macos", 1), 0);
  log::setStderrFd(fd);
  std::vector<std::pair<int, std::string>> got;
  for (const Case& c : cases) {
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    char name[] = "kavro";
    char* argv[] = {name, nullptr};
    const int result = initProcess(1, argv, c.libraries);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    got.emplace_back(result, text.str());
    EXPECT_EQ(globalState().io.stack_size, IoContext::kStackSize);
  }
  log::setStderrFd(2);
  log::setSwitches(before);
  unsetenv("CORVATH_LOG");
  close(fd);
  unlink(path);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i].first, cases[i].result) << i;
    if (cases[i].line.empty())
      EXPECT_EQ(got[i].second.find("failed to initialize"), std::string::npos) << got[i].second;
    else
      EXPECT_NE(got[i].second.find(cases[i].line), std::string::npos) << got[i].second;
  }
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
