#pragma once
// The window's GTK views as the tabs controller reaches them: a pane view and a tab view behind
// the controller's small ports. Each adapter owns its view. GTK 4, main thread only.

#include <memory>

#include "Kavro/controller/terminal_tabs.h"
#include "Kavro/window/pane_view.h"
#include "Kavro/window/tab_view.h"
#include "platform/ui/weak_self.h"

namespace kavro::window {

class TabViewAdapter;

class PaneViewAdapter : public PaneViewPort {
 public:
  explicit PaneViewAdapter(std::shared_ptr<TerminalSession> session) : view_(std::move(session)) {}
  // A pane the tabs controller lets go of before its tab leaves that tab's view first.
  ~PaneViewAdapter() override;
  TerminalSession& session() override { return view_.session(); }
  void focusContent() override { view_.focusContent(); }
  // `responder` is the window's focus widget.
  bool containsResponder(const void* responder) const override;
  PaneView& view() { return view_; }

 private:
  friend class TabViewAdapter;
  PaneView view_;
  platform::ui::WeakSelf<TabViewAdapter>::Ref tab_;
};

class TabViewAdapter : public TabViewPort {
 public:
  explicit TabViewAdapter(const TerminalTabList::Tab& tab);
  void updateTab(const TerminalTabList::Tab& tab) override { view_.updateTab(tab); }
  // Only panes made by PaneViewAdapter can be placed.
  void addPane(PaneViewPort& pane, const tabs::Pane& slot) override;
  void removePane(PaneViewPort& pane) override;
  PaneViewPort* focusedPaneView() override;
  void cancelPaneDrag() override { view_.cancelPaneDrag(); }
  bool allowsPaneRearrangement() const override { return view_.allowsPaneRearrangement(); }
  tabs::Rect contentRect() const override { return view_.contentRect(); }
  // Takes the view out of the window; its session observation ends with the view.
  void detach() override;
  TabView& view() { return view_; }

 private:
  TabView view_;
  std::map<const PaneView*, PaneViewAdapter*> panes_;
  platform::ui::WeakSelf<TabViewAdapter> self_{this};
};

// The desktop's clipboard (the CLIPBOARD selection of the default display) as the sessions' pasteboard.
Pasteboard& clipboardPasteboard();

}  // namespace kavro::window
