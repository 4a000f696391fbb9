/*
 * Exercises the process set-up at two levels. Single steps are called directly with made-up
 * inputs, while runSetUp drives initProcess from end to end and returns its result together with
 * the log text it produced. The library initialisers and the environment lookup are handed in as
 * plain functions, so a case can make one chosen step fail. The end-to-end tests share
 * process-wide state (log switches, log descriptor, globalState() and signal handlers), so
 * runSetUp puts the log settings back and each test reads globalState() right after the run it
 * checks. The locale reader is tested here too, on files written to a temporary directory.
 */
#include "core/app/process/global_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "core/config/derived.h"
#include "core/support/log.h"
#include "platform/ui/system_locale.h"

namespace corvath::app {
namespace {

TEST(ProcessSetUp, TemporaryDirectory) {
  EXPECT_EQ(tmpDir({"HOME=/h", "TMPDIR=/var/t/"}), "/var/t");
  // All trailing slashes go, not just one: "/x//" becomes "/x".
  EXPECT_EQ(tmpDir({"TMP=/x//", "OTHER=1"}), "/x");
  // TMPDIR wins over TMP by name, not by its place in the list.
  EXPECT_EQ(tmpDir({"TMP=/second", "TMPDIR=/first"}), "/first");
  // A variable that is set but empty still decides the result; "/tmp" is the answer only when no
  // variable matches.
  EXPECT_EQ(tmpDir({"TMPDIR="}), "");
  // The name has to match right up to the "=", so TMPDIRX does not count as TMPDIR.
  EXPECT_EQ(tmpDir({"TMPDIRX=/no"}), "/tmp");
}

TEST(ProcessSetUp, CommandLineActions) {
  struct Case {
    std::vector<std::string_view> args;
    InitError error;
    std::optional<std::string> action;
  };
  // An "-e" ahead of any action hides what follows it, so "+nothing" after it is no error. Once
  // "+ssh" has been found, "-e" no longer hides anything and the second "+ssh" counts as another
  // action. "--version" wins even over two "+" words, whereas "-h" gives way to the action named
  // after it.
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

// Stands in for the system's limit calls. The state is static because the functions are passed
// without an object, so it carries over from one raise to the next unless the test resets it.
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
    // A refused value leaves `current` alone, so afterwards it holds the last value accepted, not
    // the last one tried.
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
  // The answer is the limit as it was before the raise, 256, while the soft limit itself has moved
  // up to the hard limit of 10240.
  EXPECT_EQ(before->rlim_cur, 256u);
  EXPECT_EQ(FakeLimits::current.rlim_cur, 10240u);

  // An infinite hard limit: the highest accepted value below 2^20.
  FakeLimits::current = {256, RLIM_INFINITY};
  // 500000 lies below 2^20 = 1048576, so the search has to settle on exactly this value.
  FakeLimits::accepts_up_to = 500000;
  (void)raiseOpenFileLimit(FakeLimits::get, FakeLimits::set);
  EXPECT_EQ(FakeLimits::current.rlim_cur, 500000u);
  // This raise starts from the 500000 left by the one before. Nothing below 2^20 is refused now,
  // so the search ends at 1048575, the last value under its bound.
  FakeLimits::accepts_up_to = 1 << 30;
  (void)raiseOpenFileLimit(FakeLimits::get, FakeLimits::set);
  EXPECT_EQ(FakeLimits::current.rlim_cur, (1u << 20) - 1);

  // When the current limit cannot be read, there is no earlier value to give back.
  EXPECT_FALSE(raiseOpenFileLimit([](int, rlimit*) { return -1; }, FakeLimits::set));
}

TEST(ProcessSetUp, RegexLibraryResultsAreNamedAfterItsConstants) {
  // The library's own numbers: ONIGERR_MEMORY, ONIGERR_TOO_BIG_NUMBER, ONIGERR_LIBRARY_IS_NOT_INITIALIZED.
  EXPECT_EQ(config::onigErrorFromCode(-5).error, "Memory");
  // The name is the constant without its ONIGERR_ prefix, in camel case: ONIGERR_TOO_BIG_NUMBER
  // gives "TooBigNumber".
  EXPECT_EQ(config::onigErrorFromCode(-200).error, "TooBigNumber");
  EXPECT_EQ(config::onigErrorFromCode(-500).error, "LibraryIsNotInitialized");
  EXPECT_EQ(config::onigErrorFromCode(-21).error, "DefaultEncodingIsNotSet");
  // A negative code without a name of its own is still an error.
  EXPECT_EQ(config::onigErrorFromCode(-9999).error, "Unknown");
  EXPECT_TRUE(config::onigErrorFromCode(0).error.empty());
  // Results of zero and above are not errors; a positive one is passed on as the value.
  EXPECT_EQ(config::onigErrorFromCode(7).value, 7);
}

TEST(ProcessSetUp, IoContextLeavesOneProcessorToTheCaller) {
  EXPECT_EQ(prepareIoContext(8, 0).concurrency_limit, 7u);
  // With one processor the limit is 0; the subtraction must not go below that.
  EXPECT_EQ(prepareIoContext(1, 0).concurrency_limit, 0u);
  // A failed processor query leaves the limit empty, which differs from 0, and keeps the error
  // code. The stack size does not depend on the query: 16 << 20 is 16 MiB.
  const IoContext failed = prepareIoContext(-1, EINVAL);
  EXPECT_FALSE(failed.concurrency_limit);
  EXPECT_EQ(failed.processor_query_error, EINVAL);
  EXPECT_EQ(failed.stack_size, size_t{16} << 20);
}

// Runs the whole set-up with standard error sent to a file; answers its result and what it wrote.
std::pair<int, std::string> runSetUp(LibraryInits libraries, EnvironmentLookup environment = nullptr,
                                     const char* action = nullptr) {
  // mkstemp writes the final name over the X's, so this has to be a writable array.
  char path[] = "/tmp/process-setup-log-XXXXXX";
  const int fd = mkstemp(path);
  // -1 matches neither result the tests expect (0 or 1), so a missing log file cannot pass for a
  // finished run.
  if (fd < 0) return {-1, "mkstemp failed"};
  const log::Switches before = log::switches();
  // A set-up that fails before it reads "CORVATH_LOG" writes with the switches it found.
  log::setSwitches({.to_stderr = true, .to_unified = false});
  log::setStderrFd(fd);
  char name[] = "kavro";
  std::string actionArg = action ? action : "";
  char* argv[] = {name, action ? actionArg.data() : nullptr, nullptr};
  const int result = initProcess(action ? 2 : 1, argv, libraries, environment);
  // Logging leaves `fd` before it is closed below; otherwise a later line would go to a closed or
  // reused descriptor.
  log::setStderrFd(2);
  log::setSwitches(before);
  // Opened anew by path, so reading starts at the beginning and not at the offset where the writes
  // through `fd` ended.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  close(fd);
  unlink(path);
  return {result, text.str()};
}

// The set-up ignored the results of the shader compiler's and the regex library's set-up.
TEST(ProcessSetUp, AFailedLibraryInitialisationFailsTheSetUpWithItsError) {
  struct Case {
    LibraryInits libraries;
    int result;
    std::string line;
  };
  // The two initialisers report success in opposite ways: the shader compiler's answers non-zero,
  // the regex library's zero. So the first row fails on the shader compiler, the second on the
  // regex library, whose -5 is named "Memory", and the third succeeds.
  const Case cases[] = {
      {{+[] { return 0; }, +[] { return 0; }}, 1, "failed to initialize corvath error=error.GlslangInitFailed"},
      {{+[] { return 1; }, +[] { return -5; }}, 1, "failed to initialize corvath error=error.Memory"},
      {{+[] { return 1; }, +[] { return 0; }}, 0, ""},
  };
  ASSERT_EQ(setenv("CORVATH_LOG", "stderr,no-macos", 1), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto [result, text] = runSetUp(cases[i].libraries);
    // Expected after the failing rows too: a set-up that fails still leaves the io stack size
    // filled in.
    EXPECT_EQ(globalState().io.stack_size, IoContext::kStackSize);
    EXPECT_EQ(result, cases[i].result) << i;
    // An empty string is found in any text, so the row that succeeds checks instead that no
    // failure was logged.
    if (cases[i].line.empty())
      EXPECT_EQ(text.find("failed to initialize"), std::string::npos) << text;
    else
      EXPECT_NE(text.find(cases[i].line), std::string::npos) << text;
  }
  unsetenv("CORVATH_LOG");
}

// Fault: a found "+" action turned standard error off after "CORVATH_LOG" was applied, so the
// log asked for with an action never reached standard error.
TEST(ProcessSetUp, AnActionTurnsStandardErrorOffBeforeCorvathLogDecides) {
  struct Case {
    const char* log;
    const char* action;
    // Whether the version line reaches standard error. With "stderr" and "+version", the action
    // turns standard error off and the variable then turns it on again, so the line is written;
    // without the variable it stays off.
    bool written;
  } cases[] = {
      {nullptr, "+version", false},
      {"stderr", "+version", true},
      {"true", "+list-fonts", true},
      {"no-stderr", nullptr, false},
      {"stderr,no-macos", nullptr, true},
      // An unknown item leaves the defaults, whose standard error is off.
      {"stderr,bogus", "+version", false},
  };
  const LibraryInits ok{+[] { return 1; }, +[] { return 0; }};
  for (const Case& c : cases) {
    // Static because the lookup is a plain function pointer, whose lambda cannot capture. Null
    // stands for an unset variable.
    static const char* value;
    value = c.log;
    EnvironmentLookup lookup = +[](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "CORVATH_LOG" && value) return std::string(value);
      return std::nullopt;
    };
    const auto [result, text] = runSetUp(ok, lookup, c.action);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text.find("corvath version=") != std::string::npos, c.written)
        << (c.log ? c.log : "(unset)") << " " << (c.action ? c.action : "") << ": " << text;
  }
}

