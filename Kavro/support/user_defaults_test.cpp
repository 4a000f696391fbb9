#include "Kavro/support/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  EXPECT_FALSE(KeyFileDefaults(path).doubleValue("Kavro.TerminalFontSize"));
}

TEST(KeyFileDefaults, AnUnreadableFileStartsEmpty) {
  testing::TempDir tmp;
  testing::writeFile(tmp / "defaults", "\x01garbage[[[");
  KeyFileDefaults defaults(tmp / "defaults");
  EXPECT_FALSE(defaults.boolValue("Kavro.FastCursorRepeat"));
  defaults.setBool("Kavro.FastCursorRepeat", true);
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
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind(tmp / "config/kavro/defaults: ", 0), 0u) << told[0];
  EXPECT_EQ(testing::readFile(tmp / "config"), "kept");
  ASSERT_EQ(unlink((tmp / "config").c_str()), 0);
  defaults.setDouble("Kavro.TerminalFontSize", 12);
  KeyFileDefaults again(tmp / "config/kavro/defaults");
  EXPECT_EQ(again.boolValue("Kavro.FastCursorRepeat"), false);
  EXPECT_EQ(again.stringValue("KavroTerminalTabPlacement"), "top");
  EXPECT_EQ(told.size(), 1u);
}

}  // namespace
}  // namespace kavro
