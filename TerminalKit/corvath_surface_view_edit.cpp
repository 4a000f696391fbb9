// The view's edit commands (copy, paste, select all) with their enabling, the hosted-selection
// notification, and the accessibility model: the terminal's whole text and the answers assistive
// technologies ask for about it, in UTF-16 ranges.
#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <libintl.h>

#include <algorithm>

#include "TerminalKit/clipboard_offer.h"
#include "TerminalKit/corvath_surface_view.h"
#include "TerminalKit/corvath_terminal.h"
#include "core/include/corvath.h"

namespace terminalkit {

namespace {

// A cached screen text younger than this is answered again: assistive technologies ask several
// questions in a row, and each read copies the whole scrollback.
constexpr int64_t kScreenTextLifetimeUs = 500'000;
// Several selection changes within this time are told once.
constexpr guint kSelectionNotificationDelayMs = 50;

bool isNewline(gunichar c) { return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

void CorvathSurfaceView::setUpEditCommands() {
  GSimpleActionGroup* actions = g_simple_action_group_new();
  auto add = [&](const char* name, void (CorvathSurfaceView::*command)()) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    connections_.connect(action, "activate", [this, command](GSimpleAction*, GVariant*) { (this->*command)(); });
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
    g_object_unref(action);
  };
  add("copy", &CorvathSurfaceView::copy);
  add("paste", &CorvathSurfaceView::paste);
  add("select-all", &CorvathSurfaceView::selectAll);
  GtkWidget* w = widget_.widget();
  gtk_widget_insert_action_group(w, "view", G_ACTION_GROUP(actions));
  actions_ = actions;
  // The group leaves the widget with the view (the widget may outlive it), then goes.
  connections_.atEnd(w, &actions_, [](GObject* widget) { gtk_widget_insert_action_group(GTK_WIDGET(widget), "view", nullptr); });
  connections_.atEnd(actions, &actions_, [](GObject* group) { g_object_unref(group); });
  gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_MULTI_LINE, TRUE,
                                 GTK_ACCESSIBLE_PROPERTY_READ_ONLY, TRUE, -1);
}

void CorvathSurfaceView::copy() {
  if (!selectionHandler_) {
    performBindingAction("copy_to_clipboard");
    return;
  }
  if (selectionHandler_->copySelectedText) {
    selectionHandler_->copySelectedText([weak = self_.ref()](std::optional<std::string> text) {
      CorvathSurfaceView* view = weak.get();
      if (!view || !text || text->empty()) return;
      gdk_clipboard_set_text(gtk_widget_get_clipboard(view->widget_.widget()), text->c_str());
    });
    return;
  }
  const std::optional<std::string> text = selectionHandler_->selectedText ? selectionHandler_->selectedText()
                                                                          : std::nullopt;
  if (!text || text->empty()) return;
  offerText(gtk_widget_get_clipboard(widget_.widget()), std::move(*text));
}

// A hosted selection just made goes to the PRIMARY selection once its text is read. A later
// selection of this view or a restart since makes the answer stale; an empty answer (no selection
// any more) leaves PRIMARY as it is.
void CorvathSurfaceView::offerHostedSelection() {
  if (!selectionHandler_ || !selectionHandler_->readSelectedText) return;
  const uint64_t offer = ++primaryOffers_;
  const int64_t generation = generation_;
  selectionHandler_->readSelectedText([weak = self_.ref(), offer, generation](std::optional<std::string> text) {
    CorvathSurfaceView* view = weak.get();
    if (!view || view->primaryOffers_ != offer || view->generation_ != generation || !text || text->empty()) return;
    offerText(gtk_widget_get_primary_clipboard(view->widget_.widget()), std::move(*text));
  });
}

void CorvathSurfaceView::paste() {
  const auto weak = self_.ref();
  if (prepareForPaste && !prepareForPaste([weak] {
        if (CorvathSurfaceView* view = weak.get()) view->paste();
      }))
    return;
  if (weak.expired()) return;
  performBindingAction("paste_from_clipboard");
}

void CorvathSurfaceView::selectAll() {
  if (selectionHandler_) {
    if (selectionHandler_->selectAll) selectionHandler_->selectAll();
    offerHostedSelection();
    scheduleHostedSelectionNotification();
    return;
  }
  performBindingAction("select_all");
}

bool CorvathSurfaceView::validateMenuItem(EditCommand command) {
  switch (command) {
    case EditCommand::copy:
      if (selectionHandler_) return selectionHandler_->hasSelection && selectionHandler_->hasSelection();
      return surface_ != nullptr && corvath_surface_has_selection(surface_);
    case EditCommand::paste:
      return isRunning_ && surface_ != nullptr && isInputEnabled_ &&
             CorvathTerminal::offersText(gdk_clipboard_get_formats(gtk_widget_get_clipboard(widget_.widget())));
    case EditCommand::selectAll: return surface_ != nullptr;
    case EditCommand::none:
    case EditCommand::other: break;
  }
  return true;
}

// GTK asks no question before it shows a menu: the items are brought up to date just before.
void CorvathSurfaceView::validateMenuItems() {
  if (actions_ == nullptr) return;
  auto enable = [&](const char* name, EditCommand command) {
    GAction* a = g_action_map_lookup_action(G_ACTION_MAP(actions_), name);
    if (a) g_simple_action_set_enabled(G_SIMPLE_ACTION(a), validateMenuItem(command));
  };
  enable("copy", EditCommand::copy);
  enable("paste", EditCommand::paste);
  enable("select-all", EditCommand::selectAll);
}

void CorvathSurfaceView::showContextMenu(double x, double y) {
  GtkWidget* self = widget_.widget();
  gtk_widget_grab_focus(self);
  if (contextMenu_ == nullptr) {
    GMenu* menu = g_menu_new();
    g_menu_append(menu, gettext("Copy"), "view.copy");
    g_menu_append(menu, gettext("Paste"), "view.paste");
    contextMenu_ = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu));
    g_object_unref(menu);
    gtk_popover_set_has_arrow(GTK_POPOVER(contextMenu_), FALSE);
    gtk_widget_set_halign(contextMenu_, GTK_ALIGN_START);
    gtk_widget_set_parent(contextMenu_, self);
  }
  validateMenuItems();
  // A popover needs its parent's window: a view in none has nowhere to show it.
  if (!gtk_widget_get_mapped(self)) return;
  const GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(contextMenu_), &at);
  gtk_popover_popup(GTK_POPOVER(contextMenu_));
}

