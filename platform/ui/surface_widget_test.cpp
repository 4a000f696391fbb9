// The widget's frames in a real GTK window on a private display: a frame drawn in the context the
// widget makes reaches GTK as the target itself, shown the right way up with the bytes it was
// drawn with, held while GTK shows it and let go once GTK is done with it.
#include "platform/ui/surface_widget.h"

#include <epoxy/gl.h>
#include <gsk/gl/gskglrenderer.h>
#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/desktop_style.h"
#include "platform/ui/testing/gtk_test_display.h"
#include "platform/testing/leak_checker.h"
#include "platform/testing/needs.h"

KAVRO_LEAK_CHECKER_HOOKS()

namespace platform::ui {
namespace {

[[maybe_unused]] ::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new testing::GtkTestDisplay);
using testing::spinUntil;

constexpr uint32_t kWidth = 64, kHeight = 48;
// Stored bytes, red green blue alpha: the top quarter of a frame, and the rest.
constexpr std::array<uint8_t, 4> kTop = {0xff, 0x00, 0x00, 0xff}, kRest = {0x00, 0x00, 0xff, 0xff};

// A render target as the renderer makes one (sRGB storage, first row the top), filled.
struct Target {
  std::shared_ptr<gpu::PresentedSurface> surface = std::make_shared<gpu::PresentedSurface>();
  unsigned framebuffer = 0;

  void make() {
    GLuint t = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &t);
    glTextureStorage2D(t, 1, GL_SRGB8_ALPHA8, kWidth, kHeight);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, t, 0);
    surface->texture = t;
    surface->width = kWidth;
    surface->height = kHeight;
  }
  void fill() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(kRest[0] / 255.f, kRest[1] / 255.f, kRest[2] / 255.f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kWidth, kHeight / 4);  // rows 0 to 11: the top
    glClearColor(kTop[0] / 255.f, kTop[1] / 255.f, kTop[2] / 255.f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void free() {
    GLuint t = surface->texture.exchange(0);
    glDeleteTextures(1, &t);
    glDeleteFramebuffers(1, &framebuffer);
  }
};

std::array<uint8_t, 4> rgbaAt(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t x, uint32_t y) {
  const uint8_t* p = &bgra[(size_t{y} * width + x) * 4];
  return {p[2], p[1], p[0], p[3]};
}

TEST(SurfaceWidgetFrames, AFrameOfItsOwnContextIsShownAsItsTargetTheRightWayUpAndHeldWhileShown) {
  KAVRO_NEEDS(testing::GtkTestDisplay::ready, testing::GtkTestDisplay::missing);
  auto owned = std::make_unique<SurfaceWidget>();
  SurfaceWidget& widget = *owned;
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_window_set_child(GTK_WINDOW(window), widget.widget());
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(spinUntil([&] { return widget.width() == int(kWidth) && widget.height() == int(kHeight); }));
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  KAVRO_NEEDS(GSK_IS_GL_RENDERER(renderer), "GL in GTK (GTK draws without GL here)");
  std::unique_ptr<gpu::GlContext> context = widget.makeContext();
  ASSERT_NE(context, nullptr) << "GTK draws with GL but gave no GL 4.5 context";
  widget.drawsWith(*context);

  // The renderer's way: each frame goes into a target GTK does not hold, is finished on a drawing
  // thread, and is shown on the main thread.
  std::array<Target, 3> targets;
  std::thread([&] {
    gpu::ContextScope scope(*context);
    ASSERT_TRUE(scope.ok());
    for (Target& t : targets) t.make();
  }).join();
  auto heldCount = [&] {
    size_t n = 0;
    for (const Target& t : targets) n += t.surface->held();
    return n;
  };
  Target* last = nullptr;
  for (int i = 0; i < 12; ++i) {
    Target* target = nullptr;
    ASSERT_TRUE(spinUntil([&] {
      for (Target& t : targets)
        if (!t.surface->held()) target = &t;
      return target != nullptr;
    })) << "GTK never let a frame go";
    std::thread drawer([&] {
      gpu::ContextScope scope(*context);
      ASSERT_TRUE(scope.ok());
      target->fill();
      glFinish();
      widget.frameFinished(*target->surface);
    });
    drawer.join();
    // Fault guarded: a target GTK shows being drawn into by the next frames.
    EXPECT_TRUE(target->surface->held()) << "a frame handed to GTK is not held";
    widget.setContents(target->surface);
    ASSERT_TRUE(spinUntil([&] { return widget.shownCount() == uint64_t(i + 1); }));
    ASSERT_TRUE(GDK_IS_GL_TEXTURE(widget.shownFrame()));
    // Let GTK draw it, so it lets the earlier frames go.
    gtk_widget_queue_draw(window);
    const gint64 until = g_get_monotonic_time() + 20000;
    spinUntil([&] { return g_get_monotonic_time() > until; });
    last = target;
  }
  // Once GTK has drawn the last frame, only that one is held.
  EXPECT_TRUE(spinUntil([&] {
    gtk_widget_queue_draw(window);
    return heldCount() == 1;
  }));
  EXPECT_TRUE(last->surface->held());

  // What GTK draws of the widget: the frame's top at the top, the bytes as drawn.
  GdkPaintable* paintable = gtk_widget_paintable_new(widget.widget());
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, kWidth, kHeight);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  ASSERT_NE(node, nullptr);
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, kWidth, kHeight);
  GdkTexture* drawn = gsk_renderer_render_texture(renderer, node, &bounds);
  std::vector<uint8_t> bgra(size_t{kWidth} * kHeight * 4);
  gdk_texture_download(drawn, bgra.data(), kWidth * 4);
  for (auto [x, y] : {std::pair{0u, 0u}, {kWidth - 1, 0u}, {30u, kHeight / 4 - 1}})
    EXPECT_EQ(rgbaAt(bgra, kWidth, x, y), kTop) << x << "," << y;
  for (auto [x, y] : {std::pair{0u, kHeight / 4}, {30u, kHeight / 2}, {kWidth - 1, kHeight - 1}})
    EXPECT_EQ(rgbaAt(bgra, kWidth, x, y), kRest) << x << "," << y;
  g_object_unref(drawn);
  gsk_render_node_unref(node);
  g_object_unref(paintable);

  // Twelve frames, but only the views GTK held at once were ever alive.
  EXPECT_LE(widget.glTextureCount(), 4u);
  EXPECT_GE(widget.glTextureCount(), 1u);

  gtk_window_destroy(GTK_WINDOW(window));
  owned.reset();
  EXPECT_TRUE(spinUntil([&] { return heldCount() == 0; })) << "the view let go of its last frame";
  std::thread([&] {
    gpu::ContextScope scope(*context);
    for (Target& t : targets) t.free();
  }).join();
  context.reset();
}

