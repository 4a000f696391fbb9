// Help > About Kavro: the version, an icon that exists, no text selected, over its window.
#include "Kavro/app/about_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"

namespace kavro {
namespace {

using window::testing::spinUntil;
using window::testing::TestDisplay;

void collectLabels(GtkWidget* widget, std::vector<GtkLabel*>& out) {
  if (GTK_IS_LABEL(widget)) out.push_back(GTK_LABEL(widget));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    collectLabels(child, out);
}

// The dialog showed no version, an empty square for a missing icon, its credits all selected, and a
// caret in its name.
TEST(AboutDialog, ShowsTheVersionAnExistingIconAndNoSelectedText) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  GtkWidget* parent = gtk_window_new();
  gtk_window_present(GTK_WINDOW(parent));
  GtkWidget* about = aboutDialog(GTK_WINDOW(parent));
  gtk_window_present(GTK_WINDOW(about));
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(about); }));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), GTK_WINDOW(parent));
  EXPECT_STREQ(gtk_about_dialog_get_version(GTK_ABOUT_DIALOG(about)), KAVRO_APP_VERSION);
  const char* icon = gtk_about_dialog_get_logo_icon_name(GTK_ABOUT_DIALOG(about));
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(gtk_widget_get_display(about)), icon)) << icon;

  std::vector<GtkLabel*> labels;
  auto selected = [&] {
    labels.clear();
    collectLabels(about, labels);
    std::string found;
    for (GtkLabel* label : labels) {
      int start = 0, end = 0;
      if (gtk_widget_get_mapped(GTK_WIDGET(label)) && gtk_label_get_selection_bounds(label, &start, &end))
        found += gtk_label_get_text(label);
    }
    return found;
  };
  // The toolkit selects a focused label's text as the window is shown: give that time to happen.
  const gint64 settled = g_get_monotonic_time() + 500 * 1000;
  spinUntil([&] { return g_get_monotonic_time() > settled; });
  EXPECT_EQ(selected(), "");
  // No label holds the focus, so none shows a caret; the window is named.
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(about));
  EXPECT_FALSE(focus && GTK_IS_LABEL(focus)) << gtk_label_get_text(GTK_LABEL(focus));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(about)), "About Kavro");
  bool versionShown = false;
  for (GtkLabel* label : labels)
    versionShown = versionShown || (gtk_widget_get_mapped(GTK_WIDGET(label)) &&
                                    std::string(gtk_label_get_text(label)).find(KAVRO_APP_VERSION) != std::string::npos);
  EXPECT_TRUE(versionShown);
  gtk_window_destroy(GTK_WINDOW(about));
  gtk_window_destroy(GTK_WINDOW(parent));
}

}  // namespace
}  // namespace kavro
