// The strip, the sidebar and their pills and rows in a real GTK window on a private Xvfb display,
// driven by real pointer and key events from xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Kavro/window/tabs/tab_sidebar.h"
#include "Kavro/window/tabs/tab_strip.h"
#include "Kavro/window/window_test_util.h"
#include "platform/testing/leak_checker.h"
#include "platform/testing/needs.h"
#include "platform/ui/gl_frames.h"
#include "platform/ui/testing/xvfb.h"

#include <gdk/x11/gdkx.h>

KAVRO_LEAK_CHECKER_HOOKS()

namespace kavro::window {
namespace {

// A private Xvfb display with GTK opened on it, once for the whole binary.
class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!xvfb_.start()) {
      missing_ = xvfb_.failure();
      return;
    }
    if (!gtk_init_check()) {
      missing_ = "GTK (it could not open the Xvfb display)";
      return;
    }
    if (!platform::testing::onPath("xdotool")) {
      missing_ = "xdotool (not found on PATH)";
      return;
    }
    ready_ = true;
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  static inline bool ready_ = false;
  static inline std::string missing_;

 private:
  platform::ui::testing::XvfbDisplay xvfb_;
};
[[maybe_unused]] ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new Display);

// Runs the main loop until `done` holds, for at most 30 seconds.
bool spinUntil(const std::function<bool()>& done) {
  gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Runs the main loop for that long.
void spinFor(gint64 microseconds) {
  const gint64 until = g_get_monotonic_time() + microseconds;
  while (g_get_monotonic_time() < until)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

// GTK 4 hands pointer motion on at the next frame of a window, not as it reads it: waits until every
// shown window has drawn a frame begun after now (at most 30 seconds, a failure then).
void waitForAFrameOfEachWindow() {
  struct Wait {
    int left = 0;
  } wait;
  std::vector<std::pair<GdkFrameClock*, gulong>> hooks;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* window = GTK_WIDGET(w->data);
    GdkFrameClock* clock = gtk_widget_get_mapped(window) ? gtk_widget_get_frame_clock(window) : nullptr;
    if (!clock) continue;
    ++wait.left;
    hooks.emplace_back(clock, g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](Wait* w) { --w->left; }),
                                                       &wait));
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
  }
  g_list_free(windows);
  const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (wait.left > 0 && g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
  for (auto& [clock, id] : hooks) g_signal_handler_disconnect(clock, id);
  if (wait.left > 0) ADD_FAILURE() << wait.left << " of " << hooks.size() << " windows drew no frame in 30 s";
}

// Runs xdotool and then the main loop until the X server has answered a round trip of ours, so
// that the events it sent have reached GTK's queue, and GTK has handled them, motion included.
void xdo(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
  gdk_display_sync(gdk_display_get_default());
  for (int i = 0; i < 50 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  waitForAFrameOfEachWindow();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

Uuid tabID(int n) {
  Uuid u;
  u.bytes[15] = static_cast<uint8_t>(n + 1);
  return u;
}

std::vector<TerminalTabItem> items(int n) {
  std::vector<TerminalTabItem> out;
  for (int i = 0; i < n; ++i) {
    TerminalTabItem item;
    item.id = tabID(i);
    item.title = "tab " + std::to_string(i);
    item.symbol = "terminal";
    out.push_back(item);
  }
  return out;
}

class TabBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(Display::ready_, Display::missing_);
  }
  void TearDown() override {
    strip.reset();
    sidebar.reset();
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    spinUntil([] { return !g_main_context_iteration(nullptr, FALSE); });
  }

  void show(GtkWidget* child, int width, int height) {
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_child(GTK_WINDOW(window), child);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(child) && gtk_widget_get_width(child) == width; }));
    // The window takes the keyboard, as a window manager would give it on a click.
    std::string xid = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))));
    xdo("windowfocus --sync " + xid);
  }

  void showStrip(int width, std::vector<TerminalTabItem> tabs, std::optional<Uuid> selected) {
    strip = std::make_unique<TerminalTabStrip>();
    strip->setItems(std::move(tabs), selected);
    strip->onSelect = [this](const Uuid& id) { log += "select " + std::to_string(id.bytes[15] - 1) + ";"; };
    strip->onRename = [this](const Uuid& id) { log += "rename " + std::to_string(id.bytes[15] - 1) + ";"; };
    strip->onClose = [this](const Uuid& id) { log += "close " + std::to_string(id.bytes[15] - 1) + ";"; };
    strip->onMove = [this](const Uuid& id, int index) {
      log += "move " + std::to_string(id.bytes[15] - 1) + " to " + std::to_string(index) + ";";
    };
    show(strip->widget(), width, int(kTitleBandHeight));
  }

  // A point of a widget on the screen, for xdotool.
  std::string at(GtkWidget* w, double x, double y) {
    graphene_point_t p = GRAPHENE_POINT_INIT(float(x), float(y)), out;
    EXPECT_TRUE(gtk_widget_compute_point(w, window, &p, &out));
    double sx, sy;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
    Rect f = windowFrameOnScreen(GTK_WINDOW(window)).value_or(Rect{});
    return std::to_string(int(f.x + sx + out.x)) + " " + std::to_string(int(f.y + sy + out.y));
  }
  std::string centre(GtkWidget* w) { return at(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0); }

  Rect frame() { return windowFrameOnScreen(GTK_WINDOW(window)).value_or(Rect{}); }

  TerminalTabEnergyView* energyFollowsItsRules();
  void energyRidesOnTypedFrames(bool inMemory);

  GtkWidget* window = nullptr;
  std::unique_ptr<TerminalTabStrip> strip;
  std::unique_ptr<TerminalTabSidebar> sidebar;
  std::string log;
};

