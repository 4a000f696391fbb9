#pragma once
// In-memory stand-ins for the window controller, the tab and pane views and the user defaults, so
// the tabs controller runs headless in tests and benchmarks. They record what they were asked.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kavro/controller/terminal_tabs.h"

namespace kavro::fakes {

class MemoryDefaults : public UserDefaults {
 public:
  std::optional<double> doubleValue(const std::string&) const override { return std::nullopt; }
  std::optional<bool> boolValue(const std::string& key) const override {
    auto it = bools.find(key);
    return it == bools.end() ? std::nullopt : std::optional<bool>(it->second);
  }
  std::optional<std::string> stringValue(const std::string&) const override { return std::nullopt; }
  void setDouble(const std::string&, double) override {}
  void setBool(const std::string& key, bool value) override { bools[key] = value; }
  void setString(const std::string&, const std::string&) override {}
  void remove(const std::string& key) override { bools.erase(key); }
  std::map<std::string, bool> bools;
};

class FakePane : public PaneViewPort {
 public:
  explicit FakePane(std::shared_ptr<TerminalSession> s) : session_(std::move(s)) {}
  TerminalSession& session() override { return *session_; }
  void focusContent() override { ++focused; }
  bool containsResponder(const void* responder) const override { return responder == this; }
  int focused = 0;

 private:
  std::shared_ptr<TerminalSession> session_;
};

// What every view did, kept by the test after the controller let a view go.
struct Record {
  int presented = 0, windowsClosed = 0, detached = 0;
  std::vector<std::vector<TerminalTabItem>> items;
  tabs::Rect contentRect{0, 0, 2000, 2000};
};

class FakeTab : public TabViewPort {
 public:
  explicit FakeTab(Record& r) : record(r) {}
  void updateTab(const TerminalTabList::Tab& t) override { tab = t; }
  void addPane(PaneViewPort& pane, const tabs::Pane&) override { panes.push_back(&pane); }
  void removePane(PaneViewPort& pane) override { std::erase(panes, &pane); }
  PaneViewPort* focusedPaneView() override {
    for (PaneViewPort* p : panes)
      if (p->session().id == tab.focused) return p;
    return nullptr;
  }
  void cancelPaneDrag() override {}
  bool allowsPaneRearrangement() const override { return true; }
  tabs::Rect contentRect() const override { return record.contentRect; }
  void detach() override { ++record.detached; }

  Record& record;
  TerminalTabList::Tab tab;
  std::vector<PaneViewPort*> panes;
};

class FakeWindow : public WindowControllerPort {
 public:
  explicit FakeWindow(Record& r) : record(r) {}
  bool hasWindow() const override { return true; }
  void present() override { ++record.presented; }
  void closeWindow() override { ++record.windowsClosed; }
  void addTabView(TabViewPort&) override {}
  void removeTabView(TabViewPort& view) override {
    if (selected == &view) selected = nullptr;
  }
  void showTabView(TabViewPort* view) override { selected = view; }
  void displayItems(const std::vector<TerminalTabItem>& items, const std::optional<Uuid>&) override {
    record.items.push_back(items);
  }
  TabViewPort* selectedView() const override { return selected; }
  void clearSelectedView() override { selected = nullptr; }

  Record& record;
  TabViewPort* selected = nullptr;
};

// A session that runs nothing: no host and no surface.
inline std::shared_ptr<TerminalSession> idleSession(const TerminalCommand& command, const Uuid& id,
                                                    const std::optional<std::string>& directory,
                                                    UserDefaults& defaults) {
  return std::make_shared<TerminalSession>(command, id, directory, nullptr, defaults,
                                           [](const terminalkit::TerminalConfiguration&) { return nullptr; });
}

// An environment whose window, tab views and pane views are the fakes above, all reporting to
// `record`; the caller adds the sessions, the helper's calls, the queue and the defaults.
inline TerminalTabsEnvironment fakeViewsEnvironment(Record& record) {
  TerminalTabsEnvironment env;
  env.makeWindowController = [&record] { return std::make_unique<FakeWindow>(record); };
  env.makeTabView = [&record](const TerminalTabList::Tab& tab) {
    auto view = std::make_unique<FakeTab>(record);
    view->tab = tab;
    return view;
  };
  env.makePaneView = [](std::shared_ptr<TerminalSession> s) { return std::make_unique<FakePane>(std::move(s)); };
  return env;
}

}  // namespace kavro::fakes
