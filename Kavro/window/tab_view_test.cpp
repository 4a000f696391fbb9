// The tab view and pane views in a real GTK window on a private Xvfb display, with fake sessions.
#include "Kavro/window/tab_view.h"

#include <gsk/gl/gskglrenderer.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Kavro/window/fake_session.h"
#include "Kavro/window/tabs/session_icon_view.h"
#include "Kavro/window/window_test_util.h"
#include "Kavro/window_rules/tab_symbols.h"
#include "platform/ui/gl_frames.h"
#include "platform/testing/needs.h"

namespace kavro::window {
namespace {

using testing::spinUntil;
using testing::TestDisplay;
using testing::typeKeys;

bool shown(GtkWidget* w) { return gtk_widget_get_visible(w); }
// Defined below, with the tests of drawing.
std::vector<uint8_t> renderedPixels(GskRenderer* renderer, GskRenderNode* node, int width, int height);
std::string text(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }

using Phase = TerminalSession::Phase;

struct Pane {
  std::shared_ptr<TerminalSession> session;
  FakeSurface* surface = nullptr;
  std::unique_ptr<PaneView> view;
  Uuid id = Uuid::random();
};

class TabViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  }
  void TearDown() override {
    tab.reset();
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    panes.clear();
  }

  // Shows `child` alone in the test's window.
  void showInWindow(GtkWidget* child) {
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    gtk_window_set_child(GTK_WINDOW(window), child);
    gtk_widget_set_visible(child, TRUE);
    gtk_window_present(GTK_WINDOW(window));
  }

  Pane& addPane(const std::string& title, bool starts = true) {
    panes.push_back(std::make_unique<Pane>());
    Pane& p = *panes.back();
    p.session = makeFakeSession(defaults, title, "terminal", {"~ %"}, starts, &p.surface);
    p.view = std::make_unique<PaneView>(p.session);
    return p;
  }

  // A on the left, B above C on the right.
  TerminalTabList::Tab threeTab() {
    using tabs::Layout;
    TerminalTabList::Tab t;
    t.id = tabID;
    t.layout = Layout::split(tabs::Direction::right, 0.5, Layout::leaf({panes[0]->id, 1}),
                             Layout::split(tabs::Direction::down, 0.5, Layout::leaf({panes[1]->id, 2}),
                                           Layout::leaf({panes[2]->id, 3})));
    t.focused = panes[0]->id;
    return t;
  }
  TerminalTabList::Tab singleTab() {
    TerminalTabList::Tab t;
    t.id = tabID;
    t.layout = tabs::Layout::leaf({panes[0]->id, 1});
    t.focused = panes[0]->id;
    return t;
  }

  void show(const TerminalTabList::Tab& t, int width = 900, int height = 600) {
    tab = std::make_unique<TabView>(t);
    for (auto& p : panes) tab->addPane(p->view.get(), p->id);
    tab->updateTab(t);
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_child(GTK_WINDOW(window), tab->widget());
    forwardKeysToTheFocusedTerminal();
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(spinUntil([&] {
      return gtk_widget_get_mapped(tab->widget()) && gtk_widget_get_width(tab->widget()) == width;
    }));
  }

  // The window's one key controller, as Kavro's window holds it: each key to the focused terminal.
  void forwardKeysToTheFocusedTerminal() {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey* k, guint keyval, guint keycode, GdkModifierType state,
                                    gpointer data) -> gboolean {
                       auto* self = static_cast<TabViewTest*>(data);
                       GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(self->window));
                       for (auto& p : self->panes)
                         if (p->surface && p->surface->view() == focus)
                           return p->surface->keyPressed({keyval, keycode, uint32_t(state),
                                                          gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(k))});
                       return FALSE;
                     }),
                     this);
    gtk_widget_add_controller(window, keys);
  }

  MemoryDefaults defaults;
  Uuid tabID = Uuid::random();
  std::vector<std::unique_ptr<Pane>> panes;
  std::unique_ptr<TabView> tab;
  GtkWidget* window = nullptr;
};

TEST_F(TabViewTest, AWaitingSessionAttachesWhenItsPaneEntersAWindow) {
  Pane& p = addPane("zsh");
  EXPECT_EQ(p.surface->starts, 0);
  show(singleTab());
  EXPECT_EQ(p.surface->starts, 1);
  EXPECT_EQ(p.session->phase.get(), Phase::connected);
  EXPECT_TRUE(p.surface->isLifted());
}

TEST_F(TabViewTest, OneVisiblePaneShowsItsStateOnTheTabOverlayUntilThePhaseChanges) {
  Pane& p = addPane("zsh <b>bold</b>");
  show(singleTab());
  p.session->phase.set(Phase::waiting);
  ASSERT_TRUE(spinUntil([&] { return shown(tab->overlay().widget()); }));
  EXPECT_EQ(text(tab->overlay().statusLabel()), "Starting…");
  EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(tab->overlay().spinner())));
  EXPECT_TRUE(tab->overlay().buttonRow().buttons().empty());
  // Titles are plain text, never markup.
  EXPECT_EQ(text(tab->overlay().nameLabel()), "zsh <b>bold</b>");
  EXPECT_FALSE(shown(p.view->overlay().widget()));
  EXPECT_TRUE(tab->dividers().empty());

  // A shown tab overlay takes every press over the tab.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_width(tab->overlay().widget()) == 900; }));
  GtkWidget* picked = gtk_widget_pick(tab->widget(), 30, 30, GTK_PICK_DEFAULT);
  EXPECT_TRUE(picked == tab->overlay().widget() || gtk_widget_is_ancestor(picked, tab->overlay().widget()));

  // The session connects: the overlay goes without any call to the tab view.
  p.session->phase.set(Phase::connected);
  EXPECT_TRUE(spinUntil([&] { return !shown(tab->overlay().widget()); }));
}