TEST_F(TabBarTest, PillsTakeTheirSlotsAndClicksActOnRelease) {
  std::vector<TerminalTabItem> tabs = items(5);
  tabs[3].isPinned = true;
  showStrip(553, tabs, tabs[0].id);  // 450 points for 5 tabs: four fit, the chevron shows
  ASSERT_EQ(strip->visibleTabIDs().size(), 4u);
  EXPECT_TRUE(gtk_widget_get_child_visible(strip->overflowButton()));
  EXPECT_FALSE(gtk_widget_get_child_visible(strip->pill(tabs[4].id)->widget()));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(strip->frameOfTab(tabs[i].id), strip->lastLayout().slots[i]) << i;
  EXPECT_FALSE(strip->frameOfTab(tabs[4].id));

  GtkWidget* second = strip->pill(tabs[1].id)->widget();
  xdo("mousemove " + centre(second) + " mousedown 1");
  EXPECT_EQ(log, "");  // nothing on the press
  xdo("mouseup 1");
  EXPECT_EQ(log, "select 1;");
  EXPECT_TRUE(strip->pill(tabs[1].id)->isHovered());
  // The close button shows on the hovered pill; the separator beside it hides.
  EXPECT_TRUE(gtk_widget_get_child_visible(strip->pill(tabs[1].id)->closeButton()));
  EXPECT_FALSE(strip->separators()[1].shown);
  EXPECT_TRUE(strip->separators()[2].shown);

  log.clear();
  xdo("mousemove " + centre(strip->pill(tabs[2].id)->widget()) + " click --repeat 2 --delay 80 1");
  EXPECT_EQ(log, "select 2;select 2;rename 2;");
  log.clear();
  // A press dragged off the pill and released outside selects nothing.
  xdo("mousemove " + centre(second) + " mousedown 1 mousemove_relative 0 3 mousemove_relative 0 40 mouseup 1");
  EXPECT_EQ(log, "");
  // Middle clicks close, but not a pinned tab.
  xdo("mousemove " + centre(strip->pill(tabs[3].id)->widget()) + " click 2");
  xdo("mousemove " + centre(second) + " click 2");
  EXPECT_EQ(log, "close 1;");
}

// The test looked before GTK 4 handed the motion on (at the next frame, after xdo's round trip).
TEST_F(TabBarTest, DraggingAPillReordersAndEscapeCancels) {
  std::vector<TerminalTabItem> tabs = items(5);
  showStrip(700, tabs, tabs[0].id);
  GtkWidget* third = strip->pill(tabs[2].id)->widget();
  Rect first = strip->lastLayout().slots[0];
  xdo("mousemove " + centre(third) + " mousedown 1 mousemove_relative -- -10 0");
  ASSERT_TRUE(spinUntil([&] { return strip->reordering().has_value(); }));
  EXPECT_EQ(gtk_widget_get_opacity(third), 0);
  ASSERT_NE(strip->preview(), nullptr);
  xdo("mousemove " + at(strip->widget(), first.midX(), first.midY()));
  ASSERT_TRUE(spinUntil([&] { return strip->visibleTabIDs()[0] == tabs[2].id; }));
  xdo("mouseup 1");
  ASSERT_TRUE(spinUntil([&] { return !strip->reordering(); }));
  EXPECT_EQ(log, "move 2 to 0;");
  EXPECT_EQ(strip->preview(), nullptr);
  // The pills keep the model's order until the controller sends it back.
  EXPECT_EQ(strip->visibleTabIDs()[0], tabs[0].id);

  log.clear();
  xdo("mousemove " + centre(third) + " mousedown 1 mousemove_relative -- -10 0");
  ASSERT_TRUE(spinUntil([&] { return strip->reordering().has_value(); }));
  xdo("mousemove " + at(strip->widget(), first.midX(), first.midY()));
  ASSERT_TRUE(spinUntil([&] { return strip->visibleTabIDs()[0] == tabs[2].id; }));
  xdo("key Escape");
  ASSERT_TRUE(spinUntil([&] { return !strip->reordering(); }));
  EXPECT_EQ(gtk_widget_get_opacity(third), 1);
  xdo("mouseup 1");
  EXPECT_EQ(log, "");

  // A drop below the strip puts every pill back and reports nothing.
  xdo("mousemove " + centre(third) + " mousedown 1 mousemove_relative -- -10 0");
  ASSERT_TRUE(spinUntil([&] { return strip->reordering().has_value(); }));
  xdo("mousemove " + at(strip->widget(), first.midX(), 200) + " mouseup 1");
  ASSERT_TRUE(spinUntil([&] { return !strip->reordering(); }));
  EXPECT_EQ(log, "");
  EXPECT_EQ(strip->visibleTabIDs()[0], tabs[0].id);
}

TEST_F(TabBarTest, PillsSlideAsideOnlyWhileAnimationsAreOn) {
  std::vector<TerminalTabItem> tabs = items(4);
  showStrip(700, tabs, tabs[0].id);
  std::vector<Rect> slots = strip->lastLayout().slots;
  ASSERT_TRUE(strip->beginReordering(tabs[2].id, slots[2].midX()));
  strip->moveReordering(slots[0].midX());
  EXPECT_FALSE(strip->sliding());  // animations are off: the pills jump
  ASSERT_TRUE(spinUntil([&] { return strip->frameOfTab(tabs[0].id) == slots[1]; }));
  strip->endReordering(false);

  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  ASSERT_TRUE(spinUntil([&] { return strip->frameOfTab(tabs[0].id) == slots[0]; }));
  ASSERT_TRUE(strip->beginReordering(tabs[2].id, slots[2].midX()));
  strip->moveReordering(slots[0].midX());
  EXPECT_TRUE(strip->sliding());
  // The dragged tab's own (unseen) pill jumps; the others arrive after their slide.
  ASSERT_TRUE(spinUntil([&] { return !strip->sliding() && strip->frameOfTab(tabs[0].id) == slots[1]; }));
  EXPECT_EQ(strip->frameOfTab(tabs[1].id), slots[2]);
  strip->endReordering(false);
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
}

TEST_F(TabBarTest, OverflowMenuListsHiddenTabsAsPlainText) {
  std::vector<TerminalTabItem> tabs = items(8);
  tabs[6].title = "_build <b>x</b> &amp;";
  tabs[6].isPinned = true;
  showStrip(553, tabs, tabs[1].id);  // tabs 0 … 3 visible
  xdo("mousemove " + centre(strip->overflowButton()) + " click 1");
  ASSERT_TRUE(spinUntil([&] { return !strip->overflowItems().empty(); }));
  std::vector<GtkWidget*> menu = strip->overflowItems();
  ASSERT_EQ(menu.size(), 4u);
  std::vector<std::string> titles;
  for (GtkWidget* item : menu) {
    GtkWidget* row = gtk_button_get_child(GTK_BUTTON(item));
    GtkWidget* label = gtk_widget_get_last_child(row);
    titles.push_back(gtk_label_get_text(GTK_LABEL(label)));
    EXPECT_FALSE(gtk_label_get_use_underline(GTK_LABEL(label)));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"tab 4", "tab 5", "_build <b>x</b> &amp;", "tab 7"}));
  // The pinned tab's item shows the pin first.
  EXPECT_NE(gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(menu[2]))),
            gtk_widget_get_last_child(gtk_button_get_child(GTK_BUTTON(menu[2]))));
  g_signal_emit_by_name(menu[2], "clicked");
  EXPECT_EQ(log, "select 6;");
}

