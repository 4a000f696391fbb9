// The licence notices the build lays out beside the resources, as the installed tree ships them:
// every third-party library the programs link, load or compile in has its licence text there.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(Licenses, EveryLibraryTheProgramsUseHasItsLicenceText) {
  const std::filesystem::path dir = std::filesystem::path(KAVRO_SHARE_DIR) / "licenses";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // A Debian copyright file names the holders and the terms of what it covers.
    std::string lower = text.str();
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("copyright"), std::string::npos) << entry.path();
    EXPECT_TRUE(lower.find("licen") != std::string::npos || lower.find("permission") != std::string::npos)
        << entry.path();
  }
  // Part of a package name that every Debian release keeps for each library.
  const char* libraries[] = {"fontconfig", "freetype", "harfbuzz", "libpng", "libjpeg", "epoxy",
                             "glslang",    "spirv-cross", "onig",   "libevent", "ncurses", "hwy",
                             "curl",       "sodium",   "gtk-4",    "glib2.0", "archive", "xkbcommon", "adwaita-icon-theme"};
  for (const char* library : libraries) {
    bool found = false;
    for (const std::string& name : names) found = found || name.find(library) != std::string::npos;
    EXPECT_TRUE(found) << library << " has no licence file in " << dir;
  }
}

}  // namespace
