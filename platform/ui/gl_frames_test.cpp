// How GDK is started: without GL where the machine's GL is drawn by the processor, unless the user
// chose. GDK reads its settings once, when GTK starts, so this binary starts GTK only in the
// children of its cases, never in its own process.
#include "platform/ui/gl_frames.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/leak_checker.h"
#include "platform/testing/needs.h"
#include "platform/ui/testing/xvfb.h"

KAVRO_LEAK_CHECKER_HOOKS()

namespace platform::ui {
namespace {

// A folder standing for /dev, holding empty files named as the given device nodes.
class Devices {
 public:
  explicit Devices(const std::vector<std::string>& nodes) {
    char* made = g_dir_make_tmp("kavro-devices-XXXXXX", nullptr);
    path_ = made;
    g_free(made);
    mkdir((path_ + "/dri").c_str(), 0700);
    for (const std::string& node : nodes) g_file_set_contents((path_ + "/" + node).c_str(), "", 0, nullptr);
  }
  ~Devices() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(WindowComposition, GdkStartsWithoutGlWhereGlIsSoftwareUnlessTheUserChose) {
  KAVRO_NEEDS(testing::sharedDisplayFailure().empty(), testing::sharedDisplayFailure());
  struct Case {
    std::vector<std::string> devices;
    std::vector<std::pair<const char*, const char*>> user;
    bool gdkHasGl;
    const char* gdkDebugAfter;
  } cases[] = {
      {{}, {}, false, nullptr},
      {{"dri/card0"}, {}, false, nullptr},
      {{"dri/card0", "dri/renderD128"}, {}, true, nullptr},
      {{"nvidia0", "nvidiactl"}, {}, true, nullptr},
      {{"dri/renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, false, nullptr},
      {{"dri/renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "true"}}, false, nullptr},
      {{"dri/renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, nullptr},
      // The user's own settings are theirs, and stay in the environment the children inherit.
      {{}, {{"GDK_DEBUG", "nograbs"}}, true, "nograbs"},
      {{}, {{"GSK_RENDERER", "gl"}}, true, nullptr},
      {{}, {{"GSK_RENDERER", "cairo"}}, true, nullptr},
      {{}, {{"GDK_DEBUG", "gl-disable"}}, false, "gl-disable"},
  };
  for (const Case& c : cases) {
    Devices devices(c.devices);
    std::string label;
    for (const std::string& d : c.devices) label += d + " ";
    for (const auto& [name, value] : c.user) label += std::string(name) + "=" + value + " ";
    const std::string expected = std::string("GL ") + (c.gdkHasGl ? "1" : "0") + ", GDK_DEBUG " +
                                 (c.gdkDebugAfter ? c.gdkDebugAfter : "\\(null\\)") + "\n";
    EXPECT_EXIT(
        {
          for (const char* name : {"GDK_DEBUG", "GSK_RENDERER", "LIBGL_ALWAYS_SOFTWARE"}) g_unsetenv(name);
          for (const auto& [name, value] : c.user) g_setenv(name, value, TRUE);
          prepareGdkStart(devices.path());
          if (!gtk_init_check()) std::_Exit(2);
          gdkStarted();
          GError* error = nullptr;
          bool gl = gdk_display_prepare_gl(gdk_display_get_default(), &error);
          g_clear_error(&error);
          std::fprintf(stderr, "GL %d, GDK_DEBUG %s\n", gl, g_getenv("GDK_DEBUG"));
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), expected)
        << label;
  }
}

}  // namespace
}  // namespace platform::ui