// In the overflow menu a pinned tab's title stood a pin's width to the right of the other titles.
TEST_F(TabBarTest, TheOverflowMenusTitlesStandInOneColumn) {
  std::vector<TerminalTabItem> tabs = items(8);
  tabs[5].isPinned = true;
  showStrip(553, tabs, tabs[1].id);  // tabs 0 … 3 visible
  xdo("mousemove " + centre(strip->overflowButton()) + " click 1");
  std::vector<GtkWidget*> menu;
  auto labelOf = [](GtkWidget* item) { return gtk_widget_get_last_child(gtk_button_get_child(GTK_BUTTON(item))); };
  ASSERT_TRUE(spinUntil([&] {
    menu = strip->overflowItems();
    return menu.size() == 4 && std::all_of(menu.begin(), menu.end(), [&](GtkWidget* item) {
             return gtk_widget_get_mapped(labelOf(item)) && gtk_widget_get_width(labelOf(item)) > 0;
           });
  })) << "waited for the four hidden tabs' items to be shown";
  std::vector<float> starts;
  for (GtkWidget* item : menu) {
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), out;
    ASSERT_TRUE(gtk_widget_compute_point(labelOf(item), item, &origin, &out));
    starts.push_back(out.x);
  }
  EXPECT_EQ(starts, std::vector<float>(4, starts[1])) << "tab 5, the pinned one, is the second item";
  // The empty room beside an unpinned title is no picture for assistive technologies.
  EXPECT_FALSE(GTK_IS_IMAGE(gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(menu[0])))));
  EXPECT_TRUE(GTK_IS_IMAGE(gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(menu[1])))));
  g_signal_emit_by_name(menu[0], "clicked");
  EXPECT_TRUE(spinUntil([&] { return strip->overflowItems().empty(); })) << "waited for the menu to close";
}

TEST_F(TabBarTest, TextsArePlainAndTheButtonsPlaceTheBar) {
  std::vector<TerminalTabItem> tabs = items(2);
  tabs[0].title = "<i>make</i> _all";
  tabs[0].activityDescription = "Running: make";
  tabs[1].isPinned = true;
  showStrip(700, tabs, tabs[0].id);
  TabPill* first = strip->pill(tabs[0].id);
  EXPECT_STREQ(gtk_widget_get_tooltip_text(first->widget()), "<i>make</i> _all — Running: make");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(first->closeButton()), "Close “<i>make</i> _all”");
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(first->titleField().label())), tabs[0].title);
  EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(first->titleField().label())));
  EXPECT_EQ(tabAccessibleLabel(tabs[1]), "tab 1, pinned");
  EXPECT_FALSE(gtk_widget_get_sensitive(strip->pill(tabs[1].id)->closeButton()));
  // Tooltips are set again only when their text changes (each one set asks the X server where the
  // pointer is): another tab's new title sets this tab's none.
  int tooltipsSet = 0;
  for (GtkWidget* w : {first->widget(), first->closeButton()})
    g_signal_connect(w, "notify::tooltip-text", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer n) { ++*static_cast<int*>(n); }),
                     &tooltipsSet);
  tabs[1].title = "renamed";
  strip->setItems(tabs, tabs[0].id);
  EXPECT_EQ(tooltipsSet, 0);
  EXPECT_STREQ(gtk_widget_get_tooltip_text(strip->pill(tabs[1].id)->widget()), "renamed");
  tabs[0].title = "make";
  strip->setItems(tabs, tabs[0].id);
  EXPECT_EQ(tooltipsSet, 2);
  EXPECT_STREQ(gtk_widget_get_tooltip_text(first->closeButton()), "Close “make”");
  g_signal_handlers_disconnect_matched(first->widget(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &tooltipsSet);
  g_signal_handlers_disconnect_matched(first->closeButton(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &tooltipsSet);

  // The bar starts 12 points right of the window buttons, except from the moment the window goes
  // to full screen until it has left it.
  EXPECT_EQ(strip->lastLayout().bar.x, 91);
  strip->windowButtons = [] { return std::optional<Rect>(Rect{150, 19, 14, 14}); };
  gtk_widget_queue_allocate(strip->widget());
  ASSERT_TRUE(spinUntil([&] { return strip->lastLayout().bar.x == 176; }));
  strip->setUsesStableGeometry(true);
  ASSERT_TRUE(spinUntil([&] { return strip->lastLayout().bar.x == 91; }));
  strip->setUsesStableGeometry(false);
  ASSERT_TRUE(spinUntil([&] { return strip->lastLayout().bar.x == 176; }));
}

TEST_F(TabBarTest, EmptyStripMovesTheWindowAndDoubleClicks) {
  showStrip(700, items(2), tabID(0));
  int doubleClicks = 0;
  strip->titleBarDrag().onDoubleClick = [&](GtkWindow*) { ++doubleClicks; };
  Rect start = frame();
  // Left of the bar, where nothing else lies.
  std::string empty = at(strip->widget(), 30, 26);
  xdo("mousemove " + empty + " mousedown 1");
  ASSERT_TRUE(strip->titleBarDrag().pending());
  xdo("mousemove_relative 2 0 mouseup 1");
  EXPECT_EQ(frame(), start);  // 2 points are not a move
  xdo("mousemove " + empty + " mousedown 1 mousemove_relative 40 0 mousemove_relative 0 30 mouseup 1");
  ASSERT_TRUE(spinUntil([&] { return frame().x == start.x + 40; }));
  EXPECT_EQ(frame().y, start.y + 30);
  EXPECT_EQ(doubleClicks, 0);
  // The work area's top stops an upward move.
  start = frame();
  xdo("mousemove " + at(strip->widget(), 30, 26) + " mousedown 1 mousemove_relative 0 -200 mouseup 1");
  ASSERT_TRUE(spinUntil([&] { return frame().x == start.x && frame().y == 0; }));
  // Escape ends the move where it is and the key goes no further.
  start = frame();
  xdo("mousemove " + at(strip->widget(), 30, 26) + " mousedown 1 mousemove_relative 20 0");
  ASSERT_TRUE(spinUntil([&] { return frame().x == start.x + 20; }));
  xdo("key Escape mousemove_relative 50 0 mouseup 1");
  EXPECT_FALSE(strip->titleBarDrag().pending());
  EXPECT_EQ(frame().x, start.x + 20);
  // A motionless double click runs the double-click action; a click on a pill never moves the window.
  xdo("mousemove " + at(strip->widget(), 30, 26) + " click --repeat 2 --delay 80 1");
  EXPECT_EQ(doubleClicks, 1);
  xdo("mousemove " + centre(strip->pill(tabID(1))->widget()) + " mousedown 1");
  EXPECT_FALSE(strip->titleBarDrag().pending());
  xdo("mouseup 1");
}

TEST_F(TabBarTest, RenamingCommitsWithReturnAndCancelsWithEscape) {
  std::vector<TerminalTabItem> tabs = items(3);
  showStrip(700, tabs, tabs[0].id);
  std::string committed;
  strip->onRenameCommitted = [&](const Uuid& id, const std::string& text) {
    committed = std::to_string(id.bytes[15] - 1) + "=" + text;
  };
  TerminalTabTitleField& field = strip->pill(tabs[1].id)->titleField();
  // The text field comes with the first rename, and then takes the keys.
  EXPECT_EQ(field.editor(), nullptr);
  strip->beginRenaming(tabs[1].id);
  ASSERT_TRUE(field.isRenaming());
  ASSERT_NE(field.editor(), nullptr);
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_has_focus(field.editor()); }));
  EXPECT_FALSE(gtk_widget_get_child_visible(strip->pill(tabs[1].id)->closeButton()));
  xdo("type --delay 20 build_1");
  xdo("key Return");
  EXPECT_FALSE(field.isRenaming());
  EXPECT_EQ(committed, "1=build_1");
  EXPECT_EQ(field.title(), "build_1");

  committed.clear();
  strip->beginRenaming(tabs[1].id);
  xdo("type --delay 20 zzz");
  xdo("key Escape");
  EXPECT_FALSE(field.isRenaming());
  EXPECT_EQ(committed, "");
  EXPECT_EQ(field.shownText(), "build_1");
  // A tab whose pill has no place is not renamed; one removed while renaming loses the rename.
  strip->beginRenaming(tabs[2].id);
  ASSERT_TRUE(strip->pill(tabs[2].id)->titleField().isRenaming());
  strip->setItems({tabs[0], tabs[1]}, tabs[0].id);
  EXPECT_EQ(committed, "");
  EXPECT_EQ(strip->pill(tabs[2].id), nullptr);
}

