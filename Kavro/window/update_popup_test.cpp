/*
 * Drives a real popup on an X display and checks button order, keys, closing, links, centring and
 * resizing. The content from twoButtons writes the title of a pressed button to pressed_ and
 * counts close callbacks in closes_, so the tests read those two to learn what ran. Keys are
 * emitted straight on the popup's controller and need no focused window, while sizes and positions
 * are read only after the window has been laid out.
 */
#include "Kavro/window/update_popup.h"

#include <gtest/gtest.h>

#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"
#include "platform/testing/leak_checker.h"

// Last: Xlib's macros must not meet the test framework's names.
#include <gdk/x11/gdkx.h>

KAVRO_LEAK_CHECKER_HOOKS()

namespace kavro {
namespace {

using kavro::window::testing::spinUntil;
using kavro::window::testing::TestDisplay;

// Walks the row from left to right as it stands on screen, the reverse of the order in the
// content.
std::vector<std::string> rowTitles(UpdatePopup& popup) {
  std::vector<std::string> titles;
  for (GtkWidget* w = gtk_widget_get_first_child(popup.buttonRow()); w; w = gtk_widget_get_next_sibling(w))
    titles.push_back(gtk_button_get_label(GTK_BUTTON(w)));
  return titles;
}

class UpdatePopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the popup is made, since GTK cannot create a window without a display.
    KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
    popup_ = std::make_unique<UpdatePopup>();
  }
  UpdatePopupContent twoButtons(const std::string& main, const std::string& other) {
    UpdatePopupContent c;
    c.title = "Kavro 2.0 is ready to install";
    c.message = "Install and Relaunch keeps your tabs, running commands, and SSH connections.";
    // The titles are captured by value because the actions outlive this call's arguments.
    c.buttons = {{main, [this, main] { pressed_.push_back(main); }}, {other, [this, other] { pressed_.push_back(other); }}};
    c.returnButton = 0;
    c.escapeButton = 1;
    c.close = [this] { ++closes_; };
    return c;
  }
  void key(guint keyval) {
    GtkEventController* controller = popup_->keyController();
    ASSERT_TRUE(controller);
    // The signal returns a boolean, so emitting it by name needs a place for the result, though it
    // is not read.
    gboolean handled = FALSE;
    g_signal_emit_by_name(controller, "key-pressed", keyval, 0u, static_cast<GdkModifierType>(0), &handled);
  }

  std::unique_ptr<UpdatePopup> popup_;
  std::vector<std::string> pressed_;
  int closes_ = 0;
};

TEST_F(UpdatePopupTest, MainButtonStandsRightmostAndTakesReturnWhileEscapePressesTheOther) {
  popup_->show(twoButtons("Install and Relaunch", "Later"));
  popup_->makeKeyAndOrderFront();
  EXPECT_EQ(rowTitles(*popup_), (std::vector<std::string>{"Later", "Install and Relaunch"}));
  key(GDK_KEY_Return);
  EXPECT_EQ(pressed_, std::vector<std::string>{"Install and Relaunch"});
  EXPECT_FALSE(popup_->isVisible());  // the action showed nothing new
  EXPECT_EQ(closes_, 0);             // and `close` was dropped, not run
  popup_->show(twoButtons("Install and Relaunch", "Later"));
  popup_->orderFront();
  key(GDK_KEY_Escape);
  EXPECT_EQ(pressed_.back(), "Later");

  // With one button and an Escape index of 1, Escape presses nothing and the last entry stays
  // "Later"; Return then presses index 0.
  UpdatePopupContent single;
  single.title = "Update Error";
  single.buttons = {{"OK", [this] { pressed_.push_back("OK"); }}};
  single.returnButton = 0;
  single.escapeButton = 1;  // names no button
  popup_->show(single);
  key(GDK_KEY_Escape);
  EXPECT_EQ(pressed_.back(), "Later");
  key(GDK_KEY_Return);
  EXPECT_EQ(pressed_.back(), "OK");
}

TEST_F(UpdatePopupTest, ButtonShowingNewContentKeepsTheWindowAndCloseRunsOnce) {
  UpdatePopupContent first = twoButtons("Install Update", "Later");
  // Calling show from inside the click raises the popup's generation from 1 to 2, which tells
  // buttonClicked to leave the window and the new close callback alone.
  first.buttons[0].action = [this] {
    UpdatePopupContent next;
    next.title = "Downloading Kavro 2.0";
    next.progress = UpdatePopupProgress::indeterminate();
    next.close = [this] { ++closes_; };
    popup_->show(next);
  };
  popup_->show(first);
  popup_->makeKeyAndOrderFront();
  popup_->buttonClicked(0);
  EXPECT_TRUE(popup_->isVisible());
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(popup_->titleField())), "Downloading Kavro 2.0");
  EXPECT_TRUE(rowTitles(*popup_).empty());
  EXPECT_TRUE(gtk_widget_get_visible(popup_->progressBar()));
  // The first request runs the new content's callback and empties it; the second finds none. A
  // count of 2 would mean a repeat, or that the replaced content's callback ran too.
  gtk_window_close(popup_->window());
  gtk_window_close(popup_->window());
  EXPECT_EQ(closes_, 1);
  EXPECT_FALSE(popup_->isVisible());
}