// What GTK draws of a widget at its size, as `renderer` puts it into a buffer, blue first.
std::vector<uint8_t> drawnPixels(GskRenderer* renderer, GtkWidget* widget, int width, int height, GskRenderNode** node) {
  // Drawn by GTK first: the widget's drawing is what its window last drew of it, so a frame of the
  // window painted after the widget asked to be drawn.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  EXPECT_NE(clock, nullptr) << "the widget is not shown";
  int painted = 0;
  const gulong painting =
      clock ? g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &painted) : 0;
  gtk_widget_queue_draw(widget);
  if (clock) {
    EXPECT_TRUE(spinUntil([&] { return painted > 0; })) << "the window painted no frame";
    g_signal_handler_disconnect(clock, painting);
  }
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  g_object_unref(paintable);
  *node = gtk_snapshot_free_to_node(snapshot);
  std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4);
  if (!*node) return bgra;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
  GdkTexture* drawn = gsk_renderer_render_texture(renderer, *node, &bounds);
  gdk_texture_download(drawn, bgra.data(), size_t(width) * 4);
  g_object_unref(drawn);
  return bgra;
}

int windowSizedColours(GskRenderNode* node, const graphene_rect_t& bounds);

TEST(SurfaceWidgetFrames, WithABackdropTheWidgetPaintsAllOfItsRoomAndNoLayerUnderAnOpaqueFrame) {
  KAVRO_NEEDS(testing::GtkTestDisplay::ready, testing::GtkTestDisplay::missing);
  // A widget larger than its frames, as while a resize waits for a frame of the new size.
  constexpr int kWide = int(kWidth) + 16, kTall = int(kHeight) + 8;
  auto owned = std::make_unique<SurfaceWidget>();
  SurfaceWidget& widget = *owned;
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), kWide, kTall);
  gtk_window_set_child(GTK_WINDOW(window), widget.widget());
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(spinUntil([&] {
    return widget.width() == kWide && widget.height() == kTall && gtk_widget_get_mapped(widget.widget());
  }));
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  KAVRO_NEEDS(GSK_IS_GL_RENDERER(renderer), "GL in GTK (GTK draws without GL here)");
  std::unique_ptr<gpu::GlContext> context = widget.makeContext();
  ASSERT_NE(context, nullptr);
  widget.drawsWith(*context);
  widget.setBackground(0, 0, 0, 0);
  widget.setBackdrop(GdkRGBA{0x33 / 255.f, 0x66 / 255.f, 0x99 / 255.f, 1});
  constexpr std::array<uint8_t, 4> kBackdrop = {0x33, 0x66, 0x99, 0xff};
  const graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, float(kWide), float(kTall));

  GskRenderNode* node = nullptr;
  std::vector<uint8_t> bgra = drawnPixels(renderer, widget.widget(), kWide, kTall, &node);
  for (auto [x, y] : {std::pair{0, 0}, {kWide - 1, kTall - 1}, {kWide / 2, kTall / 2}})
    EXPECT_EQ(rgbaAt(bgra, kWide, x, y), kBackdrop) << "before any frame, " << x << "," << y;
  if (node) gsk_render_node_unref(node);

  std::array<Target, 2> targets;
  std::thread([&] {
    gpu::ContextScope scope(*context);
    for (Target& t : targets) t.make();
  }).join();
  // A frame laid over the backdrop, then one that is not: it is transparent all over.
  for (bool opaque : {true, false}) {
    SCOPED_TRACE(opaque ? "opaque frame" : "translucent frame");
    Target& target = targets[opaque ? 0 : 1];
    std::thread([&] {
      gpu::ContextScope scope(*context);
      if (opaque) {
        target.fill();
      } else {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
      }
      glFinish();
      target.surface->opaque = opaque;
      widget.frameFinished(*target.surface);
    }).join();
    const uint64_t shown = widget.shownCount();
    widget.setContents(target.surface);
    ASSERT_TRUE(spinUntil([&] { return widget.shownCount() == shown + 1; }));

    bgra = drawnPixels(renderer, widget.widget(), kWide, kTall, &node);
    ASSERT_NE(node, nullptr);
    // Right of the frame and below it, the backdrop; in it, the frame or the backdrop under it.
    for (auto [x, y] : {std::pair{int(kWidth), 0}, {kWide - 1, kTall - 1}, {0, int(kHeight)}, {int(kWidth) - 1, kTall - 1}})
      EXPECT_EQ(rgbaAt(bgra, kWide, x, y), kBackdrop) << x << "," << y;
    EXPECT_EQ(rgbaAt(bgra, kWide, 0, 0), opaque ? kTop : kBackdrop);
    EXPECT_EQ(rgbaAt(bgra, kWide, int(kWidth) - 1, int(kHeight) - 1), opaque ? kRest : kBackdrop);
    // Under an opaque frame nothing as large as the widget is blended.
    EXPECT_EQ(windowSizedColours(node, all), opaque ? 0 : 1);
    gsk_render_node_unref(node);
  }

  gtk_window_destroy(GTK_WINDOW(window));
  owned.reset();
  EXPECT_TRUE(spinUntil([&] { return !targets[0].surface->held() && !targets[1].surface->held(); }));
  std::thread([&] {
    gpu::ContextScope scope(*context);
    for (Target& t : targets) t.free();
  }).join();
  context.reset();
}