// An environment whose copy of one variable runs out of memory.
struct FailingCopy {
  // The variable whose lookup throws; once cleared, the lookups for both variables succeed.
  static inline std::string failing;
  static std::optional<std::string> lookup(const char* name) {
    if (failing == name) throw std::bad_alloc();
    if (std::string_view(name) == "CORVATH_LOG") return "stderr,no-macos";
    if (std::string_view(name) == "CORVATH_RESOURCES_DIR") return "/given/resources";
    return std::nullopt;
  }
};

// Copying a variable's value threw out of the set-up instead of failing it with OutOfMemory.
TEST(ProcessSetUp, AVariableThatCannotBeCopiedFailsTheSetUpWithOutOfMemory) {
  const LibraryInits working{+[] { return 1; }, +[] { return 0; }};
  // SIGIO serves as the sample for the handlers the set-up installs: its handler is noted here and
  // compared after each failed run.
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGIO, nullptr, &before), 0);
  for (const char* failing : {"CORVATH_LOG", "CORVATH_RESOURCES_DIR"}) {
    FailingCopy::failing = failing;
    const auto [result, text] = runSetUp(working, FailingCopy::lookup);
    EXPECT_EQ(result, 1) << failing;
    EXPECT_NE(text.find("failed to initialize corvath error=error.OutOfMemory"), std::string::npos) << text;
    EXPECT_FALSE(globalState().initialized) << failing;
    EXPECT_FALSE(globalState().resources_dir) << failing;
    // The set-up is undone: the signal handlers it installed are the caller's again.
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGIO, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << failing;
  }
  // The same lookup now works, which also shows that a set-up can succeed in a process where
  // earlier ones failed.
  FailingCopy::failing.clear();
  const auto [result, text] = runSetUp(working, FailingCopy::lookup);
  EXPECT_EQ(result, 0) << text;
  EXPECT_EQ(globalState().resources_dir, "/given/resources");
}

