// A frame's way from the core's renderer thread to the widget that shows it, with the real core in a
// GTK window on a private display. The application gives the core no wake-up callback, so the
// core's tick never runs: every frame must still reach the widget, through the main loop alone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/include/corvath.h"
#include "platform/testing/needs.h"
#include "tests/surface_text_util.h"
#include "platform/ui/surface_widget.h"
#include "platform/ui/testing/gtk_test_display.h"

namespace {

using platform::ui::testing::GtkTestDisplay;
using platform::ui::testing::spinUntil;

[[maybe_unused]] ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new GtkTestDisplay);

// How many pixels of the frame differ from its first one, which lies in the padding and so is the
// background; -1 without a frame.
long drawnPixels(GdkTexture* texture) {
  if (!texture) return -1;
  const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  gdk_texture_download(texture, reinterpret_cast<guchar*>(px.data()), size_t(w) * 4);
  long n = 0;
  for (uint32_t p : px) n += p != px[0];
  return n;
}

TEST(FramePath, FramesFromTheRendererThreadReachTheWidgetWithNoWakeupCallback) {
  KAVRO_NEEDS(GtkTestDisplay::ready, GtkTestDisplay::missing);
  static char name[] = "frame_path_test";
  static char* argv[] = {name, nullptr};
  ASSERT_EQ(corvath_init(1, argv), 0);
  corvath_config_t config = corvath_config_new();
  corvath_config_finalize(config);
  corvath_runtime_config_s runtime{};
  runtime.wakeup_cb = nullptr;
  runtime.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  // Never freed, as an application's is.
  static corvath_app_t app = corvath_app_new(&runtime, config);
  corvath_config_free(config);
  ASSERT_NE(app, nullptr);

  auto widget = std::make_unique<platform::ui::SurfaceWidget>();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  gtk_window_set_child(GTK_WINDOW(window), widget->widget());
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(spinUntil([&] { return widget->isVisible() && widget->width() > 0; }));
  widget->notifyGeometry();

  static const char* child[] = {"/bin/sh", "-c", "printf '\\033[?25l'; exec cat"};
  corvath_surface_config_s sc = corvath_surface_config_new();
  sc.platform_tag = CORVATH_PLATFORM_MACOS;
  sc.platform = static_cast<platform::gpu::Presenter*>(widget.get());
  sc.scale_factor = widget->scaleFactor();
  sc.width = widget->size().width;
  sc.height = widget->size().height;
  sc.command_argv = child;
  sc.command_argc = 3;
  // The core makes its own context current while it sets the surface up.
  gdk_gl_context_clear_current();
  corvath_surface_t surface = corvath_surface_new(app, &sc);
  ASSERT_NE(surface, nullptr);

  // The pane's program hides the cursor, so a frame of its empty screen is all background, and
  // only the echo of the typed key can draw anything else.
  ASSERT_TRUE(spinUntil([&] { return widget->shownCount() > 0; }))
      << "no frame reached the widget; frames finished: " << widget->copyStats().copies;
  ASSERT_TRUE(spinUntil([&] { return drawnPixels(widget->shownFrame()) == 0; }))
      << "the shown frame never became the empty screen; drawn pixels "
      << drawnPixels(widget->shownFrame()) << ", screen " << kavro::testing::surfaceText(surface);
  const uint64_t shown = widget->shownCount();

  corvath_surface_text(surface, "x", 1);
  std::string text;
  ASSERT_TRUE(spinUntil([&] {
    text = kavro::testing::surfaceText(surface);
    return drawnPixels(widget->shownFrame()) > 0;
  })) << "the echo's frame did not reach the widget; screen " << text << ", frames shown "
      << widget->shownCount() << " (before the key " << shown << ")";
  EXPECT_NE(text.find('x'), std::string::npos) << text;

  corvath_surface_free(surface);
  gtk_window_destroy(GTK_WINDOW(window));
  widget.reset();
}

}  // namespace