TEST_F(TabViewTest, TryAgainReattachesOnlyAFailedSession) {
  Pane& p = addPane("zsh", false);
  show(singleTab());
  EXPECT_EQ(p.session->phase.get(), Phase::failed);
  // The pane attached at the window's layout; the tab shows what that made of it just after.
  ASSERT_TRUE(spinUntil([&] {
    return shown(tab->overlay().widget()) && text(tab->overlay().statusLabel()) == "The terminal couldn't start.";
  }));
  EXPECT_FALSE(gtk_spinner_get_spinning(GTK_SPINNER(tab->overlay().spinner())));
  std::vector<GtkWidget*> buttons = tab->overlay().buttonRow().buttons();
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[0])), "Try Again");
  EXPECT_FALSE(shown(p.view->endedNote().widget()));

  int starts = p.surface->starts;
  p.surface->startSucceeds = true;
  g_signal_emit_by_name(buttons[0], "clicked");
  EXPECT_EQ(p.surface->starts, starts + 1);
  EXPECT_EQ(p.session->phase.get(), Phase::connected);
  ASSERT_TRUE(spinUntil([&] { return !shown(tab->overlay().widget()); }));
  // The old button's action no longer does anything once the phase left failed.
  tab->overlay().buttonRow().press(0);
  EXPECT_EQ(p.surface->starts, starts + 1);
}

TEST_F(TabViewTest, APaneWhoseHelperDoesNotAnswerSaysSoUntilItAnswersAgain) {
  Pane& live = addPane("zsh");
  Pane& ended = addPane("make");
  addPane("top");
  show(threeTab());
  ended.session->phase.set(Phase::ended);
  ASSERT_TRUE(spinUntil([&] { return shown(ended.view->endedNote().widget()); }));
  EXPECT_FALSE(shown(live.view->endedNote().widget()));
  for (Pane* p : {&live, &ended}) p->session->helperAnswering.set(false);
  for (Pane* p : {&live, &ended}) {
    ASSERT_TRUE(spinUntil([&] {
      return shown(p->view->endedNote().widget()) &&
             text(p->view->endedNote().label()) == "The session helper is not answering.";
    })) << p->session->command.title;
    EXPECT_EQ(p->session->phase.get(), p == &ended ? Phase::ended : Phase::connected) << "a notice, no new phase";
  }
  for (Pane* p : {&live, &ended}) p->session->helperAnswering.set(true);
  ASSERT_TRUE(spinUntil([&] { return !shown(live.view->endedNote().widget()); }));
  EXPECT_TRUE(shown(ended.view->endedNote().widget()));
  EXPECT_EQ(text(ended.view->endedNote().label()), "Session ended. Press Return to connect again.");

  // A pane whose attach client alone went away has not ended: its note says what happened.
  live.session->phase.set(Phase::failed);
  live.session->hasStarted.set(true);
  live.session->connectionLost.set(true);
  ASSERT_TRUE(spinUntil([&] {
    return shown(live.view->endedNote().widget()) &&
           text(live.view->endedNote().label()) ==
               "The connection to this session was lost. Press Return to connect again.";
  }));
}

TEST_F(TabViewTest, SplitPanesShowTheirOwnOverlaysAndEndedNotes) {
  addPane("zsh");
  Pane& failed = addPane("top", false);
  Pane& ended = addPane("make");
  show(threeTab());
  ended.session->phase.set(Phase::ended);
  ASSERT_TRUE(spinUntil([&] { return shown(ended.view->endedNote().widget()); }));
  EXPECT_FALSE(shown(tab->overlay().widget()));
  EXPECT_TRUE(shown(failed.view->overlay().widget()));
  EXPECT_EQ(text(failed.view->overlay().statusLabel()), "The terminal couldn't start.");
  EXPECT_EQ(failed.view->overlay().buttonRow().buttons().size(), 1u);
  EXPECT_FALSE(shown(failed.view->endedNote().widget()));
  EXPECT_FALSE(shown(ended.view->overlay().widget()));
  EXPECT_FALSE(shown(panes[0]->view->overlay().widget()));
  EXPECT_FALSE(shown(panes[0]->view->endedNote().widget()));

  // The note's bottom stays 24 above the pane's bottom.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_height(ended.view->endedNote().widget()) > 0; }));
  graphene_rect_t note;
  ASSERT_TRUE(gtk_widget_compute_bounds(ended.view->endedNote().widget(), ended.view->widget(), &note));
  EXPECT_EQ(note.origin.y + note.size.height, gtk_widget_get_height(ended.view->widget()) - 24);

  // A session that failed after it had started shows the note, not the overlay.
  failed.session->hasStarted.set(true);
  ASSERT_TRUE(spinUntil([&] { return shown(failed.view->endedNote().widget()); }));
  EXPECT_FALSE(shown(failed.view->overlay().widget()));

  // A zoomed tab whose zoomed pane cannot start shows the tab overlay for it.
  failed.session->hasStarted.set(false);
  TerminalTabList::Tab zoomed = threeTab();
  zoomed.zoomed = failed.id;
  tab->updateTab(zoomed);
  EXPECT_TRUE(shown(tab->overlay().widget()));
  EXPECT_EQ(text(tab->overlay().nameLabel()), "top");
  EXPECT_FALSE(shown(failed.view->overlay().widget()));
}