// The inset shadows of a drawing that reach past a pixel inward: the frame GTK's theme draws around
// a window of its own decorations where nothing composites is made of such shadows.
int widthyInsetShadows(GskRenderNode* node) {
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_INSET_SHADOW_NODE: return gsk_inset_shadow_node_get_spread(node) > 1 ? 1 : 0;
    case GSK_CONTAINER_NODE: {
      int n = 0;
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
        n += widthyInsetShadows(gsk_container_node_get_child(node, i));
      return n;
    }
    case GSK_TRANSFORM_NODE: return widthyInsetShadows(gsk_transform_node_get_child(node));
    case GSK_DEBUG_NODE: return widthyInsetShadows(gsk_debug_node_get_child(node));
    default: return 0;
  }
}

// The colour layers of a drawing as large as `bounds`: a window's own background.
int windowSizedColours(GskRenderNode* node, const graphene_rect_t& bounds) {
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_COLOR_NODE: {
      graphene_rect_t r;
      gsk_render_node_get_bounds(node, &r);
      return r.size.width * r.size.height >= 0.99f * bounds.size.width * bounds.size.height ? 1 : 0;
    }
    case GSK_CONTAINER_NODE: {
      int n = 0;
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
        n += windowSizedColours(gsk_container_node_get_child(node, i), bounds);
      return n;
    }
    case GSK_TRANSFORM_NODE: return windowSizedColours(gsk_transform_node_get_child(node), bounds);
    case GSK_DEBUG_NODE: return windowSizedColours(gsk_debug_node_get_child(node), bounds);
    default: return 0;
  }
}

