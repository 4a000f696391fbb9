#include "platform/ui/connections.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/testing/needs.h"
#include "platform/ui/testing/gtk_test_display.h"

namespace platform::ui {
namespace {

// A view that counts what reaches it; the test ends it and then emits, runs the loop and draws.
struct CountingView {
  int activations = 0, changes = 0, timeouts = 0, idles = 0, ticks = 0;
  std::unique_ptr<int> state = std::make_unique<int>(0);  // freed with the view: a late call reads freed memory
  Connections connections;
};

void runLoopFor(int milliseconds) {
  gint64 end = g_get_monotonic_time() + milliseconds * 1000;
  while (g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

TEST(Connections, ASignalAfterTheViewIsGoneReachesNothing) {
  GSimpleAction* action = g_simple_action_new_stateful("a", nullptr, g_variant_new_boolean(FALSE));
  int reached = 0;
  {
    auto view = std::make_unique<CountingView>();
    CountingView* v = view.get();
    v->connections.connect(action, "activate", [v, &reached](GSimpleAction*, GVariant*) {
      ++*v->state;
      ++v->activations;
      ++reached;
    });
    v->connections.connectAfter(action, "notify::state", [v, &reached](GSimpleAction*, GParamSpec*) {
      ++*v->state;
      ++v->changes;
      ++reached;
    });
    g_action_activate(G_ACTION(action), nullptr);
    g_simple_action_set_state(action, g_variant_new_boolean(TRUE));
    EXPECT_EQ(v->activations, 1);
    EXPECT_EQ(v->changes, 1);
  }
  // The view is gone: under the address sanitizer a handler still connected would be a
  // use-after-free, and without it the count would move.
  g_action_activate(G_ACTION(action), nullptr);
  g_simple_action_set_state(action, g_variant_new_boolean(FALSE));
  EXPECT_EQ(reached, 2);
  g_object_unref(action);
}

TEST(Connections, AnInstanceThatGoesFirstTakesItsHandlersAndTheViewEndsCleanly) {
  CountingView view;
  GSimpleAction* action = g_simple_action_new("b", nullptr);
  gulong id = view.connections.connect(action, "activate", [&view](GSimpleAction*, GVariant*) { ++view.activations; });
  EXPECT_NE(id, 0u);
  g_action_activate(G_ACTION(action), nullptr);
  g_object_unref(action);  // finalised here, before the connections end
  view.connections.disconnect(id);  // forgets a handler whose instance is gone
  view.connections.clear();
  EXPECT_EQ(view.activations, 1);
}

TEST(Connections, OneHandlerCanEndEarlyAndTheOthersStay) {
  CountingView view;
  GSimpleAction* action = g_simple_action_new("c", nullptr);
  gulong first = view.connections.connect(action, "activate", [&view](GSimpleAction*, GVariant*) { ++view.activations; });
  view.connections.connect(action, "activate", [&view](GSimpleAction*, GVariant*) { ++view.changes; });
  view.connections.disconnect(first);
  g_action_activate(G_ACTION(action), nullptr);
  EXPECT_EQ(view.activations, 0);
  EXPECT_EQ(view.changes, 1);
  view.connections.clear();
  g_action_activate(G_ACTION(action), nullptr);
  EXPECT_EQ(view.changes, 1);
  g_object_unref(action);
}

TEST(Connections, SourcesRunWhileTheViewLivesAndNeverAfter) {
  int reached = 0;
  {
    auto view = std::make_unique<CountingView>();
    CountingView* v = view.get();
    guint repeating = v->connections.timeout(5, [v, &reached] {
      ++*v->state;
      ++reached;
      return ++v->timeouts < 3;
    });
    v->connections.idle([v] { ++v->idles; });
    runLoopFor(100);
    EXPECT_EQ(v->timeouts, 3);  // ended itself by returning false
    EXPECT_EQ(v->idles, 1);     // once
    EXPECT_FALSE(v->connections.isActive(repeating));

    // Due later than the view lives.
    guint late = v->connections.timeout(20, [v, &reached] {
      ++*v->state;
      ++reached;
      return true;
    });
    v->connections.idle([v, &reached] {
      ++*v->state;
      ++reached;
    });
    EXPECT_TRUE(v->connections.isActive(late));
    guint cancelled = v->connections.timeout(1, [&reached] {
      ++reached;
      return true;
    });
    v->connections.cancel(cancelled);
    EXPECT_FALSE(v->connections.isActive(cancelled));
  }
  runLoopFor(80);
  EXPECT_EQ(reached, 3);
}

TEST(Connections, ASourceThatEndsItsViewWhileRunningEndsCleanly) {
  auto view = std::make_unique<CountingView>();
  std::unique_ptr<CountingView>* holder = &view;
  view->connections.timeout(1, [holder] {
    holder->reset();  // the view, and its connections with this very source, go here
    return true;
  });
  runLoopFor(50);
  EXPECT_EQ(view, nullptr);
}

TEST(Connections, FrameTicksEndWithTheView) {
  KAVRO_NEEDS(testing::GtkTestDisplay::ready, testing::GtkTestDisplay::missing);
  GtkWidget* window = gtk_window_new();
  GtkWidget* child = gtk_label_new("x");
  gtk_window_set_child(GTK_WINDOW(window), child);
  gtk_window_present(GTK_WINDOW(window));
  int reached = 0;
  {
    auto view = std::make_unique<CountingView>();
    CountingView* v = view.get();
    guint tick = v->connections.tick(child, [v, &reached](GdkFrameClock*) {
      ++*v->state;
      ++reached;
      return ++v->ticks < 1000;
    });
    ASSERT_TRUE(testing::spinUntil([&] { return v->ticks >= 2; }));
    EXPECT_TRUE(v->connections.isTicking(tick));
  }
  int before = reached;
  runLoopFor(100);
  EXPECT_EQ(reached, before);

  // A tick whose widget goes first ends with it, and the view still ends cleanly.
  auto view = std::make_unique<CountingView>();
  GtkWidget* other = gtk_label_new("y");
  gtk_window_set_child(GTK_WINDOW(window), other);
  guint tick = view->connections.tick(other, [&view](GdkFrameClock*) { return ++view->ticks < 1000; });
  ASSERT_TRUE(testing::spinUntil([&] { return view->ticks >= 1; }));
  gtk_window_set_child(GTK_WINDOW(window), nullptr);  // `other` is finalised
  EXPECT_FALSE(view->connections.isTicking(tick));
  view.reset();
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace platform::ui