// The overlay looked its commands' symbols ("terminal", "cloud") up as icon names, which no theme
// has, and so showed no logo while starting or after a failure.
TEST_F(TabViewTest, EverySymbolTheWindowNamesIsAnIconOfTheThemeAndTheOverlayShowsIt) {
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  for (const std::string& symbol : knownSymbols()) {
    std::optional<std::string> icon = symbolIconName(symbol);
    ASSERT_TRUE(icon) << symbol;
    EXPECT_TRUE(gtk_icon_theme_has_icon(theme, icon->c_str())) << symbol << " as " << *icon;
  }
  // Names the window gives the theme directly.
  EXPECT_TRUE(gtk_icon_theme_has_icon(theme, "system-software-update"));

  TabOverlay overlay;
  showInWindow(overlay.widget());
  for (const char* symbol : {"terminal", "cloud"}) {
    overlay.apply({"Starting…", true, {}}, "sh", symbol);
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(overlay.logo())), GTK_IMAGE_PAINTABLE) << symbol;
    EXPECT_TRUE(spinUntil([&] { return shown(overlay.logo()); })) << symbol;
  }
  // A symbol nobody knows shows no logo, and the name keeps its place.
  overlay.apply({"The terminal couldn't start.", false, {}}, "sh", "no.such.symbol");
  EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(overlay.logo())), GTK_IMAGE_EMPTY);
  gtk_window_destroy(GTK_WINDOW(window));
  window = nullptr;
}

// Fault: the overlay's logo was drawn in the theme's text colour, not in the secondary label
// colour the status under it has.
TEST_F(TabViewTest, TheTabOverlaysLogoIsTintedWithTheSecondaryLabelColourInLightAndDark) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean preferDark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
  TabOverlay overlay;
  showInWindow(overlay.widget());
  overlay.apply({"Starting…", true, {}}, "sh", "terminal");
  auto logoColour = [&] {
    GdkRGBA c;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(overlay.logo()), &c);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return c;
  };
  auto near = [](GdkRGBA a, GdkRGBA b) {
    return std::abs(a.red - b.red) < 0.01 && std::abs(a.green - b.green) < 0.01 && std::abs(a.blue - b.blue) < 0.01 &&
           std::abs(a.alpha - b.alpha) < 0.01;
  };
  for (gboolean dark : {gboolean(FALSE), gboolean(TRUE), gboolean(FALSE)}) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    ASSERT_EQ(prefersDark(), bool(dark)) << "the test's theme decides the style alone";
    const GdkRGBA want = tintColour(TerminalTabItem::Tint::secondaryLabel, dark);
    GdkRGBA got{};
    EXPECT_TRUE(spinUntil([&] { return near(got = logoColour(), want); }))
        << (dark ? "dark" : "light") << ": " << got.red << "," << got.green << "," << got.blue << "," << got.alpha;
  }
  g_object_set(settings, "gtk-application-prefer-dark-theme", preferDark, nullptr);
  gtk_window_destroy(GTK_WINDOW(window));
  window = nullptr;
}

TEST_F(TabViewTest, TheTabOverlaysLogoReturnsAfterAStateWithoutASymbol) {
  // Fixed fault: a logo hidden for a command without a symbol was measured while hidden, as no size,
  // and so stayed hidden for every later command.
  TabOverlay overlay;
  showInWindow(overlay.widget());
  const char* symbol = "xmark";
  OverlayState starting{"Starting…", true, {}};
  auto logoHeight = [&] {
    graphene_rect_t b;
    return shown(overlay.logo()) && gtk_widget_compute_bounds(overlay.logo(), overlay.widget(), &b) ? b.size.height
                                                                                                   : 0.0f;
  };
  overlay.apply(starting, "sh", symbol);
  ASSERT_TRUE(spinUntil([&] { return logoHeight() > 0; }));
  overlay.apply(starting, "sh", "");
  ASSERT_TRUE(spinUntil([&] { return !shown(overlay.logo()); }));
  overlay.apply(starting, "sh", symbol);
  EXPECT_TRUE(spinUntil([&] { return logoHeight() > 0; }));
  gtk_window_destroy(GTK_WINDOW(window));
  window = nullptr;
}

TEST_F(TabViewTest, OverlayButtonsStayWhileTheirTitlesDo) {
  PaneOverlay overlay;
  int ran = 0;
  overlay.apply({"a", false, {{"One", [&] { ran = 1; }}, {"Two", [&] { ran = 2; }}}});
  std::vector<GtkWidget*> before = overlay.buttonRow().buttons();
  ASSERT_EQ(before.size(), 2u);
  overlay.apply({"b", true, {{"One", [&] { ran = 10; }}, {"Two", [&] { ran = 20; }}}});
  EXPECT_EQ(overlay.buttonRow().buttons(), before);
  g_signal_emit_by_name(before[1], "clicked");
  EXPECT_EQ(ran, 20);
  overlay.buttonRow().press(2);  // a stale tag does nothing
  EXPECT_EQ(ran, 20);
  overlay.apply({"c", false, {{"Other", [&] { ran = 3; }}}});
  std::vector<GtkWidget*> after = overlay.buttonRow().buttons();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(after[0])), "Other");
}

TEST_F(TabViewTest, ReturnReconnectsOnlyEndedOrFailedSessionsWithoutCommandModifiers) {
  Pane& p = addPane("zsh");
  show(singleTab());
  struct Case {
    Phase phase;
    guint key;
    GdkModifierType modifiers;
    bool used;
  } cases[] = {
      {Phase::ended, GDK_KEY_Return, GdkModifierType(0), true},
      {Phase::ended, GDK_KEY_Return, GDK_SHIFT_MASK, true},
      {Phase::failed, GDK_KEY_KP_Enter, GdkModifierType(0), true},
      {Phase::ended, GDK_KEY_Return, GDK_CONTROL_MASK, false},
      {Phase::ended, GDK_KEY_Return, GDK_ALT_MASK, false},
      {Phase::ended, GDK_KEY_Return, GDK_SUPER_MASK, false},
      {Phase::ended, GDK_KEY_a, GdkModifierType(0), false},
      {Phase::connected, GDK_KEY_Return, GdkModifierType(0), false},
      {Phase::waiting, GDK_KEY_Return, GdkModifierType(0), false},
  };
  for (const Case& c : cases) {
    p.session->phase.set(c.phase);
    int starts = p.surface->starts;
    EXPECT_EQ(p.view->handleReturnKey(c.key, c.modifiers), c.used) << int(c.phase) << " " << c.key;
    EXPECT_EQ(p.surface->starts, starts + (c.used ? 1 : 0));
  }
}