// A rename ended without typing saved the old text as the tab's own title, so the tab stopped
// following its program's title; and the field looked like the plain title it replaced.
// The widget as its window's renderer draws it: 4 bytes a pixel, premultiplied, row by row.
std::vector<uint8_t> rendered(GtkWidget* widget) {
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
  gdk_paintable_snapshot(paintable, snapshot, w, h);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
  if (node) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gdk_texture_download(texture, pixels.data(), size_t(w) * 4);
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return pixels;
}

// With every tab busy, their animations covered the selected tab's glass: it looked like the rest.
TEST_F(TabBarTest, TheSelectedTabIsToldApartFromTheOtherBusyTabs) {
  // Pixels of the selection ring's colour.
  auto ringed = [](const std::vector<uint8_t>& pixels) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
      if (pixels[i + 3] > 128 && pixels[i + 2] > pixels[i] + 60 && pixels[i + 2] > pixels[i + 1] + 30) ++n;
    return n;
  };
  std::vector<TerminalTabItem> tabs = items(3);
  tabs[0].showsEnergyBurst = tabs[1].showsEnergyBurst = true;
  showStrip(700, tabs, tabs[1].id);
  spinUntil([&] { return !g_main_context_iteration(nullptr, FALSE); });
  // Gdk's textures are BGRA in memory: blue is the first byte. The ring is drawn round the
  // selected busy pill only; a selected tab at rest has its glass.
  auto ring = [&](int i) {
    std::vector<uint8_t> pixels = rendered(strip->pill(tabs[size_t(i)].id)->widget());
    for (size_t p = 0; p + 3 < pixels.size(); p += 4) std::swap(pixels[p], pixels[p + 2]);
    return ringed(pixels);
  };
  EXPECT_GT(ring(1), 100u);
  EXPECT_EQ(ring(0), 0u);
  EXPECT_EQ(ring(2), 0u);
  strip->setItems(tabs, tabs[2].id);
  EXPECT_TRUE(spinUntil([&] { return ring(1) == 0; }));
  EXPECT_EQ(ring(2), 0u);

  // The sidebar's rows likewise.
  strip.reset();
  gtk_window_destroy(GTK_WINDOW(window));
  window = nullptr;
  sidebar = std::make_unique<TerminalTabSidebar>();
  sidebar->setItems(tabs, tabs[0].id);
  show(sidebar->widget(), 240, 400);
  EXPECT_TRUE(spinUntil([&] {
    std::vector<uint8_t> pixels = rendered(sidebar->widget());
    for (size_t p = 0; p + 3 < pixels.size(); p += 4) std::swap(pixels[p], pixels[p + 2]);
    return ringed(pixels) > 100;
  }));
}

TEST_F(TabBarTest, ARenameEndedWithoutTypingChangesNothingAndTheFieldShowsItself) {
  sidebar = std::make_unique<TerminalTabSidebar>();
  std::vector<TerminalTabItem> tabs = items(3);
  sidebar->setItems(tabs, tabs[0].id);
  std::vector<std::string> committed;
  sidebar->onRenameCommitted = [&](const Uuid&, const std::string& text) { committed.push_back(text); };
  show(sidebar->widget(), 220, 400);
  TerminalTabTitleField& field = sidebar->row(tabs[1].id)->titleField();
  GtkRoot* root = gtk_widget_get_root(sidebar->widget());
  for (const char* end : {"Return", "Escape", "focus elsewhere"}) {
    sidebar->beginRenaming(tabs[1].id);
    ASSERT_TRUE(field.isRenaming()) << end;
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_has_focus(field.editor()); })) << end;
    int start = 0, stop = 0;
    EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(field.editor()), &start, &stop)) << end;
    EXPECT_EQ(start, 0);
    EXPECT_EQ(stop, 5) << "all of \"tab 1\" selected";
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkBorder border{};
    gtk_style_context_get_border(gtk_widget_get_style_context(field.editor()), &border);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_GE(border.top, 1);
    EXPECT_GE(border.left, 1);
    if (std::string(end) == "Return") {
      // The selection is drawn: the title selected shows a patch of the selection colour (a
      // tinted colour, where the field and its text are grey) that the field without a selection
      // lacks, about as wide as the title.
      ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_height(field.editor()) > 0 && gtk_widget_get_width(field.editor()) > 0; }));
      // Each picture is taken after the window has drawn a frame of that state.
      auto drawn = [&] {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(field.editor());
        const gint64 start = gdk_frame_clock_get_frame_counter(clock);
        gtk_widget_queue_draw(field.editor());
        return spinUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > start; });
      };
      auto tinted = [](const std::vector<uint8_t>& rgba) {
        size_t n = 0;
        // The picture's colours are premultiplied by its alpha; the field has no background.
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
          const int a = rgba[i + 3];
          if (a < 40) continue;
          const int r = rgba[i] * 255 / a, g = rgba[i + 1] * 255 / a, b = rgba[i + 2] * 255 / a;
          if (std::max({r, g, b}) - std::min({r, g, b}) > 30) ++n;
        }
        return n;
      };
      ASSERT_TRUE(drawn());
      const size_t selected = tinted(rendered(field.editor()));
      gtk_editable_select_region(GTK_EDITABLE(field.editor()), 0, 0);
      ASSERT_TRUE(drawn());
      const size_t unselected = tinted(rendered(field.editor()));
      gtk_editable_select_region(GTK_EDITABLE(field.editor()), 0, -1);
      const size_t height = size_t(gtk_widget_get_height(field.editor()));
      EXPECT_GT(selected, unselected + height * 8) << "a selection as wide as a few letters";
    }
    if (std::string(end) == "focus elsewhere")
      gtk_root_set_focus(root, nullptr);
    else
      xdo(std::string("key ") + end);
    EXPECT_TRUE(spinUntil([&] { return !field.isRenaming(); })) << end;
  }
  EXPECT_EQ(committed, std::vector<std::string>{});
  EXPECT_EQ(field.shownText(), "tab 1");
}