// A window with its own decorations, as the application's are, 200 by 100; with `content`, an
// opaque child that paints all of its room, and marked so when `covered`.
GtkWidget* decoratedWindow(bool content, bool covered = false) {
  GtkWidget* window = gtk_window_new();
  GtkWidget* noTitleBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_visible(noTitleBar, FALSE);
  gtk_window_set_titlebar(GTK_WINDOW(window), noTitleBar);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  if (content) {
    GtkWidget* child = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(child, "opaque-content");
    gtk_window_set_child(GTK_WINDOW(window), child);
  }
  if (covered) setWindowCoveredByContent(GTK_WINDOW(window));
  gtk_window_present(GTK_WINDOW(window));
  spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(window) > 0; });
  return window;
}

// The window's drawing at its own size, its frame included.
GskRenderNode* drawingOf(GtkWidget* window) {
  GdkPaintable* paintable = gtk_widget_paintable_new(window);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, gdk_paintable_get_intrinsic_width(paintable),
                         gdk_paintable_get_intrinsic_height(paintable));
  g_object_unref(paintable);
  return gtk_snapshot_free_to_node(snapshot);
}

// The drawing's pixels as `renderer` puts them into a buffer, blue first.
std::vector<uint8_t> pixelsOf(GskRenderer* renderer, GskRenderNode* drawing, graphene_rect_t* bounds) {
  gsk_render_node_get_bounds(drawing, bounds);
  GdkTexture* drawn = gsk_renderer_render_texture(renderer, drawing, bounds);
  const int w = gdk_texture_get_width(drawn), h = gdk_texture_get_height(drawn);
  std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
  gdk_texture_download(drawn, bgra.data(), size_t(w) * 4);
  g_object_unref(drawn);
  return bgra;
}

// GTK settles its window renderer once a process, so each choice is made in a process of its own.
// A display under Xvfb has only a software GL driver.
[[noreturn]] void reportComposition(bool expectMemory) {
  GdkDisplay* display = gdk_display_get_default();
  prepareDrawing(display);
  GtkWidget* window = decoratedWindow(false);
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  std::unique_ptr<gpu::GlContext> gdkContext = makeGdkGlContext(display);
  GskRenderNode* drawing = drawingOf(window);
  const int shadows = drawing ? widthyInsetShadows(drawing) : -1;
  if (drawing) gsk_render_node_unref(drawing);

  // Two windows whose content paints all of its room, one of them marked so: the same pixels, and
  // where the frame is drawn flat no background as large as the marked window under its content.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, ".opaque-content { background-color: rgb(10, 200, 30); }", -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_USER);
  g_object_unref(css);
  GtkWidget* plain = decoratedWindow(true);
  GtkWidget* covered = decoratedWindow(true, true);
  GskRenderNode* plainDrawing = drawingOf(plain);
  GskRenderNode* coveredDrawing = drawingOf(covered);
  graphene_rect_t plainBounds, coveredBounds;
  const std::vector<uint8_t> plainPixels = pixelsOf(renderer, plainDrawing, &plainBounds);
  const std::vector<uint8_t> coveredPixels = pixelsOf(renderer, coveredDrawing, &coveredBounds);
  const bool samePixels = graphene_rect_equal(&plainBounds, &coveredBounds) && plainPixels == coveredPixels;
  // The content's own colour shows in the middle.
  const uint32_t width = uint32_t(coveredBounds.size.width), height = uint32_t(coveredBounds.size.height);
  const bool contentShown = rgbaAt(coveredPixels, width, width / 2, height / 2) == std::array<uint8_t, 4>{10, 200, 30, 255};
  const int backgrounds = windowSizedColours(coveredDrawing, coveredBounds);
  gsk_render_node_unref(plainDrawing);
  gsk_render_node_unref(coveredDrawing);

  bool asExpected = windowsComposeInMemory() == expectMemory &&
                    GSK_IS_CAIRO_RENDERER(renderer) == expectMemory && (gdkContext == nullptr) == expectMemory;
  std::fprintf(stderr,
               "memory %d, renderer %s, GDK context %d, GSK_RENDERER %s, flat frames %d, frame shadows %d, "
               "covered window: same pixels %d, content shown %d, window-sized backgrounds %d\n",
               windowsComposeInMemory(), G_OBJECT_TYPE_NAME(renderer), gdkContext != nullptr,
               g_getenv("GSK_RENDERER"), windowFramesDrawnFlat(), shadows > 0 ? 1 : shadows, samePixels,
               contentShown, backgrounds);
  std::_Exit(asExpected ? 0 : 1);
}