void CorvathSurfaceView::scheduleHostedSelectionNotification() {
  if (!selectionHandler_ || hostedSelectionNotificationPending_) return;
  hostedSelectionNotificationPending_ = true;
  const int64_t generation = generation_;
  selectionNotificationSource_ = connections_.timeout(kSelectionNotificationDelayMs, [this, generation] {
    selectionNotificationSource_ = 0;
    hostedSelectionNotificationPending_ = false;
    if (generation_ == generation && selectionHandler_ && surface_) {
      screenText_.reset();
      selectedTextChanged();
    }
    return false;
  });
}

// GTK 4.8 has no accessible text interface to tell of a changed selection: the change is counted,
// so that it can be seen, and goes no further.
void CorvathSurfaceView::selectedTextChanged() { ++selectedTextNotifications_; }

int64_t CorvathSurfaceView::nowUs() const { return clock ? clock() : g_get_monotonic_time(); }

std::string CorvathSurfaceView::screenText() {
  const int64_t now = nowUs();
  if (screenText_ && now - screenText_->readAt < kScreenTextLifetimeUs) return screenText_->text;
  std::string text;
  if (surface_ != nullptr) {
    corvath_selection_s all{};
    all.top_left = {CORVATH_POINT_SCREEN, CORVATH_POINT_COORD_TOP_LEFT, 0, 0};
    all.bottom_right = {CORVATH_POINT_SCREEN, CORVATH_POINT_COORD_BOTTOM_RIGHT, 0, 0};
    all.rectangle = false;
    corvath_text_s result{};
    if (corvath_surface_read_text(surface_, all, &result)) {
      if (result.text) text.assign(result.text, result.text_len);
      corvath_surface_free_text(surface_, &result);
    }
  }
  screenText_ = ScreenText{text, now};
  return text;
}