// New tabs past the bottom of a 600-pixel window left the list at its top, with no visible row
// selected.
TEST_F(TabBarTest, TheSelectedTabIsScrolledIntoViewInTheSidebarAndKeptInTheStrip) {
  sidebar = std::make_unique<TerminalTabSidebar>();
  std::vector<TerminalTabItem> tabs = items(24);
  sidebar->setItems({tabs[0]}, tabs[0].id);
  show(sidebar->widget(), 220, 600);
  sidebar->setItems(tabs, tabs[23].id);
  // The rows and the scroll position settle over a frame or two, sooner or later under load.
  EXPECT_TRUE(spinUntil([&] {
    return sidebar->frameOfTab(tabs[23].id).has_value() && !sidebar->frameOfTab(tabs[0].id).has_value();
  })) << "the last tab shown, the first scrolled away";
  // Back up to the first: the list follows.
  sidebar->setItems(tabs, tabs[0].id);
  EXPECT_TRUE(spinUntil([&] { return sidebar->frameOfTab(tabs[0].id).has_value(); }));
  // A title change of the selected tab leaves the user's scrolling alone.
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(sidebar->scrollView()));
  // The user scrolls to the end; under load the list may still be growing, so scroll until the
  // first row has gone from view.
  ASSERT_TRUE(spinUntil([&] {
    gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v));
    return !sidebar->frameOfTab(tabs[0].id).has_value();
  }));
  tabs[0].title = "renamed";
  sidebar->setItems(tabs, tabs[0].id);
  spinUntil([] { return !g_main_context_iteration(nullptr, FALSE); });
  EXPECT_FALSE(sidebar->frameOfTab(tabs[0].id).has_value());
  gtk_window_destroy(GTK_WINDOW(window));
  window = nullptr;
  sidebar.reset();

  showStrip(420, tabs, tabs[23].id);
  EXPECT_TRUE(spinUntil([&] { return strip->frameOfTab(tabs[23].id).has_value(); }));
}

// A tab's tooltip stayed over its context menu's first item.
TEST_F(TabBarTest, ATabsTooltipYieldsToItsContextMenu) {
  std::vector<TerminalTabItem> tabs = items(2);
  showStrip(600, tabs, tabs[0].id);
  strip->menuForTab = [](const Uuid&) -> GMenuModel* {
    GMenu* menu = g_menu_new();
    g_menu_append(menu, "Rename Tab", "win.nothing");
    return G_MENU_MODEL(menu);
  };
  GtkWidget* pill = strip->pill(tabs[1].id)->widget();
  ASSERT_STREQ(gtk_widget_get_tooltip_text(pill), "tab 1");
  xdo("mousemove " + centre(pill) + " click 3");
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    for (GtkWidget* c = gtk_widget_get_first_child(pill); c; c = gtk_widget_get_next_sibling(c))
      if (GTK_IS_POPOVER(c) && gtk_widget_get_visible(c)) menu = c;
    return menu != nullptr;
  }));
  EXPECT_FALSE(gtk_widget_get_has_tooltip(pill));
  gtk_popover_popdown(GTK_POPOVER(menu));
  EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_has_tooltip(pill); }));
  EXPECT_STREQ(gtk_widget_get_tooltip_text(pill), "tab 1");
}

// A tab's context menu kept the height it had before its separators showed, so its last item, Close Other Tabs, was hidden below the edge.
TEST_F(TabBarTest, ATabsContextMenuIsTallEnoughForEveryItem) {
  // Sections as the tab menu has them: the separators between them come after the menu is shown.
  auto sectioned = [](const Uuid&) -> GMenuModel* {
    GMenu* menu = g_menu_new();
    for (std::vector<const char*> section :
         {std::vector<const char*>{"New Tab", "Rename Tab", "Pin Tab", "Split Right", "Split Down"},
          {"Save Current Working Directory"}, {"Close Tab", "Close Other Tabs"}}) {
      GMenu* items = g_menu_new();
      for (const char* title : section) g_menu_append(items, title, "win.nothing");
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(items));
      g_object_unref(items);
    }
    return G_MENU_MODEL(menu);
  };
  std::vector<TerminalTabItem> tabs = items(3);
  for (bool inSidebar : {false, true}) {
    SCOPED_TRACE(inSidebar ? "a sidebar row" : "a strip pill");
    GtkWidget* tab = nullptr;
    if (inSidebar) {
      sidebar = std::make_unique<TerminalTabSidebar>();
      sidebar->setItems(tabs, tabs[0].id);
      sidebar->menuForTab = sectioned;
      show(sidebar->widget(), 220, 400);
      tab = sidebar->row(tabs[1].id)->widget();
    } else {
      showStrip(600, tabs, tabs[0].id);
      strip->menuForTab = sectioned;
      tab = strip->pill(tabs[1].id)->widget();
    }
    xdo("mousemove " + centre(tab) + " click 3");
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(spinUntil([&] {
      for (GtkWidget* c = gtk_widget_get_first_child(tab); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_POPOVER(c) && gtk_widget_get_mapped(c)) menu = c;
      return menu != nullptr;
    }));
    g_object_ref(menu);
    // The menu's items sit in a scrolled list: once the separators show and the menu has its final
    // size, the list is no taller than the menu shows.
    std::function<GtkScrolledWindow*(GtkWidget*)> scrolled = [&](GtkWidget* w) -> GtkScrolledWindow* {
      if (GTK_IS_SCROLLED_WINDOW(w)) return GTK_SCROLLED_WINDOW(w);
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        if (GtkScrolledWindow* found = scrolled(c)) return found;
      return nullptr;
    };
    std::function<int(GtkWidget*)> shownSeparators = [&](GtkWidget* w) {
      int n = GTK_IS_SEPARATOR(w) && gtk_widget_get_mapped(w) && gtk_widget_get_height(w) > 0 ? 1 : 0;
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) n += shownSeparators(c);
      return n;
    };
    GtkScrolledWindow* list = scrolled(menu);
    ASSERT_NE(list, nullptr);
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(list);
    int separators = 0;
    bool fits = spinUntil([&] {
      separators = shownSeparators(menu);
      return separators == 2 && gtk_adjustment_get_upper(v) <= gtk_adjustment_get_page_size(v) + 0.5;
    });
    EXPECT_TRUE(fits) << "waited for both separators and every item to show without scrolling; saw " << separators
                      << " separators, a list " << gtk_adjustment_get_upper(v) << " tall in a menu showing "
                      << gtk_adjustment_get_page_size(v);
    gtk_popover_popdown(GTK_POPOVER(menu));
    bool gone = spinUntil([&] { return gtk_widget_get_parent(menu) == nullptr; });
    g_object_unref(menu);
    ASSERT_TRUE(gone) << "waited for the menu to close";
    strip.reset();
    sidebar.reset();
    gtk_window_destroy(GTK_WINDOW(window));
    window = nullptr;
  }
}