TEST(ProcessSetUp, ResourcesDirectory) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("corvath-res-" + std::to_string(getpid()));
  fs::create_directories(root / "share/kavro/terminfo/x");
  fs::create_directories(root / "bin/deeper");
  // The terminfo entry is what marks a resources tree. The directory answered is "corvath" beside
  // "terminfo", which this test never creates.
  std::ofstream(root / "share/kavro/terminfo/x/xterm-corvath") << "x";
  std::ofstream(root / "bin/deeper/Kavro") << "x";
  // Only the root is made canonical: it exists, and its path may run through symbolic links, while
  // the rest of the path does not exist.
  const std::string found = (fs::canonical(root) / "share/kavro/corvath").string();
  // The search climbs from the program's folder: bin/deeper, then bin, then the root, where the
  // share tree is found.
  EXPECT_EQ(findResourcesDir(std::nullopt, (root / "bin/deeper/Kavro").string()), found);
  // An empty variable counts as unset.
  EXPECT_EQ(findResourcesDir(std::string_view(""), (root / "bin/deeper/Kavro").string()), found);
  // A directory given by the variable is taken as it stands, although neither it nor this program
  // path was created.
  EXPECT_EQ(findResourcesDir(std::string_view("/given"), (root / "bin/Kavro").string()), "/given");
  fs::remove(root / "share/kavro/terminfo/x/xterm-corvath");
  EXPECT_EQ(findResourcesDir(std::nullopt, (root / "bin/deeper/Kavro").string()), std::nullopt);
  fs::remove_all(root);
}

TEST(SystemLocale, ReadsTheFirstFileThatNamesLang) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("corvath-locale-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // This file can be read but does not set LANG, so the search has to go on to the next one.
  std::ofstream(dir / "a") << "# nothing here\nLC_TIME=x\n";
  // One file covers the "export" prefix and both kinds of quotes, none of which may end up in the
  // values.
  std::ofstream(dir / "b") << "export LANG=\"de_CH.UTF-8\"\nLANGUAGE='de_CH:en'\n";
  const platform::ui::SystemLocale l =
      platform::ui::systemLocaleFrom({(dir / "missing").string(), (dir / "a").string(), (dir / "b").string()});
  EXPECT_EQ(l.lang, "de_CH.UTF-8");
  EXPECT_EQ(l.language, "de_CH:en");
  EXPECT_FALSE(platform::ui::systemLocaleFrom({(dir / "a").string()}).lang);
  // A named pipe or a folder in a file's place is passed over, never waited on.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  // Nothing opens the pipe for writing, so a plain blocking open of it for reading would hang the
  // test.
  EXPECT_EQ(platform::ui::systemLocaleFrom({(dir / "pipe").string(), (dir / "folder").string(), (dir / "b").string()}).lang,
            "de_CH.UTF-8");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvath::app