TEST_F(TabViewTest, TheViewTakesOnlyDividerBandsAndCornersAndCardsNever) {
  addPane("a");
  addPane("b");
  addPane("c");
  show(threeTab());
  // The panes attached at the window's layout; their "Starting…" overlays go just after.
  ASSERT_TRUE(spinUntil([&] {
    for (auto& p : panes)
      if (shown(p->view->overlay().widget())) return false;
    return !shown(tab->overlay().widget());
  }));
  // The gap between A and the right column is at x 446..454.
  EXPECT_TRUE(tab->takesPointer({441, 100}));
  EXPECT_FALSE(tab->takesPointer({439, 100}));
  EXPECT_TRUE(tab->takesPointer({9, 1}));  // A's top-left corner
  EXPECT_EQ(tab->cursorAt({441, 100}), "col-resize");
  EXPECT_EQ(tab->cursorAt({700, 296}), "row-resize");
  EXPECT_EQ(tab->cursorAt({9, 1}), "grab");
  EXPECT_EQ(tab->cursorAt({200, 200}), "");

  GtkWidget* inPane = gtk_widget_pick(tab->widget(), 200, 200, GTK_PICK_DEFAULT);
  EXPECT_TRUE(inPane == panes[0]->view->content() || gtk_widget_is_ancestor(inPane, panes[0]->view->content()));
  // Over a card's margin (the right margin of the tab) no card takes the press.
  GtkWidget* margin = gtk_widget_pick(tab->widget(), 895, 100, GTK_PICK_DEFAULT);
  for (auto& p : panes) EXPECT_NE(margin, tab->card(p->id)->widget());
  GtkWidget* band = gtk_widget_pick(tab->widget(), 441, 100, GTK_PICK_DEFAULT);
  EXPECT_TRUE(band && !gtk_widget_is_ancestor(band, panes[0]->view->widget()));

  // A zoomed tab has neither bands nor handles.
  TerminalTabList::Tab zoomed = threeTab();
  zoomed.zoomed = panes[0]->id;
  tab->updateTab(zoomed);
  EXPECT_FALSE(tab->takesPointer({441, 100}));
  EXPECT_FALSE(tab->takesPointer({9, 1}));
  EXPECT_FALSE(shown(panes[1]->view->widget()));
  EXPECT_FALSE(shown(tab->card(panes[1]->id)->widget()));
}

// A zoomed pane looked like a tab of one pane: only the View menu's tick said it was zoomed.
TEST_F(TabViewTest, AZoomedPaneShowsABadgeThatSaysSo) {
  addPane("a");
  addPane("b");
  addPane("c");
  show(threeTab());
  ASSERT_TRUE(spinUntil([&] { return !shown(tab->overlay().widget()); }));
  EXPECT_EQ(tab->zoomBadge(), std::nullopt);
  // Light pixels in a part of the tab as its window's renderer draws it.
  auto lightIn = [&](const Rect& r) {
    GdkPaintable* paintable = gtk_widget_paintable_new(tab->widget());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    const int w = gtk_widget_get_width(tab->widget()), h = gtk_widget_get_height(tab->widget());
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    std::vector<uint8_t> pixels =
        node ? renderedPixels(gtk_native_get_renderer(gtk_widget_get_native(tab->widget())), node, w, h)
             : std::vector<uint8_t>();
    if (node) gsk_render_node_unref(node);
    g_object_unref(paintable);
    size_t n = 0;
    if (pixels.size() != size_t(w) * size_t(h) * 4) return n;
    for (int y = int(r.y); y < int(r.maxY()) && y < h; ++y)
      for (int x = int(r.x); x < int(r.maxX()) && x < w; ++x) {
        const uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++n;
      }
    return n;
  };

  TerminalTabList::Tab zoomed = threeTab();
  zoomed.zoomed = panes[1]->id;
  tab->updateTab(zoomed);
  std::optional<Rect> badge = tab->zoomBadge();
  ASSERT_TRUE(badge);
  // In the zoomed pane's top right corner, which now fills the tab.
  graphene_rect_t pane;
  ASSERT_TRUE(gtk_widget_compute_bounds(panes[1]->view->widget(), tab->widget(), &pane));
  EXPECT_NEAR(badge->maxX(), pane.origin.x + pane.size.width - 10, 1);
  EXPECT_NEAR(badge->y, pane.origin.y + 10, 1);
  EXPECT_GT(pane.size.width, 800);
  // Drawn: its text is light over the pane's dark.
  size_t lit = 0;
  EXPECT_TRUE(spinUntil([&] { return (lit = lightIn(*badge)) > 20; })) << lit;

  tab->updateTab(threeTab());
  EXPECT_EQ(tab->zoomBadge(), std::nullopt);
  EXPECT_TRUE(spinUntil([&] { return lightIn(*badge) * 4 < lit; }));
}