// Where the user chose GL there, GTK's GL renderer repaints the whole window for every frame: the
// frame of the window's own decorations is then drawn without window-sized shadows.
TEST(WindowComposition, OnASoftwareDriverWindowsComposeWithCairoAndFramesInMemoryUnlessTheUserChoseGl) {
  KAVRO_NEEDS(testing::GtkTestDisplay::ready, testing::GtkTestDisplay::missing);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The renderer's choice leaves the environment as it found it: the helper and the programs of
  // the panes inherit it.
  EXPECT_EXIT(
      {
        g_unsetenv("GSK_RENDERER");
        reportComposition(true);
      },
      ::testing::ExitedWithCode(0),
      "memory 1, renderer GskCairoRenderer, GDK context 0, GSK_RENDERER \\(null\\), flat frames 0, frame shadows 1, "
      "covered window: same pixels 1, content shown 1, window-sized backgrounds 1");
  EXPECT_EXIT(
      {
        g_setenv("GSK_RENDERER", "gl", TRUE);
        reportComposition(false);
      },
      ::testing::ExitedWithCode(0),
      "memory 0, renderer GskGLRenderer, GDK context 1, GSK_RENDERER gl, flat frames 1, frame shadows 0, "
      "covered window: same pixels 1, content shown 1, window-sized backgrounds 0");
  // A user who asked for cairo gets it, with the frames in memory rather than copied back by GTK.
  EXPECT_EXIT(
      {
        g_setenv("GSK_RENDERER", "cairo", TRUE);
        reportComposition(true);
      },
      ::testing::ExitedWithCode(0),
      "memory 1, renderer GskCairoRenderer, GDK context 0, GSK_RENDERER cairo, flat frames 0, frame shadows 1, "
      "covered window: same pixels 1, content shown 1, window-sized backgrounds 1");
}

// With the key trace on, a paint of the window passes the widget's drawing, then the frame leaving
// the process once GTK drew the window (its swap under GL), then the end of the paint. Reports the
// points of the first paint that drew the widget and exits 0 when they came in that order.
[[noreturn]] void tracePaint(const char* renderer) {
  g_setenv("GSK_RENDERER", renderer, TRUE);
  char* folder = g_dir_make_tmp("kavro-paint-trace-XXXXXX", nullptr);
  const std::string path = std::string(folder ? folder : "/tmp") + "/keys.trace";
  g_setenv("KAVRO_TRACE_KEYS", path.c_str(), TRUE);
  auto widget = std::make_unique<SurfaceWidget>();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_window_set_child(GTK_WINDOW(window), widget->widget());
  gtk_window_present(GTK_WINDOW(window));
  // The points after the first drawing of the widget, up to the end of that paint.
  std::vector<std::string> points;
  const bool ended = spinUntil([&] {
    points.clear();
    gchar* text = nullptr;
    if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return false;
    gchar** lines = g_strsplit(text, "\n", -1);
    g_free(text);
    bool drawn = false, done = false;
    for (gchar** at = lines; *at && !done; ++at) {
      const char* point = std::strrchr(*at, ' ');
      if (!point) continue;
      const std::string name = point + 1;
      drawn = drawn || name == "view-snapshot";
      if (drawn) points.push_back(name);
      done = drawn && name == "view-frame-painted";
    }
    g_strfreev(lines);
    return done;
  });
  std::string seen;
  for (const std::string& p : points) seen += p + " ";
  std::fprintf(stderr, "%s: %s\n", renderer, ended ? seen.c_str() : ("no paint ended, saw " + seen).c_str());
  gtk_window_destroy(GTK_WINDOW(window));
  widget.reset();
  g_remove(path.c_str());
  if (folder) g_rmdir(folder);
  g_free(folder);
  std::_Exit(ended && seen == "view-snapshot view-frame-rendered view-frame-painted " ? 0 : 1);
}

TEST(SurfaceWidgetTrace, APaintPassesTheDrawingThenTheFrameLeavingThenTheEndOfThePaint) {
  KAVRO_NEEDS(testing::GtkTestDisplay::ready, testing::GtkTestDisplay::missing);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(tracePaint("gl"), ::testing::ExitedWithCode(0),
              "gl: view-snapshot view-frame-rendered view-frame-painted \n");
  EXPECT_EXIT(tracePaint("cairo"), ::testing::ExitedWithCode(0),
              "cairo: view-snapshot view-frame-rendered view-frame-painted \n");
}

// The cairo nodes of a widget's drawing, in drawing order.
void cairoNodesOf(GskRenderNode* node, std::vector<GskRenderNode*>& out) {
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_CAIRO_NODE:
      out.push_back(node);
      break;
    case GSK_CONTAINER_NODE:
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
        cairoNodesOf(gsk_container_node_get_child(node, i), out);
      break;
    case GSK_TRANSFORM_NODE:
      cairoNodesOf(gsk_transform_node_get_child(node), out);
      break;
    case GSK_CLIP_NODE:
      cairoNodesOf(gsk_clip_node_get_child(node), out);
      break;
    default:
      break;
  }
}

