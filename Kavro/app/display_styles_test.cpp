// Menus on a display without a compositing manager: no black frame of shadow around them. The
// binary's private display is opened by the environment main_menu_test.cpp registers.
#include "Kavro/app/display_styles.h"

#include <gtest/gtest.h>

#include <functional>

#include "Kavro/window/window_test_util.h"

namespace kavro {
namespace {

using window::testing::spinUntil;
using window::testing::TestDisplay;

GtkWidget* contentsOf(GtkWidget* popover) {
  for (GtkWidget* c = gtk_widget_get_first_child(popover); c; c = gtk_widget_get_next_sibling(c))
    if (std::string(gtk_widget_get_css_name(c)) == "contents") return c;
  return nullptr;
}

// How far the popover's surface reaches past its visible box: the pixels a display without
// transparency paints black.
int surfaceMargin(GtkWidget* parent) {
  GMenu* model = g_menu_new();
  g_menu_append(model, "Copy", "win.nothing");
  g_menu_append(model, "Paste", "win.nothing");
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
  g_object_unref(model);
  gtk_widget_set_parent(popover, parent);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_popover_popup(GTK_POPOVER(popover));
  int margin = -1;
  if (spinUntil([&] { return gtk_widget_get_mapped(popover) && contentsOf(popover) &&
                             gtk_widget_get_width(contentsOf(popover)) > 0; })) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover));
    graphene_rect_t box;  // the border box, which the widget's own width leaves out
    if (gtk_widget_compute_bounds(contentsOf(popover), popover, &box))
      margin = gdk_surface_get_width(surface) - int(box.size.width);
  }
  gtk_popover_popdown(GTK_POPOVER(popover));
  gtk_widget_unparent(popover);
  return margin;
}

// A shown window holding one label, which popovers are set on.
GtkWidget* anchoredWindow(GtkWidget** anchor) {
  GtkWidget* window = gtk_window_new();
  *anchor = gtk_label_new("anchor");
  gtk_window_set_child(GTK_WINDOW(window), *anchor);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

TEST(DisplayStyles, PopoversFillTheirSurfaceWhereNothingComposites) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_FALSE(gdk_display_is_composited(display)) << "Xvfb without a compositing manager";
  GtkWidget* anchor = nullptr;
  GtkWidget* window = anchoredWindow(&anchor);
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(anchor); }));

  EXPECT_GT(surfaceMargin(anchor), 0) << "the toolkit's own style leaves room for a shadow";
  installDisplayStyles(display);
  installDisplayStyles(display);
  EXPECT_EQ(surfaceMargin(anchor), 0);
  gtk_window_destroy(GTK_WINDOW(window));
}

// A menu of one item (Help) showed blank room under it: its scroll bar's slider kept the menu as
// tall as the slider's minimum length.
TEST(DisplayStyles, AMenuIsAsTallAsItsItems) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  installDisplayStyles(gdk_display_get_default());
  GtkWidget* anchor = nullptr;
  GtkWidget* window = anchoredWindow(&anchor);
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(anchor); }));
  GMenu* model = g_menu_new();
  g_menu_append(model, "Acknowledgements", "win.nothing");
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
  g_object_unref(model);
  gtk_widget_set_parent(popover, anchor);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_popover_popup(GTK_POPOVER(popover));
  GtkWidget *scroller = nullptr, *item = nullptr;
  std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
    if (GTK_IS_SCROLLED_WINDOW(w) && !scroller) scroller = w;
    if (g_strcmp0(gtk_widget_get_css_name(w), "modelbutton") == 0 && !item) item = w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) find(c);
  };
  ASSERT_TRUE(spinUntil([&] {
    scroller = item = nullptr;
    find(popover);
    return gtk_widget_get_mapped(popover) && scroller && item && gtk_widget_get_height(item) > 0;
  }));
  EXPECT_EQ(gtk_widget_get_height(scroller), gtk_widget_get_height(item));
  gtk_popover_popdown(GTK_POPOVER(popover));
  gtk_widget_unparent(popover);
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace kavro
