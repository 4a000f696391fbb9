#pragma once
// TerminalTabList: the value model of the terminal window: ordered tabs, the selected tab, and per
// tab its split tree, focused pane and zoomed pane. It holds ids only; views and sessions are keyed
// by them. Operations never fail: an unknown id or a request the rules refuse leaves the list as it
// was and yields none or false. Main thread only; a copy handed to a view is a snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kavro/support/uuid.h"
#include "Kavro/tabs/split_layout.h"

namespace kavro {

struct TerminalTabList {
  using Pane = tabs::Pane;
  using Layout = tabs::Layout;
  using Direction = tabs::Direction;
  using Direction4 = tabs::Direction4;
  using Divider = tabs::Divider;

  // Limits a list must keep; they also bound what a workspace file may ask for.
  static constexpr size_t kMaxTabs = 128;
  static constexpr size_t kMaxPanes = 512;
  static constexpr size_t kMaxTitleBytes = 4096;

  struct Tab {
    Uuid id;
    std::optional<std::string> customTitle;
    bool isPinned = false;
    Layout layout;
    Uuid focused;
    std::optional<Uuid> zoomed;

    std::vector<int64_t> slots() const;
    bool operator==(const Tab&) const = default;
  };

  std::vector<Tab> tabs;
  std::optional<Uuid> selectedID;

  bool operator==(const TerminalTabList&) const = default;

  // Queries.
  const Tab* tabWithID(const Uuid& id) const;
  const Tab* tabContainingPane(const Uuid& paneID) const;
  const Tab* tabForNumber(int64_t n) const;
  const Tab* tabAtOffset(int64_t k) const;
  [[nodiscard]] bool isValid() const;

  // Tab changes. The changes take ids by value: an id passed in is often one of the list's own
  // (a tab's focused pane), which the change itself rewrites or moves.
  Tab appendTab(Uuid tabID, Uuid paneID);
  void select(Uuid tabID);
  void renameTab(Uuid tabID, const std::string& title);
  void setPinned(Uuid tabID, bool pinned);
  void moveTab(Uuid tabID, int64_t index);
  void removeTabs(const std::vector<Uuid>& ids);
  void removeAllTabs();

  // Pane changes.
  std::optional<Pane> splitPane(Uuid paneID, Direction direction, Uuid newPaneID);
  void closePane(Uuid paneID);
  bool rearrangePane(Uuid source, Uuid target, Direction4 side);
  void focusPane(Uuid paneID);
  std::optional<Pane> neighborPane(Direction4 side);
  std::optional<Pane> adjacentPane(int64_t offset);
  bool toggleZoom();
  void setRatio(const std::vector<int>& path, Uuid tabID, double ratio);

 private:
  Tab* mutableTab(const Uuid& id);
  Tab* mutableTabContainingPane(const Uuid& paneID);
  Tab* selectedTab();
};

// Trims white space and line breaks from both ends, as the platform's set of them does.
std::string trimmedWhitespaceAndNewlines(const std::string& text);

}  // namespace kavro