// In a process whose windows compose with GTK's cairo renderer: three frames drawn in a context
// of the renderer's own reach the widget in memory; the second changes rows of its second band
// only, the third is the second again. Reports the nodes GTK got and exits 0 when each band kept
// its node exactly when its pixels were the same, and GTK drew the frames' pixels.
[[noreturn]] void showFramesInBands() {
  g_setenv("GSK_RENDERER", "cairo", TRUE);
  auto widget = std::make_unique<SurfaceWidget>();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_window_set_child(GTK_WINDOW(window), widget->widget());
  gtk_window_present(GTK_WINDOW(window));
  bool ok = spinUntil([&] { return widget->width() == int(kWidth) && widget->height() == int(kHeight); });
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  std::string why;
  std::unique_ptr<gpu::GlContext> context = gpu::GlContext::create(&why);
  if (!ok || !GSK_IS_CAIRO_RENDERER(renderer) || !context) {
    std::fprintf(stderr, "no window with the cairo renderer or no GL (%s)\n", why.c_str());
    std::_Exit(1);
  }
  widget->drawsWith(*context);
  int paints = 0;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); }),
                   &paints);
  Target target;
  constexpr std::array<uint8_t, 4> kMark = {0x00, 0xff, 0x00, 0xff};
  std::vector<std::vector<GskRenderNode*>> drawn;
  for (int frame = 0; frame < 3; ++frame) {
    std::thread([&] {
      gpu::ContextScope scope(*context);
      if (frame == 0) target.make();
      target.fill();
      if (frame > 0) {  // rows 40 to 43, in the second band
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 40, kWidth, 4);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
      }
      glFinish();
      widget->frameFinished(*target.surface);
    }).join();
    // The renderer draws no frame over one that is still on its way to the screen.
    if (!widget->presentPending()) {
      std::fprintf(stderr, "frame %d: finished but not pending\n", frame);
      ok = false;
    }
    widget->setContents(target.surface);
    ok = spinUntil([&] { return widget->shownCount() == uint64_t(frame + 1); }) && ok;
    // What the window drew last of the widget: a paint of the window's after the frame came.
    const int paintsBefore = paints;
    ok = spinUntil([&] { return paints > paintsBefore; }) && ok;
    if (widget->presentPending()) {
      std::fprintf(stderr, "frame %d: drawn by GTK but still pending\n", frame);
      ok = false;
    }
    GdkPaintable* paintable = gtk_widget_paintable_new(widget->widget());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, kWidth, kHeight);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    std::vector<GskRenderNode*> nodes;
    if (node) cairoNodesOf(node, nodes);
    for (GskRenderNode* n : nodes) gsk_render_node_ref(n);
    drawn.push_back(nodes);
    if (node) {
      graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, kWidth, kHeight);
      GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
      std::vector<uint8_t> bgra(size_t{kWidth} * kHeight * 4);
      gdk_texture_download(texture, bgra.data(), kWidth * 4);
      for (uint32_t y = 0; y < kHeight; ++y) {
        const auto expected = y < kHeight / 4 ? kTop : (frame > 0 && y >= 40 && y < 44) ? kMark : kRest;
        for (uint32_t x : {0u, kWidth / 2, kWidth - 1})
          if (rgbaAt(bgra, kWidth, x, y) != expected) {
            std::fprintf(stderr, "frame %d: pixel %u,%u is not the frame's\n", frame, x, y);
            ok = false;
          }
      }
      g_object_unref(texture);
      gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
  }
  std::fprintf(stderr, "cairo nodes %zu %zu %zu\n", drawn[0].size(), drawn[1].size(), drawn[2].size());
  ok = ok && drawn[0].size() == 2 && drawn[1].size() == 2 && drawn[2].size() == 2;
  if (ok) {
    std::fprintf(stderr, "first band kept %d %d, second band kept %d %d\n", drawn[1][0] == drawn[0][0],
                 drawn[2][0] == drawn[1][0], drawn[1][1] == drawn[0][1], drawn[2][1] == drawn[1][1]);
    ok = drawn[1][0] == drawn[0][0] && drawn[2][0] == drawn[1][0] && drawn[1][1] != drawn[0][1] &&
         drawn[2][1] == drawn[1][1];
  }
  std::_Exit(ok ? 0 : 1);
}

TEST(SurfaceWidgetFrames, WithCairoAFrameInMemoryReachesGtkInBandsAndABandThatDidNotChangeIsTheNodeGtkHad) {
  KAVRO_NEEDS(testing::GtkTestDisplay::ready, testing::GtkTestDisplay::missing);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(showFramesInBands(), ::testing::ExitedWithCode(0), "cairo nodes 2 2 2");
}

