// Help > Acknowledgements: the licence texts shown in a window of ours, over the window they
// belong to.
#include "Kavro/app/licenses_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Kavro/window/window_manager_util.h"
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
  std::vector<std::string> labels;
  std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
    if (GTK_IS_TEXT_VIEW(w) && !view) view = w;
    if (GTK_IS_LABEL(w)) labels.push_back(gtk_label_get_text(GTK_LABEL(w)));
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) find(c);
  };
  find(window);
  ASSERT_NE(view, nullptr);
  // A heading says what the texts are.
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0], kLicensesHeading);
  EXPECT_EQ(labels[1], kLicensesIntroduction);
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

// Escape did not close the window: only the window manager's close button did.
TEST(LicensesWindow, EscapeClosesIt) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  KAVRO_NEEDS(window::testing::hasXdotool(), "xdotool (not found on PATH)");
  // On a display of its own, whose keyboard no window of an earlier test had.
  if (window::testing::inChildProcessWith({}) != window::testing::Child::here) return;
  // A window manager gives the window the keyboard, as a desktop does.
  window::testing::TestWindowManager manager;
  KAVRO_NEEDS(manager.start(), manager.failure);
  char made[] = "/tmp/licenses-window-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dir = made;
  std::ofstream(dir + "/zlib1g.txt") << "zlib License\n";
  GtkWidget* window = licensesWindow(nullptr, dir);
  gtk_window_set_title(GTK_WINDOW(window), "kavro-licenses-escape");
  GWeakRef shown;
  g_weak_ref_init(&shown, window);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window); }));
  ASSERT_TRUE(spinUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)); }));
  ASSERT_TRUE(window::testing::xdotool({"key", "Escape"}));
  EXPECT_TRUE(spinUntil([&] {
    GObject* still = static_cast<GObject*>(g_weak_ref_get(&shown));
    if (still) g_object_unref(still);
    return still == nullptr;
  }));
  g_weak_ref_clear(&shown);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavro
