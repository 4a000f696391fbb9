#pragma once
// The terminal window run by the real tabs controller with sessions whose terminals are plain
// widgets (FakeSurface), an in-memory defaults store and an update service that shows no popup.
// For the window's tests and screenshots only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kavro/controller/terminal_tabs.h"
#include "Kavro/update/update_popup_content.h"
#include "Kavro/window/fake_session.h"
#include "Kavro/window/window_controller.h"
#include "Kavro/window/window_ports.h"

namespace kavro::window {

// An update popup that never shows.
class SilentUpdatePopup : public UpdatePopupPresenting {
 public:
  void show(const UpdatePopupContent&) override {}
  bool setProgress(const UpdatePopupProgress&, const std::string&) override { return false; }
  void fitWindow() override {}
  void clearClose() override {}
  bool windowExists() const override { return false; }
  bool isVisible() const override { return false; }
  void center() override {}
  void orderFront() override {}
  void makeKeyAndOrderFront() override {}
  void hide() override {}
};


class FakeWindowWorld {
 public:
  // `directory` holds the workspace file; new panes start in it unless told otherwise.
  explicit FakeWindowWorld(std::string directory);
  ~FakeWindowWorld();
  FakeWindowWorld(const FakeWindowWorld&) = delete;
  FakeWindowWorld& operator=(const FakeWindowWorld&) = delete;

  // Opens a tab and shows the window (made on first use).
  void openTab();

  std::string directory;
  MemoryDefaults defaults;
  SavedDirectories saved{defaults};
  std::unique_ptr<Updates> updates;
  std::shared_ptr<TerminalTabs> tabs;
  TerminalWindowController* controller = nullptr;
  std::vector<std::shared_ptr<TerminalSession>> sessions;
  // The lines each new pane's terminal shows; the title of its command.
  std::vector<std::string> lines = {"$ "};
  std::string closeItemTitle;
  int beeps = 0;
  // What the window runs off the main thread (looks at the disk), then answers on the main queue;
  // tests may hold it as a disk that hangs would.
  std::function<void(std::function<void()> work, std::function<void()> done)> inBackground =
      platform::ui::runInBackgroundThenOnMainQueue;
  // The application the window joins as it is made, as the real window does: GTK gives a window
  // the application's menu bar only when it joins before it is shown.
  GtkApplication* application = nullptr;
};

}  // namespace kavro::window
