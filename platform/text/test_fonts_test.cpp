// The test suite's fonts are the project's own: every test runs under a fontconfig file (set by
// CTest) that lists only the font packages the project installs, so a font that happens to be on
// the machine cannot change which face a test gets.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// The font files of the packages the project installs, by their real paths.
std::set<std::string> packageFontFiles() {
  std::set<std::string> files;
  for (const char* package : {"fonts-dejavu-core", "fonts-dejavu-extra", "fonts-noto-color-emoji", "fonts-noto-cjk"}) {
    FILE* p = popen((std::string("dpkg-query -L ") + package + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) continue;
    char line[PATH_MAX];
    while (fgets(line, sizeof line, p)) {
      std::string path = line;
      if (!path.empty() && path.back() == '\n') path.pop_back();
      char real[PATH_MAX];
      if (realpath(path.c_str(), real)) files.insert(real);
    }
    pclose(p);
  }
  return files;
}

TEST(TestFonts, FontconfigSeesOnlyTheProjectsFontPackages) {
  ASSERT_NE(getenv("FONTCONFIG_FILE"), nullptr) << "the tests run without the project's fontconfig file";
  const std::set<std::string> allowed = packageFontFiles();
  ASSERT_FALSE(allowed.empty()) << "the project's font packages are not installed";

  FcPattern* all = FcPatternCreate();
  FcObjectSet* what = FcObjectSetBuild(FC_FILE, FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, all, what);
  ASSERT_NE(fonts, nullptr);
  std::set<std::string> families;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    ASSERT_EQ(FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file), FcResultMatch);
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
      families.insert(reinterpret_cast<const char*>(family));
    char real[PATH_MAX];
    ASSERT_NE(realpath(reinterpret_cast<const char*>(file), real), nullptr) << file;
    EXPECT_TRUE(allowed.count(real)) << real << " (" << (family ? reinterpret_cast<const char*>(family) : "?")
                                     << ") is not a font of the project's packages";
  }
  FcFontSetDestroy(fonts);
  FcObjectSetDestroy(what);
  FcPatternDestroy(all);
  for (const char* family : {"DejaVu Sans Mono", "Noto Color Emoji", "Noto Sans CJK JP"})
    EXPECT_TRUE(families.count(family)) << family;
}

}  // namespace
