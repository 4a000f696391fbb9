/*
 * Shows the tabs as rows in a scroll view and lets a drag move a row to another slot. setItems
 * matches rows to items by id and queues allocation passes, and those passes do the placing. A
 * drag keeps its provisional order in reordering_, which layoutRows uses instead of the item
 * order. A committed drag is reported through onMove, and tabs_ changes when setItems is called
 * with the result. slides_ animates rows from the frames that the last pass left in placed_.
 */
#include "Kavro/window/tabs/tab_sidebar.h"

#include <algorithm>
#include <cmath>

#include "Kavro/window/tabs/seen.h"
#include "Kavro/window/tabs/tab_pill.h"
#include "Kavro/window/tabs/tab_styles.h"

namespace kavro::window {

// ---- Row ----

SidebarTabRow::SidebarTabRow() : TabItemView("kavro-sidebar-row", false) {
  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.allocate = [this](int w, int h) { place(w, h); };
  hooks.drawBelow = [this](GtkSnapshot* s, int w, int h) {
    // Just the size goes in, so the shape of the glass does not follow the pin, icon or rename
    // state that layout() passes along.
    RowLayout l = layoutRow(RowInput{{double(w), double(h)}});
    drawTabGlass(s, l.capsule, selected_, hovered_);
  };
  hooks.drawAbove = [this](GtkSnapshot* s, int w, int h) {
    drawBusySelection(s, layoutRow(RowInput{{double(w), double(h)}}).capsule, selected_, energy_.isRunning());
  };
  // A row leaving its window ends its drag without a drop.
  hooks.unrooted = [this] { press_.cancel(); };

  press_.onBegin = [this](Point p) {
    bool accepted = onBeginDrag(p);
    // The press sets its dragging flag after this callback returns. The queued pass runs later, so
    // layout() sees the flag by then.
    if (accepted) gtk_widget_queue_allocate(canvas_);
    return accepted;
  };
  press_.onEnd = [this](std::optional<Point> p) {
    gtk_widget_queue_allocate(canvas_);
    // A release at any point commits, as there is no bounds test here; a cancelled drag arrives
    // without a point and does not.
    onEndDrag(p.has_value());
  };
  attachPointer([this](bool inside) { setHovered(inside); });
}

RowLayout SidebarTabRow::layout() const {
  RowInput in;
  in.size = {double(gtk_widget_get_width(canvas_)), double(gtk_widget_get_height(canvas_))};
  in.pinned = pinned_;
  in.hovered = hovered_;
  in.hasIcon = icon_.hasImage();
  in.renaming = title_.isRenaming();
  in.dragging = press_.dragging();
  return layoutRow(in);
}

void SidebarTabRow::place(int, int) {
  RowLayout l = layout();
  auto put = [](GtkWidget* w, const std::optional<Rect>& r, const Rect& frame) {
    // The optional decides whether the child shows; the frame is handed on in both cases.
    gtk_widget_set_child_visible(w, r.has_value());
    allocateChild(w, frame.x, frame.y, frame.width, frame.height);
  };
  allocateChild(energy_.widget(), l.capsule.x, l.capsule.y, l.capsule.width, l.capsule.height);
  put(close_, l.close, l.closeFrame);
  // The pin has no separate frame in the layout, so a 12 by 12 box stands in while it is hidden.
  put(pin_, l.pin, l.pin.value_or(Rect{0, 0, 12, 12}));
  put(icon_.widget(), l.icon, l.iconFrame);
  allocateChild(title_.widget(), l.title.x, l.title.y, l.title.width, l.title.height);
}

// ---- Sidebar ----

TerminalTabSidebar::TerminalTabSidebar() : canvas_(canvasNew("kavro-tab-sidebar", GTK_ACCESSIBLE_ROLE_TAB_LIST)) {
  ensureTabStyles();
  gtk_accessible_update_property(GTK_ACCESSIBLE(canvas_.get()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Tabs", -1);
  scroll_ = gtk_scrolled_window_new();
  // Without horizontal scrolling the list takes the width of the scroll view, and the rows are
  // laid out to that width.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scroll_), FALSE);
  list_ = canvasNew("kavro-sidebar-list");
  canvasHooks(connections_, list_).allocate = [this](int w, int) { layoutRows(w); };
  slides_.setOwner(list_);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll_), list_);
  gtk_widget_set_parent(scroll_, canvas_);
  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.allocate = [this](int w, int h) { layout(w, h); };
  // Leaving the window ends what depends on it: the full-screen watch, a row drag, which ends
  // without a move, and a window drag.
  hooks.unrooted = [this] {
    fullscreen_.leave();
    endReordering(false);
    drag_->end();
  };
  // In full screen, and while the window goes in or out of it, the window buttons count as being
  // at their fallback place, so the tabs do not jump while the real buttons move.
  hooks.rooted = [this] { fullscreen_.join(canvas_); };

  drag_ = std::make_unique<TitleBarDrag>(canvas_);
  drag_->startsAt = [this](Point p) {
    // The pick returns the topmost widget at the point. If that is the canvas itself, no header
    // view lies there, so pressing a header button does not move the window.
    return inHeaderBand(p.y) && gtk_widget_pick(canvas_, p.x, p.y, GTK_PICK_DEFAULT) == canvas_.get();
  };
  // Right clicks outside the rows, in the band or below the last row, ask for the empty-space menu.
  for (GtkWidget* target : {canvas_.get(), list_}) {
    GtkGesture* secondary = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
    connections_.connect(secondary, "pressed", [this](GtkGestureClick* g, int, double x, double y) {
      GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
      // A click in the list also reaches the gesture on the canvas. Each gesture accepts a click
      // just when its own widget is the one picked, so one click opens at most one menu.
      if (gtk_widget_pick(w, x, y, GTK_PICK_DEFAULT) != w) return;
      if (GMenuModel* model = menuForEmptySpace()) popupMenu(w, model, x, y);
    });
    gtk_widget_add_controller(target, GTK_EVENT_CONTROLLER(secondary));
  }
}

// Both go by hand while the canvas and connections_ still exist; by member order connections_
// would be destroyed first.
TerminalTabSidebar::~TerminalTabSidebar() {
  drag_.reset();
  rows_.clear();
}

std::vector<Uuid> TerminalTabSidebar::ids() const {
  std::vector<Uuid> out;
  for (const TerminalTabItem& t : tabs_) out.push_back(t.id);
  return out;
}

// Gives null for an unknown id, which callers have to test.
SidebarTabRow* TerminalTabSidebar::row(const Uuid& id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : it->second.get();
}

// The callbacks hold the id by value, not an index, so they stay right when the order changes. The
// returned reference is good until setItems erases the entry.
SidebarTabRow& TerminalTabSidebar::makeRow(const Uuid& id) {
  auto made = std::make_unique<SidebarTabRow>();
  SidebarTabRow& r = *made;
  r.onSelect = [this, id] { onSelect(id); };
  r.onRename = [this, id] { onRename(id); };
  r.onRenameCommitted = [this, id](const std::string& text) { onRenameCommitted(id, text); };
  r.onClose = [this, id] { onClose(id); };
  r.onTogglePin = [this, id] { onTogglePin(id); };
  r.onMenu = [this, id] { return menuForTab(id); };
  r.onBeginDrag = [this, id](Point p) { return beginReordering(id, p); };
  r.onMoveDrag = [this](Point p) { updateReordering(p); };
  r.onEndDrag = [this](bool commit) { endReordering(commit); };
  gtk_widget_set_parent(r.widget(), list_);
  return *rows_.emplace(id, std::move(made)).first->second;
}

void TerminalTabSidebar::setItems(std::vector<TerminalTabItem> tabs, std::optional<Uuid> selectedID) {
  std::vector<Uuid> next;
  for (const TerminalTabItem& t : tabs) next.push_back(t.id);
  // Tested before tabs_ is replaced: ending the drag slides the rows back to the order they still
  // have on screen.
  if (reordering_ && !reordering_->survives(next)) endReordering(false);
  tabs_ = std::move(tabs);
  // Set just on a change of selection, so a new title or pin state does not pull the list away
  // from where the user scrolled it.
  if (selectedID != selectedID_) revealSelected_ = true;
  selectedID_ = selectedID;
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (std::find(next.begin(), next.end(), it->first) == next.end()) {
      // A rename in a row about to go is ended first, while its title field still exists.
      it->second->titleField().finishRenaming(false, false);
      // Without this, a tab that came back under the same id would slide in from its old place.
      placed_.erase(it->first);
      it = rows_.erase(it);
    } else {
      ++it;
    }
  }
  for (const TerminalTabItem& item : tabs_) {
    // Existing rows are reused, so an unrelated update does not destroy a row that is hovered or
    // being renamed.
    SidebarTabRow* r = row(item.id);
    if (!r) r = &makeRow(item.id);
    r->configure(item, selectedID_ && item.id == *selectedID_);
  }
  // The list is as tall as its rows; the scroll view stretches it to its own height when they are
  // fewer, so that a right click below the last row still lands on it.
  gtk_widget_set_size_request(list_, -1, int(std::ceil(tabs_.size() * kRowHeight)));
  // Both passes are needed: the canvas places the scroll view and does the reveal, the list places
  // the rows.
  gtk_widget_queue_allocate(canvas_);
  gtk_widget_queue_allocate(list_);
}

void TerminalTabSidebar::setHeaderViews(std::vector<GtkWidget*> views) {
  // A view that has meanwhile moved to another parent is left there. The new views must come
  // without a parent, as gtk_widget_set_parent requires.
  for (GtkWidget* old : header_)
    if (gtk_widget_get_parent(old) == canvas_.get()) gtk_widget_unparent(old);
  header_ = std::move(views);
  for (GtkWidget* v : header_) gtk_widget_set_parent(v, canvas_);
  gtk_widget_queue_allocate(canvas_);
}

void TerminalTabSidebar::setUsesStableGeometry(bool stable) {
  stable_ = stable;
  drag_->end();
  gtk_widget_queue_allocate(canvas_);
}

void TerminalTabSidebar::layout(int width, int height) {
  SidebarInput in;
  in.bounds = {double(width), double(height)};
  in.buttons = titleBandButtons(canvas_, stable_, windowButtons);
  for (GtkWidget* v : header_) in.header.push_back(measuredView(v));
  in.rowCount = int(tabs_.size());
  layout_ = layoutSidebar(in);
  // layout_.header runs in step with header_. An empty entry means the view has no place, and it
  // is not allocated in this pass.
  for (size_t i = 0; i < header_.size(); ++i)
    if (const std::optional<Rect>& r = layout_.header[i]) allocateChild(header_[i], r->x, r->y, r->width, r->height);
  const Rect& s = layout_.scroll;
  // While the scroll area has no height the request stays pending, and a later pass with room
  // carries it out.
  if (revealSelected_ && s.height > 0) revealSelected(s);
  allocateChild(scroll_, s.x, s.y, s.width, s.height);
}

// A new or newly selected tab below (or above) the visible rows is scrolled into view. The list's
// height and the page are known here, before the scroll view is given its room and so before it
// sets up its adjustment with the same numbers and keeps the value.
void TerminalTabSidebar::revealSelected(const Rect& scroll) {
  // Cleared before the search, so a selection that matches no tab is not tried again on each pass.
  revealSelected_ = false;
  std::vector<Uuid> order = ids();
  auto at = selectedID_ ? std::find(order.begin(), order.end(), *selectedID_) : order.end();
  if (at == order.end()) return;
  const Rect row = sidebarRowFrame(int(at - order.begin()), scroll.width);
  const double page = scroll.height, upper = std::max(std::ceil(order.size() * kRowHeight), page);
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll_));
  double value = gtk_adjustment_get_value(v);
  // Scrolls by the least that shows the row. With a page of 200 and a value of 0, a row from 324
  // to 360 gives 360 - 200 = 160.
  if (row.y + row.height > value + page) value = row.y + row.height - page;
  // The top edge is tested last and so wins when the page is shorter than a row.
  if (row.y < value) value = row.y;
  // upper is at least page, so the bounds of the clamp cannot cross.
  value = std::clamp(value, 0.0, upper - page);
  gtk_adjustment_configure(v, value, 0, upper, kRowHeight, page * 0.9, page);
}

void TerminalTabSidebar::layoutRows(int width) {
  // During a drag the provisional order decides the slots, while tabs_ keeps the old one.
  std::vector<Uuid> order = reordering_ ? reordering_->order() : ids();
  for (size_t i = 0; i < order.size(); ++i) {
    SidebarTabRow* r = row(order[i]);
    if (!r) continue;
    Rect f = sidebarRowFrame(int(i), width);
    if (reordering_ && order[i] == reordering_->id())
      f.y = reordering_->rowTop();
    else
      f = slides_.at(order[i], f);
    allocateChild(r->widget(), f.x, f.y, f.width, f.height);
    // Stores the frame as shown, even in the middle of a slide or under the pointer, so that the
    // next slide starts where the row is seen.
    placed_[order[i]] = f;
  }
}

bool TerminalTabSidebar::beginReordering(const Uuid& id, Point inList) {
  if (reordering_ || !row(id)) return false;
  std::vector<Uuid> order = ids();
  auto at = std::find(order.begin(), order.end(), id);
  if (at == order.end()) return false;
  // The point is in the list's frame, scrolled part included, so the top is too: the third row
  // starts at 2 * 36 = 72.
  double top = (at - order.begin()) * kRowHeight;
  std::optional<SidebarReordering> r = SidebarReordering::begin(id, order, inList.y, top);
  if (!r) return false;
  reordering_ = std::move(r);
  // The dragged row floats above the others: it is drawn last.
  gtk_widget_insert_before(row(id)->widget(), list_, nullptr);
  return true;
}

void TerminalTabSidebar::updateReordering(Point inList) {
  if (!reordering_ || !row(reordering_->id())) return;
  // The other rows slide when the order changes, but the pass is queued on every move because the
  // dragged row follows the pointer.
  if (reordering_->move(inList.y)) slideRows();
  gtk_widget_queue_allocate(list_);
}

void TerminalTabSidebar::slideRows() {
  // When nobody can see the animation, running slides are dropped and the next pass puts the rows
  // straight into their slots.
  if (!animationCanBeSeen(list_)) {
    slides_.clear();
    return;
  }
  std::vector<Uuid> order = reordering_ ? reordering_->order() : ids();
  double width = gtk_widget_get_width(list_);
  for (size_t i = 0; i < order.size(); ++i) {
    // The dragged row gets its place from the pointer, not from a slide.
    if (reordering_ && order[i] == reordering_->id()) continue;
    auto was = placed_.find(order[i]);
    // A row that has not been placed yet has no start frame and appears directly in its slot.
    if (was != placed_.end()) slides_.slide(order[i], was->second, sidebarRowFrame(int(i), width));
  }
}

void TerminalTabSidebar::endReordering(bool commit) {
  // When setItems has ended the drag, the press in a surviving row still runs, and its release
  // ends here without effect.
  if (!reordering_) return;
  // Taken out before the rest, so slideRows and layoutRows go back to the item order and include
  // the dragged row, and a setItems called from onMove finds no drag.
  SidebarReordering r = std::move(*reordering_);
  reordering_.reset();
  // The dragged row settles into its slot.
  slideRows();
  gtk_widget_queue_allocate(list_);
  if (!commit) return;
  // The sidebar keeps its order: the controller moves the tab and gives the new items back.
  if (std::optional<int> index = r.committedIndex(ids())) onMove(r.id(), *index);
}

void TerminalTabSidebar::beginRenaming(const Uuid& id) {
  SidebarTabRow* r = row(id);
  if (!r) return;
  std::vector<Uuid> order = ids();
  auto at = std::find(order.begin(), order.end(), id);
  if (at != order.end()) {
    // Scrolled into view first.
    double top = (at - order.begin()) * kRowHeight;
    GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll_));
    double value = gtk_adjustment_get_value(adj), page = gtk_adjustment_get_page_size(adj);
    // Moves by the least needed. With a page of 180 and a value of 0, the seventh row, at 216,
    // gives 216 + 36 - 180 = 72.
    if (top < value)
      gtk_adjustment_set_value(adj, top);
    else if (top + kRowHeight > value + page)
      gtk_adjustment_set_value(adj, top + kRowHeight - page);
  }
  r->titleField().beginRenaming();
}

void TerminalTabSidebar::cancelRenaming() {
  for (auto& [id, r] : rows_) r->titleField().finishRenaming(false, false);
}

std::optional<Rect> TerminalTabSidebar::frameOfTab(const Uuid& id) const {
  SidebarTabRow* r = row(id);
  if (!r) return std::nullopt;
  graphene_rect_t rowBounds, scrollBounds, cut;
  if (!gtk_widget_compute_bounds(r->widget(), canvas_, &rowBounds) ||
      !gtk_widget_compute_bounds(scroll_, canvas_, &scrollBounds))
    return std::nullopt;
  // A row that just touches the edge of the visible part has a cut of zero height and counts as
  // out of sight.
  if (!graphene_rect_intersection(&rowBounds, &scrollBounds, &cut) || cut.size.height <= 0) return std::nullopt;
  return Rect{cut.origin.x, cut.origin.y, cut.size.width, cut.size.height};
}

}  // namespace kavro::window