TEST_F(TabViewTest, ADividerDragReportsOnceOnReleaseAndADoubleClickAsksForHalf) {
  addPane("a");
  addPane("b");
  addPane("c");
  show(threeTab());
  std::vector<std::pair<std::vector<int>, double>> resized;
  tab->onResize = [&](const std::vector<int>& path, double ratio) { resized.push_back({path, ratio}); };

  tab->pointerDown({448, 100}, 1);
  tab->pointerDragged({500, 100});
  tab->pointerDragged({600, 100});
  EXPECT_TRUE(resized.empty());  // the panes follow, the model waits for the release
  ASSERT_TRUE(spinUntil([&] {
    graphene_rect_t b;
    return gtk_widget_compute_bounds(panes[0]->view->widget(), tab->widget(), &b) && b.size.width == 590;
  }));
  tab->pointerUp({600, 100});
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].first, std::vector<int>{});
  EXPECT_DOUBLE_EQ(resized[0].second, 590.0 / 876);

  // A click without movement reports nothing; the second click of a double click asks for 0.5.
  tab->updateTab(threeTab());
  resized.clear();
  tab->pointerDown({700, 296}, 1);
  tab->pointerUp({700, 296});
  EXPECT_TRUE(resized.empty());
  tab->pointerDown({700, 296}, 2);
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].first, std::vector<int>{1});
  EXPECT_EQ(resized[0].second, 0.5);
  // A third click grabs the divider again.
  tab->pointerDown({700, 296}, 3);
  EXPECT_TRUE(tab->hasDividerDrag());
  // updateTab drops a divider drag silently.
  tab->updateTab(threeTab());
  tab->pointerDragged({700, 200});
  tab->pointerUp({700, 200});
  EXPECT_EQ(resized.size(), 1u);
}

TEST_F(TabViewTest, APaneDragMovesOnlyOnAFittingDropAndEndsOnEveryInterruption) {
  addPane("a");
  addPane("b");
  addPane("c");
  show(threeTab());
  struct Move {
    Uuid source, target;
    Direction4 side;
  };
  std::vector<Move> moved;
  tab->onMove = [&](const Uuid& s, const Uuid& t, Direction4 d) { moved.push_back({s, t, d}); };

  // Less than 5 points of movement is a click: it focuses, it moves nothing.
  tab->pointerDown({9, 1}, 1);
  EXPECT_TRUE(tab->hasPaneDrag());
  tab->pointerDragged({13, 1});
  EXPECT_FALSE(tab->paneDragActive());
  tab->pointerUp({13, 1});
  EXPECT_FALSE(tab->hasPaneDrag());
  EXPECT_TRUE(moved.empty());

  // Onto C's bottom edge: the destination shows, and the release asks for the move.
  tab->pointerDown({9, 1}, 1);
  tab->pointerDragged({600, 580});
  EXPECT_TRUE(tab->paneDragActive());
  ASSERT_TRUE(tab->paneDropTarget());
  EXPECT_EQ(tab->paneDropTarget()->frame, (Rect{8, 450, 884, 142}));
  EXPECT_TRUE(shown(tab->moveOverlay().widget()));
  EXPECT_TRUE(tab->moveOverlay().drop().has_value());
  tab->pointerUp({600, 580});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].source, panes[0]->id);
  EXPECT_EQ(moved[0].target, panes[2]->id);
  EXPECT_EQ(moved[0].side, Direction4::down);
  EXPECT_FALSE(shown(tab->moveOverlay().widget()));

  // Every interruption ends a drag in progress.
  std::vector<std::pair<const char*, std::function<void()>>> endings = {
      {"a new press", [&] { tab->pointerDown({200, 200}, 1); }},
      {"another layout", [&] {
         TerminalTabList::Tab t = threeTab();
         t.layout = t.layout.settingRatio({}, 0.4);
         tab->updateTab(t);
       }},
      {"a zoom", [&] {
         TerminalTabList::Tab t = threeTab();
         t.zoomed = panes[1]->id;
         tab->updateTab(t);
       }},
      {"a resized window", [&] {
         gtk_window_set_default_size(GTK_WINDOW(window), 800, 500);
         spinUntil([&] { return !tab->hasPaneDrag(); });
       }},
      {"the tab overlay", [&] {
         panes[1]->session->phase.set(Phase::waiting);
         TerminalTabList::Tab t = threeTab();
         t.zoomed = panes[1]->id;
         tab->updateTab(t);
       }},
      {"leaving the window", [&] { gtk_window_set_child(GTK_WINDOW(window), nullptr); }},
  };
  for (auto& [name, end] : endings) {
    tab->updateTab(threeTab());
    panes[1]->session->phase.set(Phase::connected);
    tab->updateOverlays();
    if (!gtk_widget_get_parent(tab->widget())) gtk_window_set_child(GTK_WINDOW(window), tab->widget());
    spinUntil([&] { return gtk_widget_get_mapped(tab->widget()); });
    Rect c = tab->contentRect();
    tab->pointerDown({c.x + 1, c.y + 1}, 1);
    tab->pointerDragged({c.maxX() - 100, c.maxY() - 5});
    ASSERT_TRUE(tab->paneDragActive()) << name;
    end();
    EXPECT_FALSE(tab->hasPaneDrag()) << name;
    EXPECT_FALSE(shown(tab->moveOverlay().widget())) << name;
  }
  EXPECT_EQ(moved.size(), 1u);
}

