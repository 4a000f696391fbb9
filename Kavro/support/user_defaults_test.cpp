#include "Kavro/support/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "Kavro/support/test_util.h"

namespace kavro {
namespace {

TEST(KeyFileDefaults, ValuesSurviveAReloadAndKeepTheirTypes) {
  testing::TempDir tmp;
  std::string path = tmp / "config/kavro/defaults";
  {
    KeyFileDefaults defaults(path);
    EXPECT_FALSE(defaults.doubleValue("Kavro.TerminalFontSize"));
    defaults.setDouble("Kavro.TerminalFontSize", 15.5);
    defaults.setBool("Kavro.FastCursorRepeat", false);
    defaults.setString("KavroTerminalTabPlacement", "left side");
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  KeyFileDefaults again(path);
  EXPECT_EQ(again.doubleValue("Kavro.TerminalFontSize"), 15.5);
  EXPECT_EQ(again.boolValue("Kavro.FastCursorRepeat"), false);
  EXPECT_FALSE(again.boolValue("Kavro.TerminalFontSize"));  // a number is no Bool
  EXPECT_FALSE(again.doubleValue("Kavro.FastCursorRepeat"));
  EXPECT_EQ(again.stringValue("KavroTerminalTabPlacement"), "left side");
  again.remove("Kavro.TerminalFontSize");
  again.finishSaves();
  EXPECT_FALSE(KeyFileDefaults(path).doubleValue("Kavro.TerminalFontSize"));
}

// The saved directories were gone after a restart: their JSON text holds "\/", which the key file
// stores escaped, and the escaped form was read back.
TEST(KeyFileDefaults, TextsTheFileEscapesReadBackAsTheyWereSet) {
  testing::TempDir tmp;
  std::string path = tmp / "defaults";
  const std::vector<std::string> texts{R"(["\/tmp\/a b","C:\\x"])", "two\nlines", " leading and trailing ",
                                       "tab\there", "plain"};
  KeyFileDefaults defaults(path);
  for (size_t i = 0; i < texts.size(); ++i) defaults.setString("Key" + std::to_string(i), texts[i]);
  defaults.finishSaves();
  KeyFileDefaults again(path);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(defaults.stringValue("Key" + std::to_string(i)), texts[i]) << "the same store, text " << i;
    EXPECT_EQ(again.stringValue("Key" + std::to_string(i)), texts[i]) << "after a reload, text " << i;
  }
}

TEST(KeyFileDefaults, AnUnreadableFileStartsEmpty) {
  testing::TempDir tmp;
  testing::writeFile(tmp / "defaults", "\x01garbage[[[");
  KeyFileDefaults defaults(tmp / "defaults");
  EXPECT_FALSE(defaults.boolValue("Kavro.FastCursorRepeat"));
  defaults.setBool("Kavro.FastCursorRepeat", true);
  defaults.finishSaves();
  EXPECT_EQ(KeyFileDefaults(tmp / "defaults").boolValue("Kavro.FastCursorRepeat"), true);
}

TEST(KeyFileDefaults, AFailedSaveIsToldOnceAndALaterSaveWritesEveryValue) {
  testing::TempDir tmp;
  // A file where the folder should be.
  testing::writeFile(tmp / "config", "kept");
  KeyFileDefaults defaults(tmp / "config/kavro/defaults");
  std::vector<std::string> told;
  defaults.onSaveFailure = [&](const std::string& path, const std::string& reason) { told.push_back(path + ": " + reason); };
  defaults.setBool("Kavro.FastCursorRepeat", false);
  defaults.setString("KavroTerminalTabPlacement", "top");
  defaults.finishSaves();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind(tmp / "config/kavro/defaults: ", 0), 0u) << told[0];
  EXPECT_EQ(testing::readFile(tmp / "config"), "kept");
  ASSERT_EQ(unlink((tmp / "config").c_str()), 0);
  defaults.setDouble("Kavro.TerminalFontSize", 12);
  defaults.finishSaves();
  KeyFileDefaults again(tmp / "config/kavro/defaults");
  EXPECT_EQ(again.boolValue("Kavro.FastCursorRepeat"), false);
  EXPECT_EQ(again.stringValue("KavroTerminalTabPlacement"), "top");
  EXPECT_EQ(told.size(), 1u);
}

// Fault: every change wrote the file on the main thread, so a slow or hung file system held the
// whole application at each setting changed.
TEST(KeyFileDefaults, ChangesAreWrittenOffTheCallingThreadInTheOrderMade) {
  testing::TempDir tmp;
  const std::string path = tmp / "config/kavro/defaults";
  {
    KeyFileDefaults defaults(path);
    for (int i = 1; i <= 200; ++i) defaults.setDouble("Kavro.TerminalFontSize", i);
    defaults.setBool("Kavro.FastCursorRepeat", false);
    defaults.remove("Kavro.FastCursorRepeat");
    defaults.setString("KavroTerminalTabPlacement", "left side");
    // Not waited for: the store's end writes what is left.
  }
  KeyFileDefaults again(path);
  EXPECT_EQ(again.doubleValue("Kavro.TerminalFontSize"), 200);
  EXPECT_FALSE(again.boolValue("Kavro.FastCursorRepeat"));
  EXPECT_EQ(again.stringValue("KavroTerminalTabPlacement"), "left side");

  // The file is written by another thread than the one that changed the value: a save that fails
  // tells it there.
  testing::writeFile(tmp / "blocked", "kept");
  KeyFileDefaults failing(tmp / "blocked/defaults");
  std::thread::id toldOn;
  failing.onSaveFailure = [&](const std::string&, const std::string&) { toldOn = std::this_thread::get_id(); };
  failing.setBool("Kavro.FastCursorRepeat", true);
  failing.finishSaves();
  EXPECT_NE(toldOn, std::thread::id());
  EXPECT_NE(toldOn, std::this_thread::get_id());
}

// Fault: one bad line made the whole file unreadable, dropping every line after it unsaid.
TEST(KeyFileDefaults, ABadLineIsToldByFileAndLineAndTheLinesAfterItStillCount) {
  testing::TempDir tmp;
  const std::string path = tmp / "defaults";
  testing::writeFile(path, "# mine\n[Kavro]\nKavro.TerminalFontSize=15\nthis line is no setting\n"
                           "Kavro.FastCursorRepeat=false\n[Other\nlost=1\n[Kavro]\nKavroTerminalTabPlacement=top\n");
  KeyFileDefaults defaults(path);
  EXPECT_EQ(defaults.doubleValue("Kavro.TerminalFontSize"), 15);
  EXPECT_EQ(defaults.boolValue("Kavro.FastCursorRepeat"), false);
  EXPECT_EQ(defaults.stringValue("KavroTerminalTabPlacement"), "top");
  ASSERT_EQ(defaults.loadProblems().size(), 3u);
  EXPECT_EQ(defaults.loadProblems()[0].rfind("Line 4 of \"" + path + "\" could not be read (", 0), 0u)
      << defaults.loadProblems()[0];
  EXPECT_EQ(defaults.loadProblems()[1].rfind("Line 6 of \"" + path + "\"", 0), 0u) << defaults.loadProblems()[1];
  EXPECT_EQ(defaults.loadProblems()[2], "Line 7 of \"" + path +
                                            "\" could not be read (it comes under a [group] line that could not be "
                                            "read); it is left out, and kept in the file as a comment.");
  // Saving keeps what the user wrote, the unreadable lines as comments.
  defaults.setDouble("Kavro.TerminalFontSize", 16);
  defaults.finishSaves();
  const std::string saved = testing::readFile(path);
  EXPECT_NE(saved.find("# mine"), std::string::npos) << saved;
  EXPECT_NE(saved.find("# this line is no setting"), std::string::npos) << saved;
  EXPECT_NE(saved.find("# lost=1"), std::string::npos) << saved;
  KeyFileDefaults again(path);
  EXPECT_TRUE(again.loadProblems().empty());
  EXPECT_EQ(again.doubleValue("Kavro.TerminalFontSize"), 16);
  EXPECT_EQ(again.stringValue("KavroTerminalTabPlacement"), "top");

  // Random bytes: told in a few lines, never one per line.
  std::string noise;
  for (int i = 0; i < 2000; ++i) noise += static_cast<char>((i * 7919) % 251) + std::string("\n");
  testing::writeFile(path, noise);
  EXPECT_LE(KeyFileDefaults(path).loadProblems().size(), 6u);
  // A file at the limit, of bad lines but for one setting at its end, still gives the setting.
  std::string many = "[Kavro]\n";
  while (many.size() < KeyFileDefaults::kMaxFileBytes - 40) many += "x\n";
  testing::writeFile(path, many + "KavroTerminalTabPlacement=left\n");
  KeyFileDefaults big(path);
  EXPECT_EQ(big.stringValue("KavroTerminalTabPlacement"), "left");
  ASSERT_EQ(big.loadProblems().size(), 6u);
  EXPECT_NE(big.loadProblems().back().find(" more lines of \"" + path + "\" could not be read either."), std::string::npos)
      << big.loadProblems().back();
}

// Fault: a named pipe in the defaults file's place held the start for ever in its open.
TEST(KeyFileDefaults, WhatIsNoRegularFileIsSetAsideNamedAndTheStoreStartsEmpty) {
  testing::TempDir tmp;
  const std::string path = tmp / "defaults";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "cannot read: a named pipe, not a regular file"},
      {"a folder", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "cannot read: a folder, not a regular file"},
      {"a link that loops", [&] { ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0); },
       std::string("cannot open: ") + g_strerror(ELOOP)},
      {"a file over the limit", [&] { testing::writeFile(path, std::string(KeyFileDefaults::kMaxFileBytes + 1, '#')); },
       "file larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    KeyFileDefaults defaults(path);
    EXPECT_FALSE(defaults.stringValue("KavroTerminalTabPlacement"));
    ASSERT_EQ(defaults.loadProblems().size(), 1u);
    const std::string& told = defaults.loadProblems()[0];
    const std::string start = "The settings file \"" + path + "\" could not be used (" + c.reason + "); it was kept as \"" +
                              path + ".rejected-";
    EXPECT_EQ(told.rfind(start, 0), 0u) << told;
    struct stat st {};
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    // The store works on: a save makes a plain file in the old one's place.
    defaults.setString("KavroTerminalTabPlacement", "top");
    defaults.finishSaves();
    EXPECT_EQ(KeyFileDefaults(path).stringValue("KavroTerminalTabPlacement"), "top");
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

// Fault: a save replaced a symbolic link with a plain file, cutting the user's file off.
TEST(KeyFileDefaults, ALinkedFileIsWrittenThroughAndKeepsItsMode) {
  testing::TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "dotfiles").c_str(), 0700), 0);
  const std::string target = tmp / "dotfiles/kavro-defaults";
  testing::writeFile(target, "[Kavro]\nKavro.TerminalFontSize=14\n");
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  const std::string path = tmp / "defaults";
  ASSERT_EQ(symlink("dotfiles/kavro-defaults", path.c_str()), 0);
  KeyFileDefaults defaults(path);
  EXPECT_EQ(defaults.doubleValue("Kavro.TerminalFontSize"), 14);
  defaults.setBool("Kavro.FastCursorRepeat", true);
  defaults.finishSaves();
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_NE(testing::readFile(target).find("Kavro.FastCursorRepeat=true"), std::string::npos);
  EXPECT_EQ(KeyFileDefaults(path).doubleValue("Kavro.TerminalFontSize"), 14);

  // A link to a file not made yet: the first save makes it there.
  const std::string later = tmp / "later";
  ASSERT_EQ(symlink("dotfiles/not-yet", later.c_str()), 0);
  KeyFileDefaults fresh(later);
  EXPECT_TRUE(fresh.loadProblems().empty());
  fresh.setBool("Kavro.FastCursorRepeat", false);
  fresh.finishSaves();
  ASSERT_EQ(lstat(later.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(testing::readFile(tmp / "dotfiles/not-yet").find("Kavro.FastCursorRepeat=false"), std::string::npos);
}

}  // namespace
}  // namespace kavro
