/*
 * Runs SavedDirectories against an in-memory settings store and a real temporary directory tree.
 * The fixture builds the tree before each of its tests, and a test then compares the live list in
 * paths with the JSON array that stored() parses back out of the store. The store's write counter
 * shows whether a refused or pointless call still touched the settings. The last test checks the
 * pure path functions and needs neither the store nor the disk.
 */
#include "Kavro/window_rules/saved_directories.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <map>

#include "Kavro/support/json.h"

namespace kavro::window {
namespace {

// Only strings are kept: numbers and booleans read as unset and their setters drop the value.
class TextDefaults : public UserDefaults {
 public:
  std::optional<double> doubleValue(const std::string&) const override { return std::nullopt; }
  std::optional<bool> boolValue(const std::string&) const override { return std::nullopt; }
  std::optional<std::string> stringValue(const std::string& key) const override {
    auto it = strings.find(key);
    return it == strings.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void setDouble(const std::string&, double) override {}
  void setBool(const std::string&, bool) override {}
  void setString(const std::string& key, const std::string& value) override {
    strings[key] = value;
    // Counts calls, not changes, so writing an equal value still shows. Tests that fill strings
    // directly leave the counter at 0.
    ++writes;
  }
  void remove(const std::string& key) override { strings.erase(key); }
  std::map<std::string, std::string> strings;
  int writes = 0;
};

class SavedDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* dir = g_dir_make_tmp("kavro-saved-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    root = dir;
    g_free(dir);
    // The third name puts a space, a quote and substitution characters into a legal directory
    // name.
    for (const char* sub : {"/a", "/b", "/a b\"$(x)#{y}"}) ASSERT_EQ(g_mkdir((root + sub).c_str(), 0700), 0);
    ASSERT_TRUE(g_file_set_contents((root + "/file").c_str(), "x", 1, nullptr));
  }
  void TearDown() override {
    // g_rmdir removes only empty directories, so the children and the file must go before root.
    for (const char* sub : {"/a", "/b", "/a b\"$(x)#{y}"}) g_rmdir((root + sub).c_str());
    g_unlink((root + "/file").c_str());
    g_rmdir(root.c_str());
  }
  std::vector<std::string> stored() const {
    std::vector<std::string> out;
    auto it = defaults.strings.find(SavedDirectories::kKey);
    // A key that was never written gives an empty list, just as a stored empty array would.
    if (it == defaults.strings.end()) return out;
    json::ParseResult p = json::parse(it->second);
    for (const json::Value& v : p.value->array) out.push_back(v.string);
    return out;
  }
  std::string root;
  TextDefaults defaults;
};

TEST_F(SavedDirectoriesTest, AddKeepsTheStandardFormInFrontOnceAndTheDirectoryCheckIsApart) {
  SavedDirectories saved(defaults);
  EXPECT_TRUE(saved.add(root + "/a"));
  // The ".." cancels "a" and the trailing slash goes, so this is stored as root + "/b", ahead of
  // the earlier entry.
  EXPECT_TRUE(saved.add(root + "/a/../b/"));
  EXPECT_EQ(saved.paths.get(), (std::vector<std::string>{root + "/b", root + "/a"}));
  EXPECT_EQ(stored(), saved.paths.get());
  EXPECT_FALSE(saved.add(root + "/./a"));  // already there: the order stays
  EXPECT_EQ(saved.paths.get(), (std::vector<std::string>{root + "/b", root + "/a"}));

  int writes = defaults.writes;
  // In turn: a relative path, a tab, a newline, the line separator U+2028, a byte that is not
  // valid UTF-8, and an empty path.
  for (std::string bad : {std::string("a"), root + "/a\tb", root + "/a\nb", root + "/\u2028", std::string("/tmp/\xff"),
                          std::string()})
    EXPECT_FALSE(saved.add(bad)) << bad;
  EXPECT_EQ(defaults.writes, writes);
  // What is no directory is found so apart from the list, off the main thread, before the add.
  for (std::string path : {root + "/file", root + "/missing", root + "/file/", std::string()})
    EXPECT_FALSE(SavedDirectories::isDirectory(path)) << path;
  for (std::string path : {root + "/a", root + "/a/../b/", std::string("/")})
    EXPECT_TRUE(SavedDirectories::isDirectory(path)) << path;

  std::string odd = root + "/a b\"$(x)#{y}";
  EXPECT_TRUE(saved.add(odd));
  EXPECT_EQ(saved.paths.get().front(), odd);
}

TEST_F(SavedDirectoriesTest, LoadDropsWhatIsNotAValidPathWithoutLookingAtTheDisk) {
  // Two of the six entries stay. The number is no string, the third repeats the first once its
  // slash is dropped, "rel/x" is relative, and the doubled backslash leaves JSON an escape that
  // decodes to a control character.
  defaults.strings[SavedDirectories::kKey] = "[\"/nowhere/x\", 7, \"/nowhere/x/\", \"rel/x\", \"/bad\\u0007\", \"/y\"]";
  SavedDirectories saved(defaults);
  EXPECT_EQ(saved.paths.get(), (std::vector<std::string>{"/nowhere/x", "/y"}));
  // Loading cleans the list in memory only; the stored text is not rewritten.
  EXPECT_EQ(defaults.writes, 0);

  defaults.strings[SavedDirectories::kKey] = "not json";
  EXPECT_TRUE(SavedDirectories(defaults).paths.get().empty());
}

TEST_F(SavedDirectoriesTest, RemoveTakesAnyWrittenFormOfTheSameDirectory) {
  SavedDirectories saved(defaults);
  ASSERT_TRUE(saved.add(root + "/a"));
  ASSERT_TRUE(saved.add(root + "/b"));
  saved.remove(root + "/./a/");
  EXPECT_EQ(saved.paths.get(), (std::vector<std::string>{root + "/b"}));
  EXPECT_EQ(stored(), saved.paths.get());
  int writes = defaults.writes;
  // The directory has already gone from the list, and a relative path matches nothing, so neither
  // call may write.
  saved.remove(root + "/a");
  saved.remove("relative");
  EXPECT_EQ(defaults.writes, writes);
}

TEST(SavedDirectoryPaths, StandardFormAndAbbreviation) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {{"/", "/"}, {"//a//b/", "/a/b"}, {"/a/./b/..", "/a"}, {"/..", "/"}, {"a/b", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(SavedDirectories::standardForm(c.in), c.out) << c.in;
  EXPECT_EQ(SavedDirectories::abbreviated("/home/u/src", "/home/u"), "~/src");
  EXPECT_EQ(SavedDirectories::abbreviated("/home/u", "/home/u"), "~");
  // The home directory must match up to a slash or the end: "/home/user2" merely begins with the
  // same letters.
  EXPECT_EQ(SavedDirectories::abbreviated("/home/user2", "/home/u"), "/home/user2");
}

}  // namespace
}  // namespace kavro::window