TEST_F(TabViewTest, EscapeFromTheKeyboardEndsAPaneDragWithoutAMoveAndReachesNoTerminal) {
  KAVRO_NEEDS(testing::hasXdotool(), "xdotool (not found on PATH)");
  addPane("a");
  addPane("b");
  addPane("c");
  show(threeTab());
  std::string title = "kavro-escape-" + std::to_string(getpid());
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  std::vector<Uuid> moved;
  tab->onMove = [&](const Uuid& s, const Uuid&, Direction4) { moved.push_back(s); };
  // The window must be the keyboard's before the drag: losing it would end the drag by itself.
  ASSERT_TRUE(typeKeys(title));
  ASSERT_TRUE(spinUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)); }));

  tab->pointerDown({9, 1}, 1);  // A's corner; A's terminal takes the focus
  tab->pointerDragged({600, 580});
  ASSERT_TRUE(tab->paneDragActive());
  ASSERT_TRUE(tab->paneDropTarget());
  ASSERT_EQ(gtk_root_get_focus(GTK_ROOT(window)), panes[0]->view->content());

  ASSERT_TRUE(typeKeys(title, {"Escape"}));
  ASSERT_TRUE(spinUntil([&] { return !tab->hasPaneDrag(); }));
  EXPECT_FALSE(tab->paneDropTarget());
  EXPECT_FALSE(shown(tab->moveOverlay().widget()));
  for (auto& p : panes) EXPECT_TRUE(p->surface->keys.empty());
  // The button comes up later over the target: the drag is over, nothing moves.
  tab->pointerUp({600, 580});
  EXPECT_TRUE(moved.empty());

  // Without a drag the next Escape goes to the focused terminal, so the first one was swallowed.
  ASSERT_TRUE(typeKeys(title, {"Escape"}));
  ASSERT_TRUE(spinUntil([&] { return !panes[0]->surface->keys.empty(); }));
  EXPECT_EQ(panes[0]->surface->keys, std::vector<guint>{GDK_KEY_Escape});
}

TEST_F(TabViewTest, ADropThatNoLongerFitsShowsNoTargetAndMovesNothing) {
  addPane("a");
  addPane("b");
  addPane("c");
  show(threeTab(), 900, 200);
  std::vector<Uuid> moved;
  tab->onMove = [&](const Uuid& s, const Uuid&, Direction4) { moved.push_back(s); };
  tab->pointerDown({9, 1}, 1);
  tab->pointerDragged({600, 190});  // below C: three stacked panes need 256 points
  EXPECT_TRUE(tab->paneDragActive());
  EXPECT_FALSE(tab->paneDropTarget());
  EXPECT_TRUE(shown(tab->moveOverlay().widget()));  // the dragged pane keeps glowing
  EXPECT_FALSE(tab->moveOverlay().drop());
  tab->pointerUp({600, 190});
  EXPECT_TRUE(moved.empty());
}

TEST_F(TabViewTest, TheWindowTurnsDarkWithTheTerminalForEveryDarkSetting) {
  // A theme named "-dark" darkened the terminals but left the window's own glass light, so light
  // text stood on light panes; GTK_THEME=Adwaita:dark, which GTK itself obeys over its settings,
  // turned GTK's texts light and left everything of ours light.
  GtkSettings* settings = gtk_settings_get_default();
  gboolean preferDark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme, nullptr);
  const char* env = g_getenv("GTK_THEME");
  const std::string envBefore = env ? env : "";
  struct Case {
    gboolean preferDark;
    const char* theme;
    const char* gtkThemeEnv;  // unset when null
    bool dark;
  };
  for (const Case& c : {Case{FALSE, "Adwaita", nullptr, false}, Case{TRUE, "Adwaita", nullptr, true},
                        Case{FALSE, "Adwaita-dark", nullptr, true}, Case{FALSE, "dark", nullptr, false},
                        Case{FALSE, "Adwaita", "Adwaita:dark", true}, Case{FALSE, "Adwaita", "Adwaita-dark", true},
                        Case{FALSE, "Adwaita", "", false},
                        // What GTK_THEME names wins over the settings, either way.
                        Case{TRUE, "Adwaita-dark", "Adwaita", false}, Case{TRUE, "Adwaita", "Adwaita:light", false},
                        Case{FALSE, "Adwaita", "Adwaita:darker", false}}) {
    if (c.gtkThemeEnv) g_setenv("GTK_THEME", c.gtkThemeEnv, TRUE);
    else g_unsetenv("GTK_THEME");
    {
      platform::ui::testing::MainLoopWatchdog::Excused excused("GTK parses the whole theme at once");
      g_object_set(settings, "gtk-application-prefer-dark-theme", c.preferDark, "gtk-theme-name", c.theme, nullptr);
    }
    EXPECT_EQ(prefersDark(), c.dark) << c.preferDark << " " << c.theme << " GTK_THEME=" << (c.gtkThemeEnv ? c.gtkThemeEnv : "(unset)");
  }
  if (env) g_setenv("GTK_THEME", envBefore.c_str(), TRUE);
  else g_unsetenv("GTK_THEME");
  platform::ui::testing::MainLoopWatchdog::Excused excused("GTK parses the whole theme at once");
  g_object_set(settings, "gtk-application-prefer-dark-theme", preferDark, "gtk-theme-name", theme, nullptr);
  g_free(theme);
}

