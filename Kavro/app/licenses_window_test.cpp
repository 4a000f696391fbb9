// Help > Acknowledgements: the licence texts shown in a window of ours, over the window they
// belong to.
#include "Kavro/app/licenses_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Kavro/window/window_manager_util.h"
#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"

namespace kavro {
namespace {

using window::testing::spinUntil;
using window::testing::TestDisplay;

std::string bufferText(GtkTextBuffer* buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* shown = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string text = shown;
  g_free(shown);
  return text;
}

GtkTextBuffer* textOf(GtkWidget* w) {
  if (GTK_IS_TEXT_VIEW(w)) return gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (GtkTextBuffer* found = textOf(c)) return found;
  return nullptr;
}

// The licence files were read on the main thread as the window opened: a folder on a slow or hung
// file system held the whole application until it answered.
TEST(LicensesWindow, ReadsTheFilesOffTheMainThreadAndFillsTheWindowWhenRead) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  // A reading that does not end until the test lets it, as a hung file system's.
  struct Reading {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> on;
  };
  auto reading = std::make_shared<Reading>();
  auto thread = reading->on.get_future();
  auto read = [reading](const std::string& directory) {
    reading->on.set_value(std::this_thread::get_id());
    // Bounded, so that a reading on the main thread fails the test rather than hanging it.
    reading->released.wait_for(std::chrono::seconds(30));
    return "read " + directory + " \xff";
  };
  GtkWidget* window = licensesWindow(nullptr, "/licences", read);
  gtk_window_present(GTK_WINDOW(window));
  // A second window, closed before its text comes: the text then goes nowhere.
  auto closedEarly = std::make_shared<Reading>();
  GtkWidget* closed = licensesWindow(nullptr, "/closed", [closedEarly](const std::string&) {
    closedEarly->released.wait_for(std::chrono::seconds(30));
    return std::string("late");
  });
  gtk_window_present(GTK_WINDOW(closed));
  // The main loop turns and shows both windows while the reading is held.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_mapped(closed); }));
  ASSERT_EQ(thread.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(thread.get(), std::this_thread::get_id());
  GtkTextBuffer* buffer = textOf(window);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(bufferText(buffer), "");
  gtk_window_destroy(GTK_WINDOW(closed));
  closedEarly->release.set_value();

  reading->release.set_value();
  // What was read, made valid text, as it was shown when read on the main thread.
  ASSERT_TRUE(spinUntil([&] { return gtk_text_buffer_get_char_count(buffer) > 0; })) << "no text came";
  EXPECT_EQ(bufferText(buffer), "read /licences \xef\xbf\xbd");
  gtk_window_destroy(GTK_WINDOW(window));
}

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
  // The files are read off the main thread: the text comes a little after the window.
  ASSERT_TRUE(spinUntil([&] { return gtk_text_buffer_get_char_count(buffer) > 0; })) << "no text came";
  const std::string text = bufferText(buffer);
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
