#include "Kavro/window/window_ports.h"

namespace kavro::window {

PaneViewAdapter::~PaneViewAdapter() {
  if (TabViewAdapter* tab = tab_.get()) tab->removePane(*this);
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
  adapter->tab_ = self_.ref();
  view_.addPane(&adapter->view(), slot.id);
}

void TabViewAdapter::removePane(PaneViewPort& pane) {
  auto* adapter = dynamic_cast<PaneViewAdapter*>(&pane);
  if (!adapter) return;
  if (!panes_.erase(&adapter->view())) return;
  adapter->tab_ = {};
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

namespace {

class ClipboardPasteboard : public Pasteboard {
 public:
  // Only text is ever read: a clipboard that offers images alone, or nothing, pastes nothing.
  bool canReadItem(const std::string& type) const override {
    if (type != "public.utf8-plain-text") return false;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    GdkClipboard* clipboard = gdk_display_get_clipboard(display);
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    // Another program's clipboard taken a moment ago has no formats known yet: its text is asked
    // for all the same, and a read that finds none pastes nothing.
    gsize types = 0, mimes = 0;
    if (formats) {
      gdk_content_formats_get_gtypes(formats, &types);
      gdk_content_formats_get_mime_types(formats, &mimes);
    }
    if (!gdk_clipboard_is_local(clipboard) && types == 0 && mimes == 0) return true;
    return formats && (gdk_content_formats_contain_gtype(formats, G_TYPE_STRING) ||
                       gdk_content_formats_contain_mime_type(formats, "text/plain") ||
                       gdk_content_formats_contain_mime_type(formats, "text/plain;charset=utf-8"));
  }
};

}  // namespace

Pasteboard& clipboardPasteboard() {
  static ClipboardPasteboard pasteboard;
  return pasteboard;
}

}  // namespace kavro::window