// Over a flat backdrop a pane whose terminal paints its card's colour itself leaves its card
// undrawn (GTK's GL renderer blended a layer of the pane's size under every terminal frame); a
// pane whose terminal leaves that to what lies under it keeps its card. The terminal follows the
// appearance. Flat frames are settled once a process: the test runs in one of its own.
TEST_F(TabViewTest, OverAFlatBackdropATerminalThatPaintsItsCardsColourLeavesTheCardUndrawn) {
  const testing::Child where = testing::inChildProcessWith({{"GSK_RENDERER", "gl"}}, true);
  if (where == testing::Child::skipped) GTEST_SKIP() << "GDK's GL is drawn by a GPU here";
  if (where != testing::Child::here) return;
  platform::ui::prepareDrawing(gdk_display_get_default());
  if (!platform::ui::windowFramesDrawnFlat()) GTEST_SKIP() << "GDK's GL is drawn by a GPU here";
  for (bool paints : {true, false}) {
    panes.push_back(std::make_unique<Pane>());
    Pane& p = *panes.back();
    p.session = makeFakeSession(defaults, paints ? "A" : "B", "terminal", {"~ %"}, true, &p.surface);
    p.surface->paintsBackdrop = paints;
    p.view = std::make_unique<PaneView>(p.session);
  }
  TerminalTabList::Tab t;
  t.id = tabID;
  t.layout = tabs::Layout::split(tabs::Direction::right, 0.5, tabs::Layout::leaf({panes[0]->id, 1}),
                                 tabs::Layout::leaf({panes[1]->id, 2}));
  t.focused = panes[0]->id;
  show(t);
  auto cardOver = [&](bool dark) {
    const GdkRGBA c = cardColour(*flatBackdrop(tab->widget()), dark);
    return terminalkit::TerminalColor{c.red, c.green, c.blue, 1};
  };
  auto drawing = [](GtkWidget* w) {
    GdkPaintable* paintable = gtk_widget_paintable_new(w);
    GtkSnapshot* s = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, s, gtk_widget_get_width(w), gtk_widget_get_height(w));
    g_object_unref(paintable);
    return gtk_snapshot_free_to_node(s);
  };
  for (const auto& p : panes) {
    SCOPED_TRACE(p->surface->paintsBackdrop ? "painting terminal" : "plain terminal");
    EXPECT_EQ(p->surface->backdrop, cardOver(prefersDark()));
    PaneCard* card = tab->card(p->id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->covered(), p->surface->paintsBackdrop);
    EXPECT_EQ(p->view->coversItsCard(), p->surface->paintsBackdrop);
    GskRenderNode* node = drawing(card->widget());
    EXPECT_EQ(node != nullptr, !p->surface->paintsBackdrop);
    if (node) gsk_render_node_unref(node);
  }
  // The window's backdrop is still left out under both: the painting terminal covers it.
  graphene_rect_t a;
  ASSERT_TRUE(gtk_widget_compute_bounds(panes[0]->view->widget(), tab->widget(), &a));
  long under = 0;
  for (const cairo_rectangle_int_t& r : opaqueCardParts(tab->widget()))
    if (r.x + r.width <= a.origin.x + a.size.width + 1) under += long(r.width) * r.height;
  EXPECT_GT(under, long(a.size.width * a.size.height / 2));

  GtkSettings* settings = gtk_settings_get_default();
  gboolean before = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &before, nullptr);
  g_object_set(settings, "gtk-application-prefer-dark-theme", !before, nullptr);
  EXPECT_TRUE(spinUntil([&] { return panes[0]->surface->backdrop == cardOver(!before); }))
      << "the terminal kept the other appearance's colour";
  g_object_set(settings, "gtk-application-prefer-dark-theme", before, nullptr);
}

// The pixels of a node drawn by `renderer`, unpremultiplied RGBA rows; empty when the renderer
// is not realized.
std::vector<uint8_t> renderedPixels(GskRenderer* renderer, GskRenderNode* node, int width, int height) {
  std::vector<uint8_t> out;
  if (!gsk_renderer_is_realized(renderer)) return out;
  out.resize(size_t(width) * size_t(height) * 4);
  graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
  gdk_texture_download(texture, out.data(), size_t(width) * 4);
  g_object_unref(texture);
  return out;
}

// The pixels of a node drawn by GTK's cairo renderer, unpremultiplied RGBA rows.
std::vector<uint8_t> drawnPixels(GskRenderNode* node, int width, int height) {
  GskRenderer* renderer = gsk_cairo_renderer_new();
  std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
  if (gsk_renderer_realize(renderer, nullptr, nullptr)) {
    out = renderedPixels(renderer, node, width, height);
    gsk_renderer_unrealize(renderer);
  }
  g_object_unref(renderer);
  return out;
}

// Over a backdrop of one colour, a pane's square content with the four caps of that colour on its
// corners looks as the content clipped to round corners does, for each corner and radius.
TEST(PaneCorners, CapsOfTheBackdropLookAsARoundClip) {
  const GdkRGBA backdrop{0.93f, 0.93f, 0.94f, 1}, content{0.1f, 0.4f, 0.8f, 1};
  const int w = 64, h = 48;
  for (double radius : {8.0, 18.0, 23.5}) {
    graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    GskRoundedRect round;
    gsk_rounded_rect_init_from_rect(&round, &all, float(radius));
    GskRenderNode* square = gsk_color_node_new(&content, &all);
    GskRenderNode* below = gsk_color_node_new(&backdrop, &all);
    GskRenderNode* clipped = gsk_rounded_clip_node_new(square, &round);
    GskRenderNode* clipNodes[] = {below, clipped};
    GskRenderNode* byClip = gsk_container_node_new(clipNodes, 2);
    std::vector<GskRenderNode*> capNodes = {gsk_render_node_ref(below), gsk_render_node_ref(square)};
    for (int corner = 0; corner < 4; ++corner) capNodes.push_back(cornerCap(radius, backdrop, corner, w, h));
    GskRenderNode* byCaps = gsk_container_node_new(capNodes.data(), guint(capNodes.size()));
    std::vector<uint8_t> a = drawnPixels(byClip, w, h), b = drawnPixels(byCaps, w, h);
    int worst = 0, differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      int d = std::abs(int(a[i]) - int(b[i]));
      worst = std::max(worst, d);
      differing += d > 0;
    }
    // Both cover the same pixels; only the antialiased arc may round apart.
    EXPECT_LE(worst, 40) << "radius " << radius;
    EXPECT_LT(differing, int(8 * radius * 3)) << "radius " << radius;
    // A corner pixel is the backdrop's, the middle the content's.
    EXPECT_EQ(b[0], a[0]);
    EXPECT_EQ(b[(size_t(h / 2) * w + w / 2) * 4 + 2], a[(size_t(h / 2) * w + w / 2) * 4 + 2]);
    for (GskRenderNode* n : capNodes) gsk_render_node_unref(n);
    for (GskRenderNode* n : {square, below, clipped, byClip, byCaps}) gsk_render_node_unref(n);
  }
}