// Where the popup's window stands on the screen, as the X server has it.
std::pair<int, int> screenPosition(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int x = 0, y = 0;
  Window child;
  // Translating the window's own corner (0, 0) to root coordinates gives its place on the screen,
  // even inside a window manager's frame.
  XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y};
}

TEST_F(UpdatePopupTest, CentringPlacesTheWindowInTheMiddleOfTheScreen) {
  popup_->show(twoButtons("Install and Relaunch", "Later"));
  // Done before the window is presented, so this covers moving one that is not mapped yet.
  popup_->center();
  popup_->makeKeyAndOrderFront();
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_width(GTK_WIDGET(popup_->window())) > 0; }));
  // The expected place follows from the actual width: 460 wide belongs at (1280 - 460) / 2 = 410,
  // and 402 to 418 passes.
  int width = gtk_widget_get_width(GTK_WIDGET(popup_->window()));
  // The test display is 1280 wide; a client's border may shift it by a few pixels.
  EXPECT_TRUE(spinUntil([&] { return std::abs(screenPosition(popup_->window()).first - (1280 - width) / 2) <= 8; }))
      << screenPosition(popup_->window()).first << " for a window " << width << " wide";
}

TEST_F(UpdatePopupTest, OnlyWebLinksWithAHostAreShown) {
  // The ftp and file links fail by their scheme, the last one by its empty host.
  struct Case {
    const char* url;
    bool shown;
  } cases[] = {{"https://example.org/notes", true}, {"http://example.org/notes", true}, {"ftp://example.org/n", false},
               {"file:///etc/passwd", false},        {"https:///notes", false}};
  // One popup serves all the cases, accepted links first, so the first rejected one must also hide
  // a button that was showing.
  for (const Case& c : cases) {
    UpdatePopupContent content;
    content.title = "A new version of Kavro is available";
    content.whatsNewURL = c.url;
    popup_->show(content);
    EXPECT_EQ(gtk_widget_get_visible(popup_->whatsNewButton()), c.shown) << c.url;
  }
}

TEST_F(UpdatePopupTest, EmptyMessageHidesItsLineAndTheWindowShrinks) {
  popup_->show(twoButtons("Install and Relaunch", "Later"));
  popup_->makeKeyAndOrderFront();
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_height(GTK_WIDGET(popup_->window())) > 0; }));
  // The second content differs only in its empty message, so a lower height comes from that line
  // alone.
  int tall = gtk_widget_get_height(GTK_WIDGET(popup_->window()));
  auto corner = screenPosition(popup_->window());
  UpdatePopupContent c = twoButtons("Install and Relaunch", "Later");
  c.message.clear();
  popup_->show(c);
  EXPECT_FALSE(gtk_widget_get_visible(popup_->messageField()));
  EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_height(GTK_WIDGET(popup_->window())) < tall; }));
  EXPECT_EQ(screenPosition(popup_->window()), corner);

  // The checks on the shrinking window are over; images are written only when the variable is set.
  if (const char* png = g_getenv("KAVRO_UPDATE_POPUP_PNG")) {
    // For looking at: the ready, update-found and downloading contents as PNG files.
    auto save = [&](const std::string& path) {
      for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
      spinUntil([&] { return gtk_widget_get_width(GTK_WIDGET(popup_->window())) > 0; });
      GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(popup_->window()));
      GskRenderNode* node = nullptr;
      int w = 0, h = 0;
      // The paintable has nothing to draw until the window has drawn a frame of its new content.
      spinUntil([&] {
        w = gdk_paintable_get_intrinsic_width(paintable);
        h = gdk_paintable_get_intrinsic_height(paintable);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, w, h);
        // An empty snapshot gives a null node, so the loop stops at the first real one and leaves
        // a single node to release.
        node = gtk_snapshot_free_to_node(snapshot);
        return node != nullptr;
      });
      ASSERT_TRUE(node);
      GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(popup_->window()));
      graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
      GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
      EXPECT_TRUE(gdk_texture_save_to_png(texture, path.c_str())) << path;
      g_object_unref(texture);
      gsk_render_node_unref(node);
      g_object_unref(paintable);
    };
    popup_->show(twoButtons("Install and Relaunch", "Later"));
    save(png);
    UpdatePopupContent found = twoButtons("Install Update", "Later");
    found.title = "A new version of Kavro is available";
    found.message = "Kavro 2.0 is available. You have 1.0.";
    found.whatsNewURL = "https://example.org/notes";
    popup_->show(found);
    save(std::string(png) + ".found.png");
    UpdatePopupContent downloading;
    downloading.title = "Downloading Kavro 2.0";
    downloading.buttons = {{"Cancel", [] {}}};
    downloading.escapeButton = 0;
    popup_->show(downloading);
    // show left the message and the bar hidden. This reveals both without refitting, so fitWindow
    // has to follow.
    popup_->setProgress(UpdatePopupProgress::value(0.4), "4.2 MB of 10.5 MB");
    popup_->fitWindow();
    save(std::string(png) + ".downloading.png");
  }
}

}  // namespace
}  // namespace kavro

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kavro::window::testing::TestDisplay);
  // GoogleTest owns the registered environment: it sets it up before the first test and deletes it
  // at the end.
  return RUN_ALL_TESTS();
}
