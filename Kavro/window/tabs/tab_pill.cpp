#include "Kavro/window/tabs/tab_pill.h"

#include "Kavro/window/pane_view.h"
#include "Kavro/window/symbol_pictures.h"
#include "Kavro/window/tabs/tab_styles.h"
#include "Kavro/window_rules/tab_symbols.h"

namespace kavro::window {

std::string tabTooltip(const TerminalTabItem& item) {
  if (!item.activityDescription) return item.title;
  return item.title + " — " + *item.activityDescription;
}

std::string tabAccessibleLabel(const TerminalTabItem& item) {
  return item.isPinned ? item.title + ", pinned" : item.title;
}

std::string closeTabText(const std::string& title) { return "Close “" + title + "”"; }

LeadingView measuredView(GtkWidget* view) {
  LeadingView v;
  v.hidden = !gtk_widget_get_visible(view);
  int w = 0, h = 0;
  gtk_widget_measure(view, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &w, nullptr, nullptr);
  gtk_widget_measure(view, GTK_ORIENTATION_VERTICAL, w, nullptr, &h, nullptr, nullptr);
  // A view that measures nothing keeps the size it has.
  if (w > 0) v.intrinsicWidth = w;
  if (h > 0) v.intrinsicHeight = h;
  v.current = {double(gtk_widget_get_width(view)), double(gtk_widget_get_height(view))};
  return v;
}

GtkWidget* symbolImage(const char* symbol, int pixelSize) {
  GtkWidget* image = gtk_image_new();
  setSymbolPicture(GTK_IMAGE(image), symbolIconName(symbol), pixelSize);
  gtk_widget_set_can_target(image, FALSE);
  return image;
}

GtkWidget* makePinMarker() {
  GtkWidget* pin = symbolImage("pin.fill", 10);
  gtk_widget_add_css_class(pin, "kavro-secondary");
  gtk_widget_set_name(pin, "PinnedTabIndicator");
  gtk_accessible_update_state(GTK_ACCESSIBLE(pin), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  return pin;
}

GtkWidget* makeCloseButton() {
  GtkWidget* button = gtk_button_new();
  gtk_button_set_child(GTK_BUTTON(button), symbolImage("xmark", 9));
  gtk_widget_add_css_class(button, "flat");
  gtk_widget_add_css_class(button, "kavro-tab-close");
  gtk_widget_set_focusable(button, FALSE);
  return button;
}

namespace {

// Sets a tooltip only when its text changes: GTK asks the window system where the pointer is for
// every tooltip set, and the bars set every tab's texts again whenever any tab changes.
void setTooltip(GtkWidget* widget, const std::string& text) {
  if (g_strcmp0(gtk_widget_get_tooltip_text(widget), text.c_str()) != 0) gtk_widget_set_tooltip_text(widget, text.c_str());
}

}  // namespace

// The item's texts on a pill or a row and its close button, all plain text.
void applyTabTexts(GtkWidget* tab, GtkWidget* closeButton, const TerminalTabItem& item, bool selected) {
  setTooltip(tab, tabTooltip(item));
  GtkAccessible* a = GTK_ACCESSIBLE(tab);
  gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_LABEL, tabAccessibleLabel(item).c_str(), -1);
  if (item.activityDescription)
    gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, item.activityDescription->c_str(), -1);
  else
    gtk_accessible_reset_property(a, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
  gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_CHECKED,
                              selected ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
  std::string close = closeTabText(item.title);
  setTooltip(closeButton, close);
  gtk_accessible_update_property(GTK_ACCESSIBLE(closeButton), GTK_ACCESSIBLE_PROPERTY_LABEL, close.c_str(), -1);
  gtk_widget_set_sensitive(closeButton, !item.isPinned);
  // The tab's own accessible actions belong here, with its texts: on a pill "Close “title”"
  // (left out for a pinned tab), "Rename “title”", then "Pin “title”" or "Unpin “title”"; on a
  // sidebar row the same three with Close last. Each would hold the tab weakly, fail once the tab
  // is gone, and check the pin again before it closes. GTK 4.8 has no interface through which a
  // widget offers accessible actions of its own, so none is offered: the close button, with its
  // own label, and the tab's menu (Rename Tab, Pin Tab, Close Tab) remain the ways to them.
}

void drawTabGlass(GtkSnapshot* s, const Rect& r, bool selected, bool hovered) {
  if (!selected && !hovered) return;
  double radius = r.height / 2;
  if (prefersDark()) {
    // Glass of the dark appearance, darkened by the shade: more for a hovered tab than a selected one.
    fillRounded(s, r.x, r.y, r.width, r.height, radius, GdkRGBA{1, 1, 1, 0.16f});
    fillRounded(s, r.x, r.y, r.width, r.height, radius, GdkRGBA{0, 0, 0, selected ? 0.2f : 0.28f});
    strokeRounded(s, r.x, r.y, r.width, r.height, radius, 1, GdkRGBA{1, 1, 1, 0.12f});
  } else if (selected) {
    fillRounded(s, r.x, r.y, r.width, r.height, radius, GdkRGBA{1, 1, 1, 0.92f});
    strokeRounded(s, r.x, r.y, r.width, r.height, radius, 1, GdkRGBA{0, 0, 0, 0.08f});
  } else {
    // A hovered tab in the light appearance: glass tinted grey at white level 200/255.
    fillRounded(s, r.x, r.y, r.width, r.height, radius, GdkRGBA{200 / 255.f, 200 / 255.f, 200 / 255.f, 0.55f});
  }
}

void drawBusySelection(GtkSnapshot* s, const Rect& r, bool selected, bool busy) {
  if (!selected || !busy) return;
  strokeRounded(s, r.x + 0.75, r.y + 0.75, r.width - 1.5, r.height - 1.5, (r.height - 1.5) / 2, 1.5,
                kBusySelectionColour);
}

TabItemView::TabItemView(const char* cssName, bool inStrip)
    : canvas_(canvasNew(cssName, GTK_ACCESSIBLE_ROLE_RADIO)), title_(inStrip), press_(canvas_) {
  ensureTabStyles();
  pin_ = makePinMarker();
  close_ = makeCloseButton();
  connections_.connect(close_, "clicked", [this](GtkButton*) { close(); });
  gtk_widget_set_can_target(title_.label(), FALSE);
  for (GtkWidget* child : {energy_.widget(), pin_, icon_.widget(), title_.widget(), close_})
    gtk_widget_set_parent(child, canvas_);

  title_.onCommit = [this](const std::string& text) { onRenameCommitted(text); };
  title_.onEditingChanged = [this] {
    gtk_accessible_update_state(GTK_ACCESSIBLE(canvas_.get()), GTK_ACCESSIBLE_STATE_HIDDEN, title_.isRenaming(), -1);
    gtk_widget_queue_allocate(canvas_);
  };
}

TabItemView::~TabItemView() {
  press_.reset();
  title_.finishRenaming(false, false);
}

void TabItemView::attachPointer(std::function<void(bool inside)> hover) {
  press_.onMove = [this](Point p) { onMoveDrag(p); };
  press_.onClick = [this](int clicks) {
    onSelect();
    if (clicks == 2) onRename();
  };
  attachTabPointer(canvas_, press_,
                   {[this] {
                      if (!pinned_) onClose();
                    },
                    [this](double x, double y) {
                      if (GMenuModel* model = onMenu()) popupMenu(canvas_, model, x, y);
                    },
                    std::move(hover)});
}

void TabItemView::configure(const TerminalTabItem& item, bool selected) {
  selected_ = selected;
  pinned_ = item.isPinned;
  title_.setTitle(item.title);
  icon_.configure(item.symbol, item.tint, item.animation);
  energy_.setRunning(item.showsEnergyBurst);
  applyTabTexts(canvas_, close_, item, selected);
  gtk_widget_queue_allocate(canvas_);
  gtk_widget_queue_draw(canvas_);
}

bool TabItemView::changeHovered(bool hovered) {
  if (hovered == hovered_) return false;
  hovered_ = hovered;
  gtk_widget_queue_allocate(canvas_);
  gtk_widget_queue_draw(canvas_);
  return true;
}

void TabItemView::close() {
  if (!pinned_) onClose();
}

TabPill::TabPill(const Uuid& id, bool dragPreview)
    : TabItemView("kavro-tab-pill", true), id_(id), preview_(dragPreview) {
  gtk_widget_set_child_visible(close_, FALSE);
  gtk_widget_set_child_visible(pin_, FALSE);

  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.allocate = [this](int w, int h) { place(w, h); };
  hooks.drawBelow = [this](GtkSnapshot* s, int w, int h) {
    drawTabGlass(s, Rect{0, 0, double(w), double(h)}, selected_, hovered_);
  };
  hooks.drawAbove = [this](GtkSnapshot* s, int w, int h) {
    drawBusySelection(s, Rect{0, 0, double(w), double(h)}, selected_, energy_.isRunning());
  };
  // Only the pill itself takes the pointer (and its close button or rename field when shown).
  hooks.contains = [this](double x, double y) {
    return !preview_ && gtk_widget_get_opacity(canvas_) > 0 && x >= 0 && y >= 0 &&
           x < gtk_widget_get_width(canvas_) && y < gtk_widget_get_height(canvas_);
  };
  hooks.unrooted = [this] { press_.reset(); };

  if (preview_) {
    gtk_widget_set_can_target(canvas_, FALSE);
    gtk_accessible_update_state(GTK_ACCESSIBLE(canvas_.get()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    return;
  }
  press_.onBegin = [this](Point p) { return onBeginDrag(p); };
  press_.onEnd = [this](std::optional<Point> p) {
    gtk_widget_queue_allocate(canvas_);
    onEndDrag(p);
  };
  attachPointer([this](bool inside) { setHovered(inside); });
}

void TabPill::setHovered(bool hovered) {
  if (changeHovered(hovered && !preview_ && !suspendsHover_)) onHoverChanged();
}

void TabPill::refreshHover() {
  bool inside = false;
  GtkNative* native = gtk_widget_get_native(canvas_);
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(canvas_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  double sx, sy;
  if (surface && pointer && gdk_surface_get_device_position(surface, pointer, &sx, &sy, nullptr)) {
    double nx, ny;
    gtk_native_get_surface_transform(native, &nx, &ny);
    double x, y;
    if (gtk_widget_translate_coordinates(GTK_WIDGET(native), canvas_, sx - nx, sy - ny, &x, &y))
      inside = x >= 0 && y >= 0 && x < gtk_widget_get_width(canvas_) && y < gtk_widget_get_height(canvas_);
  }
  setHovered(inside);
}

void TabPill::endDrag() {
  press_.reset();
  gtk_widget_queue_allocate(canvas_);
}

void TabPill::setSuspendsHover(bool suspends) {
  suspendsHover_ = suspends;
  if (suspends) setHovered(false);
  gtk_widget_queue_allocate(canvas_);
}

PillLayout TabPill::layout() const {
  PillInput in;
  in.size = {double(gtk_widget_get_width(canvas_)), double(gtk_widget_get_height(canvas_))};
  in.titleWidth = title_.naturalWidth();
  in.pinned = pinned_;
  in.hovered = hovered_;
  in.hasIcon = icon_.hasImage();
  in.renaming = title_.isRenaming();
  in.dragPreview = preview_;
  in.dragging = press_.dragging();
  in.suspendsHover = suspendsHover_;
  in.rightToLeft = gtk_widget_get_direction(canvas_) == GTK_TEXT_DIR_RTL;
  return layoutPill(in);
}

void TabPill::place(int width, int height) {
  PillLayout l = layout();
  allocateChild(energy_.widget(), 0, 0, width, height);
  auto put = [](GtkWidget* w, const std::optional<Rect>& r, const Rect& fallback) {
    gtk_widget_set_child_visible(w, r.has_value());
    const Rect& f = r ? *r : fallback;
    allocateChild(w, f.x, f.y, f.width, f.height);
  };
  put(close_, l.close, l.closeFrame);
  put(pin_, l.pin, Rect{0, 0, 12, 12});
  put(icon_.widget(), l.icon, Rect{0, 0, 18, 18});
  allocateChild(title_.widget(), l.title.x, l.title.y, l.title.width, l.title.height);
  title_.setFade(l.fade);
}

void popupMenu(GtkWidget* parent, GMenuModel* model, double x, double y) {
  GtkWidget* popover = gtk_popover_menu_new_from_model(model);
  g_object_unref(model);
  gtk_widget_set_parent(popover, parent);
  GdkRectangle at{int(x), int(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  // The tab's tooltip yields to its menu: taking the text away closes a tooltip on show, and the
  // text comes back with the menu's closing unless the tab was given a new one meanwhile.
  if (const char* tooltip = gtk_widget_get_tooltip_text(parent)) {
    g_object_set_data_full(G_OBJECT(popover), "kavro-parent-tooltip", g_strdup(tooltip), g_free);
    gtk_widget_set_tooltip_text(parent, nullptr);
  }
  // The popover leaves its parent once closed, after the closing has finished.
  g_signal_connect(popover, "closed", callback([](GtkPopover* p, gpointer) {
                     auto* tooltip = static_cast<const char*>(g_object_get_data(G_OBJECT(p), "kavro-parent-tooltip"));
                     GtkWidget* owner = gtk_widget_get_parent(GTK_WIDGET(p));
                     if (tooltip && owner && !gtk_widget_get_has_tooltip(owner)) gtk_widget_set_tooltip_text(owner, tooltip);
                     g_idle_add_once(
                         [](gpointer w) {
                           if (gtk_widget_get_parent(GTK_WIDGET(w))) gtk_widget_unparent(GTK_WIDGET(w));
                           g_object_unref(w);
                         },
                         g_object_ref(p));
                   }),
                   nullptr);
  gtk_popover_popup(GTK_POPOVER(popover));
}

}  // namespace kavro::window