// A pane card in a holder of its own, shown in a window.
class PaneCardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
    holder = canvasNew("test-holder");
    canvasHooks(holder).allocate = [this](int, int) { placeChild(card.widget(), frame); };
    gtk_widget_set_parent(card.widget(), holder);
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
    gtk_window_set_child(GTK_WINDOW(window), holder);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(card.widget()) && gtk_widget_get_width(holder) > 0; }));
  }
  void TearDown() override {
    if (window) gtk_window_destroy(GTK_WINDOW(window));
  }
  void place(const Rect& r) {
    frame = r;
    gtk_widget_queue_allocate(holder);
    spinUntil([&] { return gtk_widget_get_width(card.widget()) == int(r.width); });
  }

  PaneCard card;
  Rect frame{10, 7, 100, 76};
  GtkWidget* holder = nullptr;
  GtkWidget* window = nullptr;
};

// Over a flat backdrop, the card's glass folded into one opaque colour, with the backdrop painted
// only around the parts the card covers, gives the pixels of the translucent glass over the whole
// backdrop (GTK's GL renderer draws both), light and dark, square and with round corners.
TEST_F(PaneCardsTest, AnOpaqueCardWithTheBackdropAroundItLooksAsTheGlassOverTheBackdrop) {
  const int w = gtk_widget_get_width(holder), h = gtk_widget_get_height(holder);
  struct Case {
    bool dark;
    GdkRGBA backdrop;
  };
  const Case cases[] = {{false, {0.9333f, 0.9333f, 0.9412f, 1}}, {false, {0.3f, 0.5f, 0.7f, 1}},
                        {false, {0.0196f, 0.6f, 0.999f, 1}}, {true, {0.1176f, 0.1176f, 0.1255f, 1}},
                        {true, {0.8f, 0.2f, 0.05f, 1}},        {true, {0.25f, 0.75f, 0.5f, 1}}};
  GskRenderer* renderer = gsk_gl_renderer_new();
  if (!gsk_renderer_realize(renderer, nullptr, nullptr)) {
    g_object_unref(renderer);
    GTEST_SKIP() << "no GL context for GTK's GL renderer on the test display";
  }
  for (double radius : {0.0, 8.0, 18.0, 23.5}) {
    card.setRadius(radius);
    const std::vector<cairo_rectangle_int_t> holes = opaqueCardParts(holder);
    // The backdrop is left out under most of the card.
    long covered = 0;
    for (const cairo_rectangle_int_t& r : holes) covered += long(r.width) * r.height;
    EXPECT_GT(covered, long(frame.width * frame.height / 2)) << "radius " << radius;
    for (const Case& c : cases) {
      graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
      graphene_point_t at = GRAPHENE_POINT_INIT(float(frame.x), float(frame.y));
      GtkSnapshot* s = gtk_snapshot_new();
      gtk_snapshot_append_color(s, &c.backdrop, &all);
      gtk_snapshot_translate(s, &at);
      drawPaneCard(s, int(frame.width), int(frame.height), radius, c.dark, std::nullopt);
      GskRenderNode* glass = gtk_snapshot_free_to_node(s);
      s = gtk_snapshot_new();
      appendColourAround(s, c.backdrop, w, h, holes);
      gtk_snapshot_translate(s, &at);
      drawPaneCard(s, int(frame.width), int(frame.height), radius, c.dark, c.backdrop);
      GskRenderNode* folded = gtk_snapshot_free_to_node(s);
      std::vector<uint8_t> a = renderedPixels(renderer, glass, w, h), b = renderedPixels(renderer, folded, w, h);
      gsk_render_node_unref(glass);
      gsk_render_node_unref(folded);
      ASSERT_EQ(a.size(), b.size());
      size_t differing = 0, first = a.size();
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
          ++differing;
          first = std::min(first, i);
        }
      EXPECT_EQ(differing, 0u) << "radius " << radius << ", backdrop " << c.backdrop.red << " " << c.backdrop.green
                               << " " << c.backdrop.blue << ", dark " << c.dark << ", first at x "
                               << first / 4 % size_t(w) << " y " << first / 4 / size_t(w) << " (" << int(a[first])
                               << " against " << int(b[first]) << ")";
    }
  }
  gsk_renderer_unrealize(renderer);
  g_object_unref(renderer);
}

// Only a card that is drawn counts, with nothing translucent above it, and only within the widgets
// that hold it.
TEST_F(PaneCardsTest, OnlyADrawnOpaqueCardLeavesOutTheBackdropAndOnlyWithinItsHolders) {
  card.setRadius(8);
  ASSERT_FALSE(opaqueCardParts(holder).empty());
  gtk_widget_set_opacity(card.widget(), 0.5);
  EXPECT_TRUE(opaqueCardParts(holder).empty());
  gtk_widget_set_opacity(card.widget(), 1);
  gtk_widget_set_visible(card.widget(), FALSE);
  EXPECT_TRUE(opaqueCardParts(holder).empty());
  gtk_widget_set_visible(card.widget(), TRUE);
  // A card reaching past the window's content is cut to it.
  GtkWidget* root = gtk_widget_get_parent(holder);
  place(Rect{-30, -20, 400, 300});
  const std::vector<cairo_rectangle_int_t> parts = opaqueCardParts(root);
  ASSERT_FALSE(parts.empty());
  graphene_rect_t b;
  ASSERT_TRUE(gtk_widget_compute_bounds(holder, root, &b));
  for (const cairo_rectangle_int_t& r : parts) {
    EXPECT_GE(r.x, b.origin.x);
    EXPECT_GE(r.y, b.origin.y);
    EXPECT_LE(r.x + r.width, b.origin.x + b.size.width);
    EXPECT_LE(r.y + r.height, b.origin.y + b.size.height);
  }
}

}  // namespace
}  // namespace kavro::window