TEST_F(TabBarTest, SidebarRowsReorderAndTheHeaderBandMovesTheWindow) {
  sidebar = std::make_unique<TerminalTabSidebar>();
  std::vector<TerminalTabItem> tabs = items(4);
  sidebar->setItems(tabs, tabs[0].id);
  sidebar->onMove = [this](const Uuid& id, int index) {
    log += "move " + std::to_string(id.bytes[15] - 1) + " to " + std::to_string(index) + ";";
  };
  sidebar->onSelect = [this](const Uuid& id) { log += "select " + std::to_string(id.bytes[15] - 1) + ";"; };
  int doubleClicks = 0;
  sidebar->titleBarDrag().onDoubleClick = [&](GtkWindow*) { ++doubleClicks; };
  show(sidebar->widget(), 220, 400);
  GtkWidget* first = sidebar->row(tabs[0].id)->widget();
  EXPECT_EQ(sidebar->frameOfTab(tabs[2].id), (Rect{0, 52 + 72, 220, 36}));

  // Dragged two rows down: reported once, with the new index.
  xdo("mousemove " + centre(first) + " mousedown 1 mousemove_relative 0 10 mousemove_relative 0 62");
  ASSERT_TRUE(spinUntil([&] { return sidebar->reordering().has_value(); }));
  // A new title keeps the drag; a closed tab would end it.
  tabs[3].title = "renamed";
  sidebar->setItems(tabs, tabs[0].id);
  ASSERT_TRUE(sidebar->reordering());
  xdo("mouseup 1");
  EXPECT_EQ(log, "move 0 to 2;");
  log.clear();
  xdo("mousemove " + centre(first) + " mousedown 1 mousemove_relative 0 10 mousemove_relative 0 62");
  ASSERT_TRUE(spinUntil([&] { return sidebar->reordering().has_value(); }));
  sidebar->setItems({tabs[0], tabs[1], tabs[2]}, tabs[0].id);
  EXPECT_FALSE(sidebar->reordering());
  xdo("mouseup 1");
  EXPECT_EQ(log, "");

  Rect start = frame();
  xdo("mousemove " + at(sidebar->widget(), 150, 20) + " mousedown 1 mousemove_relative 25 0 mouseup 1");
  ASSERT_TRUE(spinUntil([&] { return frame().x == start.x + 25; }));
  xdo("mousemove " + at(sidebar->widget(), 150, 20) + " click --repeat 2 --delay 80 1");
  EXPECT_EQ(doubleClicks, 1);
  // A press below the band is a row's or the list's, never a window move.
  xdo("mousemove " + at(sidebar->widget(), 150, 300) + " mousedown 1");
  EXPECT_FALSE(sidebar->titleBarDrag().pending());
  xdo("mouseup 1");
}

TEST_F(TabBarTest, SessionIconAnimatesOnlyWhileItCanBeSeen) {
  std::vector<TerminalTabItem> tabs = items(2);
  tabs[0].animation = TerminalTabItem::Animation::pulse;
  tabs[1].animation = TerminalTabItem::Animation::rotate;
  tabs[1].symbol = "no.such.symbol";
  showStrip(700, tabs, tabs[0].id);
  TerminalSessionIconView& pulse = strip->pill(tabs[0].id)->icon();
  TerminalSessionIconView& imageless = strip->pill(tabs[1].id)->icon();
  // Animations are off in this process: nothing runs, no frame is drawn.
  EXPECT_EQ(pulse.runningAnimation(), TerminalTabItem::Animation::none);
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  EXPECT_EQ(pulse.runningAnimation(), TerminalTabItem::Animation::pulse);
  EXPECT_EQ(imageless.runningAnimation(), TerminalTabItem::Animation::none);  // no image, nothing to animate
  unsigned long before = pulse.animatedFrames();
  ASSERT_TRUE(spinUntil([&] { return pulse.animatedFrames() > before + 2; }));
  // Hidden: stopped, and no more frames.
  gtk_widget_set_visible(strip->widget(), FALSE);
  EXPECT_EQ(pulse.runningAnimation(), TerminalTabItem::Animation::none);
  unsigned long hidden = pulse.animatedFrames();
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(pulse.animatedFrames(), hidden);
  gtk_widget_set_visible(strip->widget(), TRUE);
  EXPECT_TRUE(spinUntil([&] { return pulse.runningAnimation() == TerminalTabItem::Animation::pulse; }));
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  EXPECT_EQ(pulse.runningAnimation(), TerminalTabItem::Animation::none);
}

