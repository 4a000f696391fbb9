#include "Kavro/window/window_ports.h"

namespace kavro::window {

PaneViewAdapter::~PaneViewAdapter() {
  if (tab_ && !tabAlive_.expired()) tab_->removePane(*this);
}

bool PaneViewAdapter::containsResponder(const void* responder) const {
  if (!responder) return false;
  // The focus widget is only ever compared, never used, until it is known to lie in this pane.
  auto* widget = static_cast<GtkWidget*>(const_cast<void*>(responder));
  GtkWidget* pane = view_.widget();
  for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w))
    if (w == pane) return true;
  return false;
}

TabViewAdapter::TabViewAdapter(const TerminalTabList::Tab& tab) : view_(tab) {
  view_.onResize = [this](const std::vector<int>& path, double ratio) { onResize(path, ratio); };
  view_.onMove = [this](const Uuid& source, const Uuid& target, Direction4 side) { onMove(source, target, side); };
}

void TabViewAdapter::addPane(PaneViewPort& pane, const tabs::Pane& slot) {
  auto* adapter = dynamic_cast<PaneViewAdapter*>(&pane);
  if (!adapter) return;
  panes_[&adapter->view()] = adapter;
  adapter->tab_ = this;
  adapter->tabAlive_ = alive_;
  view_.addPane(&adapter->view(), slot.id);
}

void TabViewAdapter::removePane(PaneViewPort& pane) {
  auto* adapter = dynamic_cast<PaneViewAdapter*>(&pane);
  if (!adapter) return;
  if (!panes_.erase(&adapter->view())) return;
  adapter->tab_ = nullptr;
  view_.removePane(&adapter->view());
}

PaneViewPort* TabViewAdapter::focusedPaneView() {
  auto it = panes_.find(view_.focusedPaneView());
  return it == panes_.end() ? nullptr : it->second;
}

void TabViewAdapter::detach() {
  view_.cancelPaneDrag();
  if (gtk_widget_get_parent(view_.widget())) gtk_widget_unparent(view_.widget());
}

}  // namespace kavro::window
