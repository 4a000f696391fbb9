#pragma once
// A test on the display, holding the shared terminal over the recording fake of the core, which
// starts each test empty; and one that also holds a started view.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "TerminalKit/corvath_surface_view.h"
#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/testing/display.h"
#include "TerminalKit/testing/fake_corvath.h"
#include "platform/testing/needs.h"

namespace terminalkit::testing {

class FakeCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(displayReady(), displayMissing());
    terminal = CorvathTerminal::shared();
    ASSERT_NE(terminal, nullptr);
    drainMainLoop();
    fake().reset();
  }
  // False when the set-up above skipped or failed: a fixture's own set-up stops there.
  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }
  CorvathTerminal* terminal = nullptr;
};

// Puts `view` alone in a new window, shows it and gives the view the keyboard focus. Returns the
// window, which the caller destroys; false in `focused` when the view did not take the focus.
inline GtkWidget* showFocused(CorvathSurfaceView& view, bool& focused) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), view.widget());
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(view.widget());
  focused = spinUntil([&] {
    view.applyFocus();
    return view.state().focused();
  });
  return window;
}

// A view started on the fake core with the default configuration, the calls of its start
// forgotten. A test that shows it puts it in `window`, which the fixture destroys.
class StartedViewTest : public FakeCoreTest {
 protected:
  void SetUp() override {
    FakeCoreTest::SetUp();
    if (!ready()) return;
    view = std::make_shared<CorvathSurfaceView>(*terminal, TerminalConfiguration{});
    beforeStart();
    ASSERT_TRUE(view->start({"/bin/true"}, {}, std::nullopt));
    fake().calls.clear();
  }
  void TearDown() override {
    view.reset();
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    drainMainLoop();
  }
  // What a fixture gives the view that its start must already see.
  virtual void beforeStart() {}

  std::shared_ptr<CorvathSurfaceView> view;
  GtkWidget* window = nullptr;
};

}  // namespace terminalkit::testing