// The animation's rules, whatever draws it: nothing while animations are off, at most 30 frames a
// second while busy and seen, none while hidden, resting when no longer busy. The energy view of
// the busy tab, still drawing, for a look at what it draws.
TerminalTabEnergyView* TabBarTest::energyFollowsItsRules() {
  std::vector<TerminalTabItem> tabs = items(2);
  tabs[0].showsEnergyBurst = true;
  showStrip(700, tabs, tabs[1].id);
  TerminalTabEnergyView& busy = strip->pill(tabs[0].id)->energy();
  TerminalTabEnergyView& idle = strip->pill(tabs[1].id)->energy();
  // Animations off: nothing is made, nothing drawn.
  EXPECT_FALSE(busy.hasFill());
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  EXPECT_TRUE(busy.hasFill());
  EXPECT_FALSE(idle.hasFill());
  gint64 started = g_get_monotonic_time();
  EXPECT_TRUE(spinUntil([&] { return busy.framesDrawn() >= 10; }));
  double seconds = (g_get_monotonic_time() - started) / 1e6;
  EXPECT_LE(busy.framesDrawn(), 30 * seconds + 2);
  // Hidden: no frame at all.
  gtk_widget_set_visible(strip->widget(), FALSE);
  EXPECT_FALSE(busy.isAnimating());
  unsigned long frames = busy.framesDrawn();
  spinFor(G_USEC_PER_SEC / 2);
  EXPECT_EQ(busy.framesDrawn(), frames);
  gtk_widget_set_visible(strip->widget(), TRUE);
  EXPECT_TRUE(spinUntil([&] { return busy.framesDrawn() > frames; }));
  // Not busy any more: it rests.
  tabs[0].showsEnergyBurst = false;
  strip->setItems(tabs, tabs[1].id);
  EXPECT_FALSE(busy.isAnimating());
  spinFor(G_USEC_PER_SEC / 5);
  unsigned long rested = busy.framesDrawn();
  spinFor(G_USEC_PER_SEC / 5);
  EXPECT_EQ(busy.framesDrawn(), rested);
  // Busy again, the strip's layout unchanged: it draws again.
  busy.setRunning(true);
  EXPECT_TRUE(busy.isAnimating());
  EXPECT_TRUE(spinUntil([&] { return busy.framesDrawn() > rested + 10; }));
  return &busy;
}

TEST_F(TabBarTest, EnergyDrawsOnlyWhileBusyAndSeenAtThirtyFramesASecondAtMost) {
  energyFollowsItsRules();
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
}


// Where GDK had no GL the tab showed no animation at all.
// GL is disabled for the whole of GDK, so the scenario runs in a process of its own.
TEST_F(TabBarTest, WithoutGlTheProcessorDrawsTheEnergyUnderTheSameRules) {
  if (testing::inChildProcessWith({{"GDK_DEBUG", "gl-disable"}}) != testing::Child::here) return;
  GError* error = nullptr;
  ASSERT_FALSE(gdk_display_prepare_gl(gdk_display_get_default(), &error)) << "GDK has GL in this process";
  g_clear_error(&error);
  TerminalTabEnergyView* busy = energyFollowsItsRules();
  ASSERT_NE(busy, nullptr);
  EXPECT_TRUE(busy->drawsInMemory());
  EXPECT_FALSE(busy->failed());
  // What it draws: a run's first burst lights squares within a second.
  ASSERT_TRUE(spinUntil([&] {
    // (In the dark appearance its light adds: colour without alpha.)
    for (uint8_t v : rendered(busy->widget()))
      if (v > 0) return true;
    spinFor(G_USEC_PER_SEC / 10);
    return false;
  }));
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
}

// Where GTK's GL renderer composed the window on a GL the processor draws, the animation's GL view
// switched contexts and waited for the rasteriser twice in every frame of the window.
TEST_F(TabBarTest, WhereTheProcessorDrawsTheWindowsGlTheEnergyIsDrawnInMemory) {
  const testing::Child where = testing::inChildProcessWith({{"GSK_RENDERER", "gl"}}, true);
  if (where == testing::Child::skipped) GTEST_SKIP() << "GDK's GL is drawn by a GPU here";
  if (where != testing::Child::here) return;
  platform::ui::prepareDrawing(gdk_display_get_default());
  if (!platform::ui::windowFramesDrawnFlat()) GTEST_SKIP() << "GDK's GL is drawn by a GPU here";
  TerminalTabEnergyView* busy = energyFollowsItsRules();
  ASSERT_NE(busy, nullptr);
  EXPECT_TRUE(busy->drawsInMemory());
  EXPECT_FALSE(busy->failed());
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
}

// Counts the window's frames by what they painted: the energy, a key's echo, both, neither.
class FrameWatch {
 public:
  FrameWatch(GtkWidget* window, const TerminalTabEnergyView& energy, const int& echoes)
      : clock_(gtk_widget_get_frame_clock(window)), energy_(energy), echoes_(echoes) {
    id_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                             static_cast<FrameWatch*>(self)->frame();
                           }),
                           this);
    begin_ = g_signal_connect(clock_, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                auto* watch = static_cast<FrameWatch*>(self);
                                watch->picturesAtBegin_ = watch->energy_.picturesMade();
                              }),
                              this);
    reset();
  }
  ~FrameWatch() {
    g_signal_handler_disconnect(clock_, id_);
    g_signal_handler_disconnect(clock_, begin_);
  }
  void reset() {
    all = withoutEnergy = energyAlone = energyWithEcho = picturedWithEcho = energyAloneWhileTyping = 0;
    energyAfterEchoWhileTyping = 0;
    lastWasEcho_ = false;
    firstEnergy = 0;
    lastFrame_ = g_get_monotonic_time();
    picturesAtBegin_ = energy_.picturesMade();
    energyBefore_ = energy_.framesDrawn();
    echoesBefore_ = echoes_;
  }
  int all = 0, withoutEnergy = 0, energyAlone = 0, energyWithEcho = 0;
  // Frames with an echo in which the processor made the energy's picture.
  int picturedWithEcho = 0;
  gint64 firstEnergy = 0;  // when the first frame with the energy since the reset was painted
  // The typing, when watched: when its last key came, and when its last pause (a gap between keys
  // of the typing pause or more) ended. A loaded machine may hold the main loop, and the keys with
  // it, past the pause; only the energy painted alone while the keys had not paused breaks the rule.
  const gint64* lastKey = nullptr;
  const gint64* pauseEnded = nullptr;
  int energyAloneWhileTyping = 0;
  // Of those, painted in the frame right after an echo's frame that had no energy in it.
  int energyAfterEchoWhileTyping = 0;

 private:
  void frame() {
    const bool energy = energy_.framesDrawn() != energyBefore_, echo = echoes_ != echoesBefore_;
    energyBefore_ = energy_.framesDrawn();
    echoesBefore_ = echoes_;
    ++all;
    withoutEnergy += !energy;
    energyAlone += energy && !echo;
    energyWithEcho += energy && echo;
    picturedWithEcho += echo && energy_.picturesMade() != picturesAtBegin_;
    if (energy && !firstEnergy) firstEnergy = g_get_monotonic_time();
    const gint64 now = g_get_monotonic_time();
    if (energy && !echo && lastKey && now - *lastKey < kTypingPause && *pauseEnded <= lastFrame_) {
      ++energyAloneWhileTyping;
      energyAfterEchoWhileTyping += lastWasEcho_;
    }
    lastWasEcho_ = echo && !energy;
    lastFrame_ = now;
  }
  bool lastWasEcho_ = false;
  static constexpr gint64 kTypingPause = G_USEC_PER_SEC * 3 / 10;
  gint64 lastFrame_ = 0;
  GdkFrameClock* clock_;
  gulong id_ = 0, begin_ = 0;
  unsigned long picturesAtBegin_ = 0;
  const TerminalTabEnergyView& energy_;
  const int& echoes_;
  unsigned long energyBefore_ = 0;
  int echoesBefore_ = 0;
};