// A record of a frame drawn in memory, every pixel `fill` (blue first).
std::shared_ptr<gpu::PresentedSurface> memoryRecord(std::array<uint8_t, 4> fill, uint64_t number, uint64_t since) {
  auto r = std::make_shared<gpu::PresentedSurface>();
  r->width = kWidth, r->height = kHeight;
  for (uint32_t i = 0; i < kWidth * kHeight; ++i) r->bgra.insert(r->bgra.end(), fill.begin(), fill.end());
  r->frame_number = number;
  r->damage_since = since;
  r->damage = {{0, kHeight}};
  return r;
}

// A frame drawn in memory reaches GTK without a copy: the texture shows the record's own pixels
// and holds the record while it is shown, so that the drawer draws into it again only once GTK
// let it go.
TEST(SurfaceWidgetFrames, AFrameInMemoryIsShownFromItsRecordWhichIsHeldWhileShown) {
  KAVRO_NEEDS(testing::GtkTestDisplay::ready, testing::GtkTestDisplay::missing);
  SurfaceWidget widget;
  constexpr std::array<uint8_t, 4> kBlue = {0xff, 0x00, 0x00, 0xff}, kGreen = {0x00, 0xff, 0x00, 0xff};
  std::shared_ptr<gpu::PresentedSurface> first = memoryRecord(kBlue, 7, 0), second = memoryRecord(kGreen, 8, 7);
  std::vector<uint8_t> bgra(size_t{kWidth} * kHeight * 4);
  for (const auto& record : {first, second}) {
    widget.memoryFrameFinished(record);
    widget.setContents(record);
    GdkTexture* shown = widget.shownFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(record->held());
    gdk_texture_download(shown, bgra.data(), kWidth * 4);
    EXPECT_EQ(bgra, record->bgra);
  }
  // The first frame is no longer shown: its record is free again.
  EXPECT_FALSE(first->held());
}

// In a process whose windows compose with GTK's GL renderer: frames drawn in memory, the first
// shown as it comes, the later ones as GL textures of the widget's own upload. Four bands; each
// later frame changes the second band. Exits 0 when each frame after the first is shown as a GL
// texture that reads back as the frame, its record free at once, and only the bands that differ
// from what the texture it took held were uploaded.
[[noreturn]] void showMemoryFramesToGl() {
  g_setenv("GSK_RENDERER", "gl", TRUE);
  constexpr uint32_t kTall = 3 * kBandRows + 4;
  auto widget = std::make_unique<SurfaceWidget>();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kTall);
  gtk_window_set_child(GTK_WINDOW(window), widget->widget());
  gtk_window_present(GTK_WINDOW(window));
  bool ok = spinUntil([&] { return widget->width() == int(kWidth) && widget->height() == int(kTall); });
  if (!ok || !GSK_IS_GL_RENDERER(gtk_native_get_renderer(GTK_NATIVE(window)))) {
    std::fprintf(stderr, "no window with GTK's GL renderer\n");
    std::_Exit(1);
  }
  int paints = 0;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); }),
                   &paints);
  std::vector<uint8_t> bgra(size_t{kWidth} * kTall * 4);
  std::string uploaded;
  for (uint64_t number = 1; number <= 4; ++number) {
    auto record = std::make_shared<gpu::PresentedSurface>();
    record->width = kWidth, record->height = kTall;
    record->bgra.resize(bgra.size());
    for (size_t i = 0; i < record->bgra.size(); i += 4) {
      const uint32_t row = uint32_t(i / (size_t{kWidth} * 4));
      const bool changed = row >= 40 && row < 44;
      const uint8_t tone = uint8_t(changed ? 40 * number : 200);
      record->bgra[i] = tone, record->bgra[i + 1] = uint8_t(row), record->bgra[i + 2] = 7, record->bgra[i + 3] = 255;
    }
    record->frame_number = number;
    record->damage_since = number - 1;
    record->damage = {{number == 1 ? 0 : 40, number == 1 ? kTall : 44}};
    const uint64_t before = widget->bandsUploaded();
    widget->memoryFrameFinished(record);
    widget->setContents(record);
    const int paintsBefore = paints;
    ok = spinUntil([&] { return paints > paintsBefore; }) && ok;
    GdkTexture* shown = widget->shownFrame();
    if (!shown) {
      std::fprintf(stderr, "frame %llu: nothing shown\n", (unsigned long long)number);
      std::_Exit(1);
    }
    gdk_texture_download(shown, bgra.data(), kWidth * 4);
    const bool gl = GDK_IS_GL_TEXTURE(shown);
    if (number > 1 && (!gl || record->held() || bgra != record->bgra)) {
      std::fprintf(stderr, "frame %llu: GL %d, record held %d, same pixels %d\n", (unsigned long long)number, gl,
                   record->held(), bgra == record->bgra);
      ok = false;
    }
    if (number > 1) uploaded += std::to_string(widget->bandsUploaded() - before) + " ";
  }
  // The second frame fills the first texture, the third a second one while GTK shows the first,
  // and the fourth the first again, which lacks only the second band.
  std::fprintf(stderr, "bands uploaded %s\n", uploaded.c_str());
  std::_Exit(ok && uploaded == "4 4 1 " ? 0 : 1);
}

