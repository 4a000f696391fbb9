// The window's symbols as the built pictures draw them, beside GTK's own drawing of the theme's icon.
#include "Kavro/window/symbol_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Kavro/window/window_test_util.h"
#include "Kavro/window_rules/tab_symbols.h"
#include "platform/testing/needs.h"

namespace kavro::window {
namespace {

using testing::spinUntil;
using testing::TestDisplay;

// `picture` drawn symbolically in `colour` at `size` points and `scale`: its premultiplied bytes,
// size * scale pixels square.
std::vector<uint8_t> draw(GskRenderer* renderer, GdkPaintable* picture, int size, int scale, const GdkRGBA& colour) {
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gtk_snapshot_scale(snapshot, float(scale), float(scale));
  gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(picture), snapshot, size, size, &colour, 1);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  const int pixels = size * scale;
  std::vector<uint8_t> bytes(size_t(pixels) * pixels * 4, 0);
  if (!node) return bytes;
  graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(pixels), float(pixels));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
  gdk_texture_download(texture, bytes.data(), size_t(pixels) * 4);
  g_object_unref(texture);
  gsk_render_node_unref(node);
  return bytes;
}

// Every symbol the window names, at every size it shows them (the tab pills' 9 and 10, the strip's
// 12, the menus' 13 and 16, the session icon's 14, the buttons' 17, the flying folder's 24, the
// overlay's 36) and at scales 1 and 2, and the spinner's symbol at 16: a built picture, not the
// theme's scalable one, whose pixels are those GTK draws for the theme's icon in the same colour.
TEST(SymbolPictures, EverySymbolAtEverySizeTheWindowShowsIsABuiltPictureDrawnAsGtkDrawsTheThemesIcon) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
#ifndef KAVRO_SYMBOL_PICTURES
  GTEST_SKIP() << "the built pictures (rsvg-convert and glib-compile-resources at build time)";
#else
  GtkWidget* window = gtk_window_new();
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_native_get_renderer(GTK_NATIVE(window)); }));
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(window));
  const GdkRGBA colour = {0.2f, 0.4f, 0.6f, 0.8f};

  platform::ui::testing::MainLoopWatchdog::Excused drawing("the test draws every picture twice");
  std::vector<std::pair<std::string, int>> shown;
  for (const std::string& symbol : knownSymbols())
    for (int size : {9, 10, 12, 13, 14, 16, 17, 24, 36}) shown.push_back({*symbolIconName(symbol), size});
  shown.push_back({"process-working-symbolic", 16});
  for (const auto& [icon, size] : shown)
    for (int scale : {1, 2}) {
      SCOPED_TRACE(icon + " at " + std::to_string(size) + " points, scale " + std::to_string(scale));
      GdkPaintable* ours = symbolPicture(window, icon, size, scale);
      ASSERT_NE(ours, nullptr);
      EXPECT_FALSE(GTK_IS_ICON_PAINTABLE(ours)) << "the theme's icon, not the built picture";
      EXPECT_EQ(gdk_paintable_get_intrinsic_width(ours), size);
      GtkIconPaintable* theirs =
          gtk_icon_theme_lookup_icon(theme, icon.c_str(), nullptr, size, scale, GTK_TEXT_DIR_NONE, GtkIconLookupFlags(0));
      ASSERT_NE(theirs, nullptr);
      const std::vector<uint8_t> a = draw(renderer, ours, size, scale, colour);
      const std::vector<uint8_t> b = draw(renderer, GDK_PAINTABLE(theirs), size, scale, colour);
      g_object_unref(ours);
      g_object_unref(theirs);
      ASSERT_EQ(a.size(), b.size());
      int largest = 0;
      long covered = 0, total = 0;
      for (size_t i = 0; i < a.size(); ++i) {
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
        total += std::abs(int(a[i]) - int(b[i]));
        if (i % 4 == 3) covered += b[i];
      }
      // Shapes both, in the colour given; antialiased edges may differ by a step or two.
      EXPECT_GT(covered, 0) << "GTK drew nothing";
      EXPECT_LE(largest, 8) << "the pictures differ by up to " << largest << " in a byte";
      EXPECT_LE(double(total) / double(a.size()), 0.5) << "the pictures differ by " << total << " in all";
    }
  gtk_window_destroy(GTK_WINDOW(window));
#endif
}

// An image given the symbol it shows already keeps its picture (its size and drawing stay valid),
// one given another symbol or size shows the new one, and every picture of one symbol at one size
// draws the one texture read for it.
TEST(SymbolPictures, TheSameSymbolAgainKeepsThePictureAndOneTextureServesEveryImage) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
#ifndef KAVRO_SYMBOL_PICTURES
  GTEST_SKIP() << "the built pictures (rsvg-convert and glib-compile-resources at build time)";
#else
  const std::string xmark = *symbolIconName("xmark");
  const std::string folder = *symbolIconName("folder");
  GtkWidget* a = GTK_WIDGET(g_object_ref_sink(gtk_image_new()));
  GtkWidget* b = GTK_WIDGET(g_object_ref_sink(gtk_image_new()));
  setSymbolPicture(GTK_IMAGE(a), xmark, 16);
  GdkPaintable* first = gtk_image_get_paintable(GTK_IMAGE(a));
  ASSERT_NE(first, nullptr);
  setSymbolPicture(GTK_IMAGE(a), xmark, 16);
  EXPECT_EQ(gtk_image_get_paintable(GTK_IMAGE(a)), first);

  // What the picture draws: the texture of its one texture node.
  auto texture = [](GdkPaintable* picture) -> GdkTexture* {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(picture, snapshot, 16, 16);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    GskRenderNode* inner = node && gsk_render_node_get_node_type(node) == GSK_COLOR_MATRIX_NODE
                               ? gsk_color_matrix_node_get_child(node)
                               : nullptr;
    GdkTexture* drawn = inner && gsk_render_node_get_node_type(inner) == GSK_TEXTURE_NODE
                            ? gsk_texture_node_get_texture(inner)
                            : nullptr;
    if (node) gsk_render_node_unref(node);
    return drawn;
  };
  GdkTexture* read = texture(first);
  ASSERT_NE(read, nullptr);
  setSymbolPicture(GTK_IMAGE(b), xmark, 16);
  EXPECT_EQ(texture(gtk_image_get_paintable(GTK_IMAGE(b))), read);

  struct Change {
    std::string icon;
    int size;
  } changes[] = {{folder, 16}, {folder, 24}, {xmark, 16}};
  for (const Change& c : changes) {
    SCOPED_TRACE(c.icon + " at " + std::to_string(c.size));
    GdkPaintable* before = gtk_image_get_paintable(GTK_IMAGE(a));
    setSymbolPicture(GTK_IMAGE(a), c.icon, c.size);
    GdkPaintable* now = gtk_image_get_paintable(GTK_IMAGE(a));
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, before);
    EXPECT_EQ(gdk_paintable_get_intrinsic_width(now), c.size);
    EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(a)), c.size);
  }
  // The picture of the first symbol again, a new one: the texture read the first time.
  EXPECT_EQ(texture(gtk_image_get_paintable(GTK_IMAGE(a))), read);
  setSymbolPicture(GTK_IMAGE(a), std::nullopt, 16);
  EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(a)), GTK_IMAGE_EMPTY);
  setSymbolPicture(GTK_IMAGE(a), xmark, 16);
  EXPECT_NE(gtk_image_get_paintable(GTK_IMAGE(a)), nullptr);
  g_object_unref(a);
  g_object_unref(b);
#endif
}

}  // namespace
}  // namespace kavro::window