namespace {

std::u16string utf16(const std::string& s) {
  glong n = 0;
  gunichar2* u = g_utf8_to_utf16(s.data(), static_cast<glong>(s.size()), nullptr, &n, nullptr);
  if (u == nullptr) {
    // Text from the terminal is valid UTF-8; anything else is made so first.
    char* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    u = g_utf8_to_utf16(valid, -1, nullptr, &n, nullptr);
    g_free(valid);
  }
  std::u16string out(reinterpret_cast<const char16_t*>(u), static_cast<size_t>(n));
  g_free(u);
  return out;
}

}  // namespace

CorvathSurfaceView::TextRange CorvathSurfaceView::selectedRange() {
  if (selectionHandler_) {
    const std::optional<std::string> selected =
        selectionHandler_->selectedText ? selectionHandler_->selectedText() : std::nullopt;
    if (!selected || selected->empty()) return {kNotFound, 0};
    const std::u16string text = utf16(screenText());
    const std::u16string needle = utf16(*selected);
    const size_t at = text.find(needle);
    if (at == std::u16string::npos) return {kNotFound, 0};
    return {static_cast<int64_t>(at), static_cast<int64_t>(needle.size())};
  }
  if (surface_ == nullptr) return {0, 0};
  corvath_text_s result{};
  if (!corvath_surface_read_selection(surface_, &result)) return {0, 0};
  const TextRange range{result.offset_start, result.offset_len};
  corvath_surface_free_text(surface_, &result);
  return range;
}

int64_t CorvathSurfaceView::numberOfCharacters() { return static_cast<int64_t>(utf16(screenText()).size()); }

CorvathSurfaceView::TextRange CorvathSurfaceView::visibleCharacterRange() { return {0, numberOfCharacters()}; }

int64_t CorvathSurfaceView::lineForIndex(int64_t index) {
  const std::u16string text = utf16(screenText());
  const auto end = static_cast<size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(text.size())));
  return std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end),
                       [](char16_t c) { return isNewline(c); });
}

std::optional<std::string> CorvathSurfaceView::stringForRange(TextRange range) {
  const std::u16string text = utf16(screenText());
  if (range.location < 0 || range.length < 0 || range.location > static_cast<int64_t>(text.size()) ||
      range.length > static_cast<int64_t>(text.size()) - range.location)
    return std::nullopt;
  const std::u16string part = text.substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length));
  // A range that cuts a surrogate pair keeps the half as the replacement character.
  std::string out;
  for (size_t i = 0; i < part.size(); ++i) {
    gunichar c = part[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < part.size() && part[i + 1] >= 0xdc00 && part[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (part[i + 1] - 0xdc00);
      ++i;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = 0xfffd;
    }
    char buf[6];
    out.append(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
  }
  return out;
}

std::optional<CorvathSurfaceView::AttributedText> CorvathSurfaceView::attributedStringForRange(TextRange range) {
  std::optional<std::string> text = stringForRange(range);
  if (!text) return std::nullopt;
  AttributedText out{std::move(*text), std::nullopt};
  if (surface_ == nullptr) return out;
  if (FcPattern* font = corvath_surface_quicklook_font(surface_)) {
    if (FcChar8* name = FcNameUnparse(font)) {
      out.font = reinterpret_cast<const char*>(name);
      FcStrFree(name);
    }
    FcPatternDestroy(font);
  }
  return out;
}

}  // namespace terminalkit