TEST(SurfaceWidgetFrames, WithGtksGlRendererFramesInMemoryReachGtkAsTexturesOfTheirChangedBandsUploaded) {
  KAVRO_NEEDS(testing::GtkTestDisplay::ready, testing::GtkTestDisplay::missing);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(showMemoryFramesToGl(), ::testing::ExitedWithCode(0), "bands uploaded 4 4 1 ");
}

// A stand-in for the desktop's settings portal on a private session bus: it answers the colour
// scheme it holds and announces changes as the real one does.
class FakePortal {
 public:
  explicit FakePortal(GDBusConnection* bus) : bus_(bus) {
    static const char* kXml =
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          const char* ns = nullptr;
          const char* key = nullptr;
          g_variant_get(parameters, "(&s&s)", &ns, &key);
          auto* self = static_cast<FakePortal*>(data);
          if (std::string(ns) == "org.freedesktop.appearance" && std::string(key) == "color-scheme")
            // The older portals' answer: the value inside one more variant.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(self->scheme))));
          else
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "none");
        },
        nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", info_->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
  }
  ~FakePortal() { g_dbus_node_info_unref(info_); }

  void announce(const char* ns, const char* key, uint32_t value) {
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged", g_variant_new("(ssv)", ns, key, g_variant_new_uint32(value)),
                                  nullptr);
  }

  uint32_t scheme = 0;

 private:
  GDBusConnection* bus_;
  GDBusNodeInfo* info_;
};

TEST(DesktopStyle, ThePortalsDarkSchemeTurnsPreferDarkOnAndItsOtherSchemesPutItBack) {
  KAVRO_NEEDS(testing::GtkTestDisplay::ready, testing::GtkTestDisplay::missing);
  KAVRO_NEEDS(platform::testing::onPath("dbus-daemon"), "dbus-daemon");
  GTestDBus* dbus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(dbus);
  const char* address = g_test_dbus_get_bus_address(dbus);
  auto connect = [&] {
    return g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  };
  GDBusConnection* portalBus = connect();
  GDBusConnection* appBus = connect();
  ASSERT_TRUE(portalBus && appBus);
  FakePortal portal(portalBus);
  portal.scheme = 1;

  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  std::vector<bool> seen;
  auto prefersDark = [&] {
    gboolean on = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &on, nullptr);
    return on == TRUE;
  };
  const gulong handler = g_signal_connect(
      settings, "notify::gtk-application-prefer-dark-theme",
      G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer data) {
        gboolean on = FALSE;
        g_object_get(o, "gtk-application-prefer-dark-theme", &on, nullptr);
        auto* seen = static_cast<std::vector<bool>*>(data);
        if (seen->empty() || seen->back() != bool(on)) seen->push_back(on);
      }),
      &seen);

  followDesktopColorScheme(settings, appBus);
  EXPECT_TRUE(spinUntil(prefersDark)) << "the scheme read at start";
  portal.announce("org.freedesktop.appearance", "color-scheme", 2);  // prefer light
  EXPECT_TRUE(spinUntil([&] { return !prefersDark(); }));
  // Another namespace's or key's change is not the scheme; had it been taken, the light scheme
  // that follows would add a turn of its own.
  portal.announce("org.gnome.desktop.interface", "color-scheme", 1);
  portal.announce("org.freedesktop.appearance", "contrast", 1);
  portal.announce("org.freedesktop.appearance", "color-scheme", 0);
  portal.announce("org.freedesktop.appearance", "color-scheme", 1);
  EXPECT_TRUE(spinUntil(prefersDark));
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));

  g_signal_handler_disconnect(settings, handler);
  portal.announce("org.freedesktop.appearance", "color-scheme", 0);
  EXPECT_TRUE(spinUntil([&] { return !prefersDark(); })) << "the value from before the portal's";
  g_object_unref(appBus);
  g_object_unref(portalBus);
  g_test_dbus_down(dbus);
  g_object_unref(dbus);
}

}  // namespace
}  // namespace platform::ui
