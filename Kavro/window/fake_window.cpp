/*
 * Wires a `TerminalTabs` to fake sessions, in-memory services and real window views, so the window
 * can run without a helper process. The factories capture `this` and record what they make in the
 * world's fields, so the world must stay at one address and outlive the tabs.
 */
#include "Kavro/window/fake_window.h"

#include <glib.h>


namespace kavro::window {

FakeWindowWorld::FakeWindowWorld(std::string dir) : directory(std::move(dir)) {
  Updates::Environment updateEnv;
  updateEnv.popup = std::make_unique<SilentUpdatePopup>();
  updates = std::make_unique<Updates>(std::move(updateEnv));

  TerminalTabsEnvironment env;
  env.makeWindowController = [this] {
    auto c = std::make_unique<TerminalWindowController>(
        tabs, WindowControllerServices{&defaults, &saved, updates.get(), [this] { ++beeps; }, application,
                                       [this](std::function<void()> work, std::function<void()> done) {
                                         inBackground(std::move(work), std::move(done));
                                       }});
    c->onCloseItemTitle = [this](const std::string& title) { closeItemTitle = title; };
    // A borrowed pointer; whoever called the factory owns the controller.
    controller = c.get();
    return c;
  };
  env.makeTabView = [](const TerminalTabList::Tab& tab) { return std::make_unique<TabViewAdapter>(tab); };
  env.makePaneView = [](std::shared_ptr<TerminalSession> s) { return std::make_unique<PaneViewAdapter>(std::move(s)); };
  env.makeSession = [this](const TerminalCommand& command, const Uuid& id, const std::optional<std::string>& wd) {
    // A copy, so changing `lines` later affects only sessions made afterwards.
    std::vector<std::string> shown = lines;
    auto s = std::make_shared<TerminalSession>(
        command, id, wd, nullptr, defaults,
        [shown](const terminalkit::TerminalConfiguration&) { return std::make_unique<FakeSurface>(shown, true); });
    sessions.push_back(s);
    return s;
  };
  env.poll = [] { return std::map<Uuid, TerminalSessionHost::State>{}; };
  env.kill = [](const std::vector<Uuid>&) {};
  env.beep = [this] { ++beeps; };
  env.log = [](const std::string&) {};
  env.runOnMainQueue = [](std::function<void()> work) {
    // GLib passes a single pointer to a C callback, so the work moves to the heap. It runs on a
    // later turn of the main loop, never inside the caller, and is deleted after its one run.
    auto* w = new std::function<void()>(std::move(work));
    g_idle_add_once(
        [](gpointer p) {
          (*static_cast<std::function<void()>*>(p))();
          delete static_cast<std::function<void()>*>(p);
        },
        w);
  };
  env.localShell = [] { return TerminalCommand::local("/bin/sh", {}); };
  env.defaults = &defaults;
  tabs = std::make_shared<TerminalTabs>(std::move(env), TerminalWorkspaceStore(directory + "/workspace.json"), true);
}

// Lets go of the tabs before the other members are destroyed, since their callbacks use
// `defaults`, `updates` and `sessions`.
FakeWindowWorld::~FakeWindowWorld() { tabs.reset(); }

void FakeWindowWorld::openTab() {
  tabs->openTab(TerminalCommand::local("/bin/sh", {}), directory);
  tabs->showWindow();
}

}  // namespace kavro::window
