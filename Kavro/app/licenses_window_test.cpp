// Help > Acknowledgements: the licence texts shown in a window of ours, over the window they
// belong to.
#include "Kavro/app/licenses_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"

namespace kavro {
namespace {

using window::testing::spinUntil;
using window::testing::TestDisplay;

TEST(LicensesWindow, ShowsEveryLicenceFileInATextViewOverItsWindow) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  char made[] = "/tmp/licenses-window-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dir = made;
  std::ofstream(dir + "/zlib1g.txt") << "zlib License\n";
  // A stray byte in one file keeps the rest readable.
  std::ofstream(dir + "/libonig5.txt") << "BSD-2-clause \xff licence\n";

  GtkWidget* parent = gtk_window_new();
  gtk_window_present(GTK_WINDOW(parent));
  GtkWidget* window = licensesWindow(GTK_WINDOW(parent), dir);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window); }));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(window)), GTK_WINDOW(parent));

  GtkWidget* view = nullptr;
  for (GtkWidget* w = gtk_window_get_child(GTK_WINDOW(window)); w && !view; w = gtk_widget_get_first_child(w))
    if (GTK_IS_TEXT_VIEW(w)) view = w;
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* shown = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  const std::string text = shown;
  g_free(shown);
  // In name order, each under its name.
  EXPECT_EQ(text.find("libonig5\n\nBSD-2-clause"), 0u) << text;
  EXPECT_NE(text.find("\nzlib1g\n\nzlib License\n"), std::string::npos) << text;

  gtk_window_destroy(GTK_WINDOW(window));
  gtk_window_destroy(GTK_WINDOW(parent));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavro
