/*
 * Lays the tabs out as pills along one bar and puts those without a slot into a popover behind a
 * chevron button. setItems matches pills to items by id and queues a pass; layout works out the
 * slots and refills visibleIDs_, which dragging, the separators and the popover read. During a
 * drag the real pill turns transparent, a preview pill follows the pointer, and applyReorderOrder
 * reorders visibleIDs_ over slots that stay fixed. Ending the drag restores the order from its
 * start, and a commit is reported through onMove.
 */
#include "Kavro/window/tabs/tab_strip.h"

#include <algorithm>

#include "Kavro/window/pane_view.h"
#include "Kavro/window/tabs/seen.h"
#include "Kavro/window/tabs/tab_styles.h"

namespace kavro::window {
namespace {

// The bar is a capsule 36 points tall.
constexpr double kBarRadius = 18;

}  // namespace

TerminalTabStrip::TerminalTabStrip() : canvas_(canvasNew("kavro-tab-strip", GTK_ACCESSIBLE_ROLE_TAB_LIST)) {
  ensureTabStyles();
  gtk_accessible_update_property(GTK_ACCESSIBLE(canvas_.get()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Tabs", -1);
  separatorLayer_ = canvasNew("kavro-tab-separators");
  // The layer covers the whole strip. As a target it would be what the picks below find, and
  // neither the window drag nor the empty-space menu would start.
  gtk_widget_set_can_target(separatorLayer_, FALSE);
  canvasHooks(connections_, separatorLayer_).drawBelow = [this](GtkSnapshot* s, int, int) { drawSeparators(s); };
  gtk_widget_set_parent(separatorLayer_, canvas_);
  slides_.setOwner(canvas_);

  overflow_ = gtk_button_new();
  gtk_button_set_child(GTK_BUTTON(overflow_), symbolImage("chevron.down", 12));
  gtk_widget_add_css_class(overflow_, "flat");
  gtk_widget_add_css_class(overflow_, "kavro-tab-overflow");
  gtk_widget_add_css_class(overflow_, "kavro-secondary");
  gtk_widget_set_tooltip_text(overflow_, "More Tabs");
  gtk_accessible_update_property(GTK_ACCESSIBLE(overflow_), GTK_ACCESSIBLE_PROPERTY_LABEL, "More Tabs", -1);
  // A click on the chevron leaves the keyboard focus where it is.
  gtk_widget_set_focusable(overflow_, FALSE);
  connections_.connect(overflow_, "clicked", [this](GtkButton*) { showOverflow(); });
  gtk_widget_set_parent(overflow_, canvas_);
  gtk_widget_set_child_visible(overflow_, FALSE);

  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.allocate = [this](int w, int h) { layout(w, h); };
  hooks.drawBelow = [this](GtkSnapshot* s, int, int) { drawBar(s); };
  hooks.unrooted = [this] {
    fullscreen_.leave();
    endReordering(false);
    drag_->end();
  };
  // In full screen, and while the window goes in or out of it, the window buttons count as being
  // at their fallback place, so the tabs do not jump while the real buttons move.
  hooks.rooted = [this] { fullscreen_.join(canvas_); };

  drag_ = std::make_unique<TitleBarDrag>(canvas_);
  // Only the strip itself moves the window: not a pill, a leading view or the chevron.
  drag_->startsAt = [this](Point p) {
    return !reordering_ && gtk_widget_pick(canvas_, p.x, p.y, GTK_PICK_DEFAULT) == canvas_.get();
  };
  GtkGesture* secondary = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
  connections_.connect(secondary, "pressed", [this](GtkGestureClick*, int, double x, double y) {
    // Right clicks on a pill can bubble up to this gesture; the pick sorts them out.
    if (gtk_widget_pick(canvas_, x, y, GTK_PICK_DEFAULT) != canvas_.get()) return;
    if (GMenuModel* model = menuForEmptySpace()) popupMenu(canvas_, model, x, y);
  });
  gtk_widget_add_controller(canvas_, GTK_EVENT_CONTROLLER(secondary));
}

TerminalTabStrip::~TerminalTabStrip() {
  // The idle callback holds this and must not run once the strip is gone.
  connections_.cancel(pendingEnd_);
  drag_.reset();
  // The popover was parented to the button by hand, and GTK expects such a child to be unparented
  // by hand before its parent is finalized.
  if (popover_) gtk_widget_unparent(popover_);
  preview_.reset();
  pills_.clear();
}

std::vector<Uuid> TerminalTabStrip::ids() const {
  std::vector<Uuid> out;
  for (const TerminalTabItem& t : tabs_) out.push_back(t.id);
  return out;
}

TabPill* TerminalTabStrip::pill(const Uuid& id) const {
  auto it = pills_.find(id);
  return it == pills_.end() ? nullptr : it->second.get();
}

TabPill& TerminalTabStrip::makePill(const Uuid& id) {
  auto made = std::make_unique<TabPill>(id, false);
  TabPill& p = *made;
  p.onSelect = [this, id] { onSelect(id); };
  p.onRename = [this, id] { onRename(id); };
  p.onRenameCommitted = [this, id](const std::string& text) { onRenameCommitted(id, text); };
  p.onClose = [this, id] { onClose(id); };
  p.onTogglePin = [this, id] { onTogglePin(id); };
  p.onMenu = [this, id] { return menuForTab(id); };
  // Reordering looks at x alone; y counts just at the release.
  p.onBeginDrag = [this, id](Point at) { return beginReordering(id, at.x); };
  p.onMoveDrag = [this](Point at) { moveReordering(at.x); };
  p.onEndDrag = [this](std::optional<Point> at) {
    if (!at) {
      endReordering(false);
      return;
    }
    // The release point is applied as a last move, so the drop slot belongs to where the button
    // went up, even if no move event came from there.
    moveReordering(at->x);
    // Unlike in the sidebar, a release outside the strip drops nothing: in a strip 36 tall, a
    // release at y 40 ends the drag without a move.
    bool inside = at->x >= 0 && at->y >= 0 && at->x < gtk_widget_get_width(canvas_) &&
                  at->y < gtk_widget_get_height(canvas_);
    endReordering(inside);
  };
  p.onHoverChanged = [this] { updateSeparators(); };
  // Child order is drawing order in GTK, so pills placed before the layer have the separators
  // drawn over them.
  gtk_widget_insert_before(p.widget(), canvas_, separatorLayer_);
  return *pills_.emplace(id, std::move(made)).first->second;
}

void TerminalTabStrip::setItems(std::vector<TerminalTabItem> tabs, std::optional<Uuid> selectedID) {
  std::vector<Uuid> next;
  for (const TerminalTabItem& t : tabs) next.push_back(t.id);
  // Runs while tabs_ still holds the old set. The new selection is passed too, so a change of
  // selection can end this drag.
  if (reordering_ && !reordering_->survives(next, selectedID)) endReordering(false);
  tabs_ = std::move(tabs);
  selectedID_ = selectedID;
  for (auto it = pills_.begin(); it != pills_.end();) {
    if (std::find(next.begin(), next.end(), it->first) == next.end()) {
      // Ended before the erase, while the title field still exists.
      it->second->titleField().finishRenaming(false, false);
      it = pills_.erase(it);
    } else {
      ++it;
    }
  }
  for (const TerminalTabItem& item : tabs_) {
    TabPill* p = pill(item.id);
    if (!p) p = &makePill(item.id);
    p->configure(item, selectedID_ && item.id == *selectedID_);
    // The preview is a second pill for the same tab and has to be given new titles separately. It
    // is shown as selected whatever the real pill is.
    if (reordering_ && preview_ && item.id == reordering_->id()) preview_->configure(item, true);
  }
  // A pill made above has no slot yet; the queued pass decides whether it shows and where.
  gtk_widget_queue_allocate(canvas_);
}

void TerminalTabStrip::setLeadingViews(std::vector<GtkWidget*> views) {
  // Views that have since been given to another parent stay there.
  for (GtkWidget* old : leading_)
    if (gtk_widget_get_parent(old) == canvas_.get()) gtk_widget_unparent(old);
  leading_ = std::move(views);
  for (GtkWidget* v : leading_) gtk_widget_insert_before(v, canvas_, separatorLayer_);
  gtk_widget_queue_allocate(canvas_);
}

void TerminalTabStrip::setUsesStableGeometry(bool stable) {
  // Returning early keeps a repeated notice of the same state from ending a window drag.
  if (stable == stable_) return;
  stable_ = stable;
  drag_->end();
  for (auto& [id, p] : pills_) p->refreshHover();
  gtk_widget_queue_allocate(canvas_);
}

void TerminalTabStrip::layout(int width, int height) {
  StripInput in;
  in.bounds = {double(width), double(height)};
  in.buttons = titleBandButtons(canvas_, stable_, windowButtons);
  for (GtkWidget* v : leading_) in.leading.push_back(measuredView(v));
  in.tabCount = int(tabs_.size());
  for (size_t i = 0; i < tabs_.size(); ++i)
    if (selectedID_ && tabs_[i].id == *selectedID_) {
      in.selected = int(i);
      break;
    }
  layout_ = layoutStrip(in);
  for (size_t i = 0; i < leading_.size(); ++i)
    if (const std::optional<Rect>& r = layout_.leading[i]) allocateChild(leading_[i], r->x, r->y, r->width, r->height);

  // The visible tabs are one unbroken run: first 3 and count 4 give the indices 3, 4, 5 and 6.
  // Slot i therefore belongs to visibleIndices_[i], not to tab i.
  visibleIndices_.clear();
  for (int i = 0; i < layout_.visible.count; ++i) visibleIndices_.push_back(layout_.visible.first + i);
  // Filled in item order here; if a drag goes on, applyReorderOrder puts the provisional order
  // back further down.
  visibleIDs_.clear();
  for (int i : visibleIndices_) visibleIDs_.push_back(tabs_[i].id);

  gtk_widget_set_child_visible(overflow_, layout_.overflowButton.has_value());
  // The hidden button is still allocated, with a 24 by 24 box in place of a frame.
  Rect o = layout_.overflowButton.value_or(Rect{0, 0, 24, 24});
  allocateChild(overflow_, o.x, o.y, o.width, o.height);

  bool renameHidden = false;
  for (auto& [id, p] : pills_) {
    bool shown = std::find(visibleIDs_.begin(), visibleIDs_.end(), id) != visibleIDs_.end();
    gtk_widget_set_child_visible(p->widget(), shown);
    renameHidden = renameHidden || (!shown && p->titleField().isRenaming());
  }
  // The drag works on its own copy of the slots. A resize or a new number of visible tabs makes
  // that copy differ from the fresh layout, and the drag can then no longer be mapped to it.
  bool stale = reordering_ && (reordering_->slots() != layout_.slots || reordering_->visibleIndices() != visibleIndices_);
  // Widgets are not added or taken away while GTK allocates: a drag whose slots changed, and a
  // rename in a pill that lost its place, end right after this pass.
  if ((stale || renameHidden) && !pendingEnd_)
    pendingEnd_ = connections_.idle([this] {
      // Cleared first, so that a later pass can schedule a new run.
      pendingEnd_ = 0;
      auto& r = reordering_;
      // Tested again because the drag may have ended, or the layout may have come back to the same
      // slots, since the pass that scheduled this.
      if (r && (r->slots() != layout_.slots || r->visibleIndices() != visibleIndices_)) endReordering(false);
      for (auto& [id, pill] : pills_)
        if (!gtk_widget_get_child_visible(pill->widget())) pill->titleField().finishRenaming(false, false);
    });
  // With matching slots the provisional order is placed at once. A stale drag falls back to item
  // order in the new slots until the idle callback ends it.
  if (reordering_ && !stale) {
    applyReorderOrder(false);
  } else {
    for (size_t i = 0; i < visibleIDs_.size(); ++i) {
      const Rect& r = layout_.slots[i];
      // setItems made a pill for each tab, so the lookup finds one here.
      allocateChild(pill(visibleIDs_[i])->widget(), r.x, r.y, r.width, r.height);
    }
  }
  if (preview_ && reordering_) {
    const Rect& r = reordering_->preview();
    allocateChild(preview_->widget(), r.x, r.y, r.width, r.height);
  }
  allocateChild(separatorLayer_, 0, 0, width, height);
  updateSeparators();
}

void TerminalTabStrip::applyReorderOrder(bool animated) {
  if (!reordering_) return;
  // The old order tells which slot each pill comes from. Dragging B right in A, B, C gives A, C,
  // B, and C slides from slot 2 to slot 1.
  std::vector<Uuid> before = visibleIDs_;
  visibleIDs_ = reordering_->visibleIDs();
  const std::vector<Rect>& slots = reordering_->slots();
  // The other pills slide into their new places when somebody can see it; the dragged pill, unseen,
  // takes its place at once.
  if (animated && animationCanBeSeen(canvas_)) {
    for (size_t i = 0; i < visibleIDs_.size() && i < slots.size(); ++i) {
      const Uuid& id = visibleIDs_[i];
      auto was = std::find(before.begin(), before.end(), id);
      if (id == reordering_->id() || was == before.end()) continue;
      size_t from = size_t(was - before.begin());
      // The start goes through slides_.at, so a pill caught in the middle of a slide goes on from
      // where it is now and does not jump back to its slot.
      if (from < slots.size()) slides_.slide(id, slides_.at(id, slots[from]), slots[i]);
    }
    // Nothing is allocated here; the pass that moveReordering queues places the pills along their
    // slides.
    return;
  }
  for (size_t i = 0; i < visibleIDs_.size() && i < slots.size(); ++i) {
    Rect r = visibleIDs_[i] == reordering_->id() ? slots[i] : slides_.at(visibleIDs_[i], slots[i]);
    if (TabPill* p = pill(visibleIDs_[i])) allocateChild(p->widget(), r.x, r.y, r.width, r.height);
  }
}

bool TerminalTabStrip::beginReordering(const Uuid& id, double x) {
  if (reordering_) return false;
  TabPill* dragged = pill(id);
  // A tab in the overflow has no slot and cannot be dragged.
  if (!dragged || std::find(visibleIDs_.begin(), visibleIDs_.end(), id) == visibleIDs_.end()) return false;
  std::optional<StripReordering> r =
      StripReordering::begin(id, ids(), visibleIndices_, layout_.slots, selectedID_, x);
  if (!r) return false;
  reordering_ = std::move(r);
  preview_ = std::make_unique<TabPill>(id, true);
  for (const TerminalTabItem& item : tabs_)
    if (item.id == id) preview_->configure(item, true);
  // Added as the last child, so the preview floats above the pills and the separators.
  gtk_widget_set_parent(preview_->widget(), canvas_);
  // Pills slide under a resting pointer during the drag; with hover suspended they do not light up
  // as they pass.
  for (auto& [pid, p] : pills_) p->setSuspendsHover(true);
  // Transparent, not hidden: the pill that reports the drag has to stay mapped, because GTK resets
  // the gestures of an unmapped widget.
  gtk_widget_set_opacity(dragged->widget(), 0);
  updateSeparators();
  gtk_widget_queue_allocate(canvas_);
  return true;
}

void TerminalTabStrip::moveReordering(double x) {
  if (!reordering_) return;
  // move tells whether the order changed. The pass is queued either way, since the preview follows
  // the pointer within a slot too.
  if (reordering_->move(x)) applyReorderOrder(true);
  gtk_widget_queue_allocate(canvas_);
}

void TerminalTabStrip::endReordering(bool commit) {
  if (!reordering_) return;
  // Taken out first, so a call that comes back here during the cleanup stops at the guard above.
  StripReordering r = std::move(*reordering_);
  reordering_.reset();
  preview_.reset();
  // Slides under way are dropped, and the next pass puts the pills into their slots at once.
  slides_.clear();
  // The loop covers all the pills because hover was suspended on all of them, not just on the
  // dragged one.
  for (auto& [id, p] : pills_) {
    gtk_widget_set_opacity(p->widget(), 1);
    p->endDrag();
    p->setSuspendsHover(false);
    p->refreshHover();
  }
  // Back to the order from before the drag, also for a commit, so that separators and overflow fit
  // tabs_, which has not changed yet.
  visibleIDs_ = r.originalVisibleIDs();
  updateSeparators();
  gtk_widget_queue_allocate(canvas_);
  if (!commit) return;
  // The pills stay in their places until the controller's change comes back through setItems.
  if (std::optional<int> index = r.committedIndex(ids())) onMove(r.id(), *index);
}

void TerminalTabStrip::updateSeparators() {
  separators_.clear();
  double scale = std::max(1, gtk_widget_get_scale_factor(canvas_));
  // The slots have to come from the same source as the order in visibleIDs_, which during a drag
  // is the drag itself.
  const std::vector<Rect>& slots = reordering_ ? reordering_->slots() : layout_.slots;
  // Written as i + 1 < size because size - 1 would wrap around for an empty list. Four pills give
  // three separators.
  for (size_t i = 0; i + 1 < visibleIDs_.size() && i + 1 < slots.size(); ++i) {
    TabPill* left = pill(visibleIDs_[i]);
    TabPill* right = pill(visibleIDs_[i + 1]);
    Separator s;
    s.frame = separatorFrame(slots[i], slots[i + 1], scale);
    auto marks = [this](TabPill* p) {
      return PillMarks{p->isSelected(), p->isHovered(), p->isDragging(), reordering_ && reordering_->id() == p->id()};
    };
    // Both neighbours decide together, which is why any change of selection, hover or drag on one
    // pill means working the list out again.
    s.shown = left && right && separatorShown(marks(left), marks(right));
    separators_.push_back(s);
  }
  // Asks for a redraw and no new allocation, so it can be called from inside layout and on each
  // change of hover.
  gtk_widget_queue_draw(separatorLayer_);
}

void TerminalTabStrip::drawBar(GtkSnapshot* s) {
  // Without a bar the strip has no background, but the pills are still placed by the same layout.
  if (layout_.barHidden) return;
  const Rect& b = layout_.bar;
  GdkRGBA colour = prefersDark() ? GdkRGBA{0, 0, 0, 0.14f} : GdkRGBA{0, 0, 0, 0.06f};
  fillRounded(s, b.x, b.y, b.width, b.height, kBarRadius, colour);
}

void TerminalTabStrip::drawSeparators(GtkSnapshot* s) {
  GdkRGBA colour = prefersDark() ? GdkRGBA{1, 1, 1, 0.24f} : GdkRGBA{0, 0, 0, 0.24f};
  for (const Separator& sep : separators_)
    if (sep.shown) fillRounded(s, sep.frame.x, sep.frame.y, sep.frame.width, sep.frame.height, 0.5, colour);
}

void TerminalTabStrip::beginRenaming(const Uuid& id) {
  TabPill* p = pill(id);
  // A pill in the overflow has no visible field to type in, and layout would end such a rename
  // anyway.
  if (!p || !gtk_widget_get_child_visible(p->widget())) return;
  p->titleField().beginRenaming();
}

void TerminalTabStrip::cancelRenaming() {
  for (auto& [id, p] : pills_) p->titleField().finishRenaming(false, false);
}

std::optional<Rect> TerminalTabStrip::frameOfTab(const Uuid& id) const {
  TabPill* p = pill(id);
  // None for a tab in the overflow. For a tab being dragged this is the frame of the transparent
  // pill, not of the preview.
  if (!p || !gtk_widget_get_child_visible(p->widget())) return std::nullopt;
  graphene_rect_t b;
  if (!gtk_widget_compute_bounds(p->widget(), canvas_, &b)) return std::nullopt;
  return Rect{b.origin.x, b.origin.y, b.size.width, b.size.height};
}

void TerminalTabStrip::showOverflow() {
  // The menu is built anew at each opening, so it shows the current titles and hidden tabs. The
  // popover of the last opening is still parented and has to go first.
  if (popover_) gtk_widget_unparent(popover_);
  popover_ = gtk_popover_new();
  gtk_widget_add_css_class(popover_, "menu");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  auto hidden = [this](const TerminalTabItem& tab) {
    return std::find(visibleIDs_.begin(), visibleIDs_.end(), tab.id) == visibleIDs_.end();
  };
  // Where a pinned tab shows its pin, the other items keep the pin's room empty: the titles stand
  // in one column.
  bool pinColumn = std::any_of(tabs_.begin(), tabs_.end(), [&](const TerminalTabItem& t) { return t.isPinned && hidden(t); });
  for (const TerminalTabItem& tab : tabs_) {
    if (!hidden(tab)) continue;
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (tab.isPinned || pinColumn) {
      GtkWidget* pin = symbolImage("pin.fill", 12);
      if (tab.isPinned) {
        gtk_accessible_update_property(GTK_ACCESSIBLE(pin), GTK_ACCESSIBLE_PROPERTY_LABEL, "Pinned Tab", -1);
      } else {
        // The symbol was made just to measure its width. Sinking its floating reference and
        // dropping it frees the widget, and an empty box of that width takes its place.
        int width = 0;
        gtk_widget_measure(pin, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
        g_object_ref_sink(pin);
        g_object_unref(pin);
        pin = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_size_request(pin, width, -1);
      }
      gtk_box_append(GTK_BOX(row), pin);
    }
    // The title as the program set it: no markup, no mnemonic.
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_text(GTK_LABEL(label), tab.title.c_str());
    gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_append(GTK_BOX(row), label);
    GtkWidget* item = gtk_button_new();
    gtk_button_set_child(GTK_BUTTON(item), row);
    gtk_widget_add_css_class(item, "flat");
    gtk_widget_add_css_class(item, "kavro-overflow-item");
    // The id is copied: tabs_ may be replaced while the popover is open, and a reference to the
    // item would then dangle.
    connections_.connect(item, "clicked", [this, id = tab.id](GtkButton*) {
      gtk_popover_popdown(GTK_POPOVER(popover_));
      onSelect(id);
    });
    gtk_box_append(GTK_BOX(box), item);
  }
  gtk_popover_set_child(GTK_POPOVER(popover_), box);
  gtk_popover_set_position(GTK_POPOVER(popover_), GTK_POS_BOTTOM);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover_), FALSE);
  gtk_popover_set_offset(GTK_POPOVER(popover_), 0, 4);
  // The button is the parent, so the popover opens below it.
  gtk_widget_set_parent(popover_, overflow_);
  gtk_popover_popup(GTK_POPOVER(popover_));
}

std::vector<GtkWidget*> TerminalTabStrip::overflowItems() const {
  std::vector<GtkWidget*> out;
  // A popover that was closed stays in place until the next opening, so its visibility is tested
  // and not just the pointer.
  if (!popover_ || !gtk_widget_get_visible(popover_)) return out;
  GtkWidget* box = gtk_popover_get_child(GTK_POPOVER(popover_));
  // The buttons come in tab order, one for each tab that was hidden when the popover opened.
  for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c)) out.push_back(c);
  return out;
}

}  // namespace kavro::window
