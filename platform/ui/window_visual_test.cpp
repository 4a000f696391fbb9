// Which visual GDK gives the windows on X: without alpha where no compositing manager runs, with
// alpha where one does, and the variable that makes libX11 leave the alpha visuals out reaches
// GTK's start only. GDK reads it once, as it opens the display, so GTK starts only in the
// children of the cases. (The binary's leak checker hooks are in gl_frames_test.cpp.)
#include "platform/ui/window_visual.h"

#include <gdk/x11/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/gl_frames.h"
#include "platform/ui/testing/xvfb.h"

namespace platform::ui {
namespace {

// Stands for a compositing manager while it lives: owns the `_NET_WM_CM_S0` selection with a
// window of its own, as one does.
class FakeCompositor {
 public:
  FakeCompositor() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
    if (!atom) return;
    xcb_set_selection_owner(connection_, window, atom->atom, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr);
    owns_ = owner && owner->owner == window;
    free(owner);
    free(atom);
  }
  ~FakeCompositor() { xcb_disconnect(connection_); }
  FakeCompositor(const FakeCompositor&) = delete;
  FakeCompositor& operator=(const FakeCompositor&) = delete;
  bool owns() const { return owns_; }

 private:
  xcb_connection_t* connection_;
  bool owns_ = false;
};

// In a child with GTK started as the application starts it: the depth of a realized window's X
// window, the variable as GTK's process has it afterwards, and as a program it starts sees it.
[[noreturn]] void reportWindowDepth(const std::vector<std::pair<const char*, const char*>>& user) {
  for (const char* name : {"XLIB_SKIP_ARGB_VISUALS", "GSK_RENDERER", "GDK_DEBUG"}) g_unsetenv(name);
  for (const auto& [name, value] : user) g_setenv(name, value, TRUE);
  prepareGdkStart();
  if (!gtk_init_check()) std::_Exit(2);
  gdkStarted();
  GtkWidget* window = gtk_window_new();
  gtk_widget_realize(window);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  gdk_display_sync(gdk_display_get_default());
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
      connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(gdk_x11_surface_get_xid(surface))), nullptr);
  const int depth = geometry ? geometry->depth : -1;
  free(geometry);
  xcb_disconnect(connection);
  gchar* seen = nullptr;
  const char* argv[] = {"/bin/sh", "-c", "printf %s \"${XLIB_SKIP_ARGB_VISUALS-none}\"", nullptr};
  g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &seen, nullptr, nullptr,
               nullptr);
  const char* here = g_getenv("XLIB_SKIP_ARGB_VISUALS");
  std::fprintf(stderr, "depth %d, here %s, child %s\n", depth, here ? here : "none", seen ? seen : "?");
  std::_Exit(0);
}

TEST(WindowVisual, AlphaOnlyWhereACompositingManagerRunsAndTheVariableStaysInGtksStart) {
  KAVRO_NEEDS(testing::sharedDisplayFailure().empty(), testing::sharedDisplayFailure());
  struct Case {
    bool compositor;
    std::vector<std::pair<const char*, const char*>> user;
    int depth;
    const char* variableAfter;
  } cases[] = {
      {false, {}, 24, "none"},
      {true, {}, 32, "none"},
      // GTK's GL renderer takes the visual of its GL configuration: the same choice holds.
      {false, {{"GSK_RENDERER", "gl"}}, 24, "none"},
      {true, {{"GSK_RENDERER", "gl"}}, 32, "none"},
      // The user's own setting is theirs, and stays in the environment the children inherit.
      {true, {{"XLIB_SKIP_ARGB_VISUALS", "1"}}, 24, "1"},
      {false, {{"XLIB_SKIP_ARGB_VISUALS", "1"}}, 24, "1"},
  };
  for (const Case& c : cases) {
    std::string label = c.compositor ? "compositor " : "no compositor ";
    for (const auto& [name, value] : c.user) label += std::string(name) + "=" + value + " ";
    std::optional<FakeCompositor> compositor;
    if (c.compositor) {
      compositor.emplace();
      ASSERT_TRUE(compositor->owns()) << "the test could not own _NET_WM_CM_S0";
    }
    const std::string expected =
        "depth " + std::to_string(c.depth) + ", here " + c.variableAfter + ", child " + c.variableAfter + "\n";
    EXPECT_EXIT(reportWindowDepth(c.user), ::testing::ExitedWithCode(0), expected) << label;
  }
}

// Where GDK will not open an X display, or cannot reach it, nothing is asked and nothing is set.
TEST(WindowVisual, NothingIsSetWhereGdkOpensNoXDisplay) {
  KAVRO_NEEDS(testing::sharedDisplayFailure().empty(), testing::sharedDisplayFailure());
  const std::string runtime = std::string(g_get_tmp_dir()) + "/kavro-runtime-XXXXXX";
  std::string withSocket(runtime);
  ASSERT_TRUE(g_mkdtemp(withSocket.data()));
  ASSERT_TRUE(g_file_set_contents((withSocket + "/wayland-0").c_str(), "", 0, nullptr));
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
  } cases[] = {
      {{{"GDK_BACKEND", "wayland"}}},
      {{{"GDK_BACKEND", "wayland,x11"}}},
      {{{"GDK_BACKEND", ""}, {"WAYLAND_DISPLAY", "wayland-1"}}},
      {{{"GDK_BACKEND", "*"}, {"WAYLAND_SOCKET", "3"}}},
      // libwayland's default socket, where no WAYLAND_DISPLAY names one.
      {{{"GDK_BACKEND", ""}, {"XDG_RUNTIME_DIR", withSocket.c_str()}}},
      {{{"DISPLAY", ""}}},
      {{{"DISPLAY", ":99999"}}},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& [name, value] : c.env) label += std::string(name) + "=" + value + " ";
    EXPECT_EXIT(
        {
          g_unsetenv("XLIB_SKIP_ARGB_VISUALS");
          g_unsetenv("WAYLAND_DISPLAY");
          g_unsetenv("WAYLAND_SOCKET");
          for (const auto& [name, value] : c.env) g_setenv(name, value, TRUE);
          prepareWindowVisual();
          const char* value = g_getenv("XLIB_SKIP_ARGB_VISUALS");
          std::fprintf(stderr, "left out %d, variable %s\n", windowsLeaveOutAlpha(), value ? value : "none");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "left out 0, variable none\n")
        << label;
  }
  // The same environment with X named first does choose: the cases above differ by their backend only.
  EXPECT_EXIT(
      {
        g_unsetenv("XLIB_SKIP_ARGB_VISUALS");
        g_setenv("GDK_BACKEND", "x11,wayland", TRUE);
        g_setenv("WAYLAND_DISPLAY", "wayland-1", TRUE);
        prepareWindowVisual();
        std::fprintf(stderr, "left out %d\n", windowsLeaveOutAlpha());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "left out 1\n");
  std::error_code ignored;
  std::filesystem::remove_all(withSocket, ignored);
}

}  // namespace
}  // namespace platform::ui