// Frames asked from the window's clock held it at its beat: every repaint (an echo) waited for it.
// Drawn by the processor, the picture was made in the frame that showed it, the echo's.
// Ridden on the echo's frame, GTK's cairo renderer drew the tabs under the animation in it as well,
// which doubled the time the echo took to the screen.
void TabBarTest::energyRidesOnTypedFrames(bool inMemory) {
  std::vector<TerminalTabItem> tabs = items(2);
  tabs[0].showsEnergyBurst = true;
  strip = std::make_unique<TerminalTabStrip>();
  strip->setItems(tabs, tabs[1].id);
  // A widget of the window that a key's echo redraws.
  int echoes = 0;
  GtkWidget* echo = gtk_drawing_area_new();
  gtk_widget_set_size_request(echo, 100, 20);
  gtk_drawing_area_set_draw_func(
      GTK_DRAWING_AREA(echo), [](GtkDrawingArea*, cairo_t*, int, int, gpointer n) { ++*static_cast<int*>(n); },
      &echoes, nullptr);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), strip->widget());
  gtk_box_append(GTK_BOX(box), echo);
  show(box, 700, int(kTitleBandHeight) + 20);
  TerminalTabEnergyView& busy = strip->pill(tabs[0].id)->energy();
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  ASSERT_TRUE(spinUntil([&] { return busy.framesDrawn() >= 3; }));
  ASSERT_EQ(busy.drawsInMemory(), inMemory);

  // Nobody types: the window paints only the animation's frames, at their own rate.
  FrameWatch frames(window, busy, echoes);
  EXPECT_TRUE(spinUntil([&] { return frames.all >= 5; })) << frames.all << " frames";
  EXPECT_LE(frames.withoutEnergy, 2) << "of " << frames.all << " frames";

  // The user types (a key every 20 ms) and every tenth of a second an echo is drawn. Where the
  // window repaints all of itself for every frame (GTK's GL renderer here), the animation's frames
  // go with the echoes' and none is painted alone; where it repaints only what changed (GTK's cairo
  // renderer), none goes with an echo: each follows an echo's frame in a frame of its own.
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  const bool repaintsChanges = renderer && GSK_IS_CAIRO_RENDERER(renderer);
  struct Typist {
    GtkWidget* window;
    gint64 lastKey = 0, pauseEnded = 0;
  } typist{window};
  const guint keys = g_timeout_add(20, +[](gpointer t) -> gboolean {
    auto* typist = static_cast<Typist*>(t);
    // Read before the key is noted: the view's own time of the key is not earlier.
    const gint64 now = g_get_monotonic_time();
    if (typist->lastKey && now - typist->lastKey >= G_USEC_PER_SEC * 3 / 10) typist->pauseEnded = now;
    noteKeyTyped(typist->window);
    typist->lastKey = now;
    return G_SOURCE_CONTINUE;
  }, &typist);
  frames.lastKey = &typist.lastKey;
  frames.pauseEnded = &typist.pauseEnded;
  spinFor(G_USEC_PER_SEC / 10);
  frames.reset();
  const guint echoing = g_timeout_add(100, +[](gpointer w) -> gboolean {
    gtk_widget_queue_draw(static_cast<GtkWidget*>(w));
    return G_SOURCE_CONTINUE;
  }, echo);
  if (repaintsChanges) {
    EXPECT_TRUE(spinUntil([&] { return frames.energyAfterEchoWhileTyping >= 4; }))
        << frames.energyAfterEchoWhileTyping << " frames after an echo's";
  } else {
    EXPECT_TRUE(spinUntil([&] { return frames.energyWithEcho >= 4; })) << frames.energyWithEcho << " frames with an echo";
  }
  g_source_remove(echoing);
  g_source_remove(keys);
  if (repaintsChanges) {
    EXPECT_EQ(frames.energyWithEcho, 0) << "of " << frames.all << " frames";
    EXPECT_EQ(frames.energyAloneWhileTyping, frames.energyAfterEchoWhileTyping)
        << frames.energyAlone << " painted alone in all";
  } else {
    EXPECT_EQ(frames.energyAloneWhileTyping, 0) << frames.energyAlone << " painted alone in all";
  }
  // The echo's frame only shows the picture the timer made when its frame fell due.
  EXPECT_EQ(frames.picturedWithEcho, 0);
  if (inMemory)
    EXPECT_GE(busy.picturesMade(),
              static_cast<unsigned long>(repaintsChanges ? frames.energyAfterEchoWhileTyping : frames.energyWithEcho));

  // The typing pauses: the animation paints on its own again, 0.3 s after the last key.
  frames.reset();
  const unsigned long paused = busy.framesDrawn();
  ASSERT_TRUE(spinUntil([&] { return busy.framesDrawn() >= paused + 5; }));
  EXPECT_GE(frames.firstEnergy - typist.lastKey, G_USEC_PER_SEC * 3 / 10);
  EXPECT_EQ(frames.energyWithEcho, 0);
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
}

TEST_F(TabBarTest, WhileTheUserTypesEnergyFramesRideOnTheWindowsOwn) { energyRidesOnTypedFrames(false); }

TEST_F(TabBarTest, WhileTheUserTypesUnderTheCairoRendererEnergyFramesFollowTheEchoesWithPicturesMadeBefore) {
  if (testing::inChildProcessWith({{"GDK_DEBUG", "gl-disable"}}) != testing::Child::here) return;
  energyRidesOnTypedFrames(true);
}

}  // namespace
}  // namespace kavro::window
