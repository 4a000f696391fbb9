/*
 * Shows a tab's title in a label and swaps in a text field for the length of a rename. title_ is
 * the text behind the label, the faded drawing and the start of a rename, and renaming_ decides
 * whether label or editor is on show. beginRenaming notes the focused widget and opens the editor;
 * a key, a focus loss or removal from the window then leads to finishRenaming, which restores the
 * label and reports through the callbacks.
 */
#include "Kavro/window/tabs/title_field.h"

#include <cmath>

namespace kavro::window {
namespace {

// GLib clears a weak pointer through the address it was registered with, so this takes the field
// itself by reference. A field that is already null has no registration left to remove.
void forget(GtkWidget*& weak) {
  if (weak) g_object_remove_weak_pointer(G_OBJECT(weak), reinterpret_cast<gpointer*>(&weak));
  weak = nullptr;
}

}  // namespace

TerminalTabTitleField::TerminalTabTitleField(bool centred) : canvas_(canvasNew("kavro-tab-title")) {
  // Titles come from programs: plain text, never markup or mnemonics.
  label_ = gtk_label_new(nullptr);
  gtk_label_set_use_markup(GTK_LABEL(label_), FALSE);
  gtk_label_set_use_underline(GTK_LABEL(label_), FALSE);
  gtk_label_set_single_line_mode(GTK_LABEL(label_), TRUE);
  gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(label_), centred ? 0.5f : 0.0f);
  gtk_widget_add_css_class(label_, "kavro-tab-title-text");
  gtk_widget_set_parent(label_, canvas_);

  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.drawAbove = [this](GtkSnapshot* s, int w, int h) { drawFaded(s, w, h); };
  hooks.unrooted = [this] { finishRenaming(false, false); };
}

// GLib holds the address of previousFocus_, which lies inside this object; left registered, the
// later death of that widget would write into freed memory.
TerminalTabTitleField::~TerminalTabTitleField() { forget(previousFocus_); }

void TerminalTabTitleField::setTitle(const std::string& title) {
  title_ = title;
  if (!renaming_) gtk_label_set_text(GTK_LABEL(label_), title.c_str());
  gtk_widget_queue_draw(canvas_);
}

std::string TerminalTabTitleField::shownText() const {
  return renaming_ ? gtk_editable_get_text(GTK_EDITABLE(editor_)) : gtk_label_get_text(GTK_LABEL(label_));
}

double TerminalTabTitleField::naturalWidth() const {
  // Measured from title_, not from what is on show, so ellipsis, fade and a rename in progress do
  // not change the width.
  PangoLayout* layout = gtk_widget_create_pango_layout(label_, title_.c_str());
  int w = 0;
  pango_layout_get_pixel_size(layout, &w, nullptr);
  g_object_unref(layout);
  return w;
}

void TerminalTabTitleField::setFade(std::optional<std::array<double, 2>> fade) {
  if (fade == fade_) return;
  fade_ = fade;
  // The faded title is drawn by the field itself; the label stays for measuring and accessibility.
  gtk_widget_set_child_visible(label_, !fade_);
  gtk_widget_queue_draw(canvas_);
}

void TerminalTabTitleField::drawFaded(GtkSnapshot* s, int w, int h) {
  if (!fade_ || renaming_ || w <= 0 || h <= 0) return;
  GdkRGBA colour;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(label_), &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
  cairo_t* cr = gtk_snapshot_append_cairo(s, &bounds);
  PangoLayout* layout = gtk_widget_create_pango_layout(label_, title_.c_str());
  pango_layout_set_width(layout, w * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, gtk_label_get_xalign(GTK_LABEL(label_)) > 0 ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
  int th = 0;
  pango_layout_get_pixel_size(layout, nullptr, &th);
  // The text is drawn into a group, then painted through the gradient: opaque up to the first stop,
  // clear from the second on.
  cairo_push_group(cr);
  gdk_cairo_set_source_rgba(cr, &colour);
  // Rounded down to a whole pixel: a height of 30 and a text of 17 give 6.5, so 6.
  cairo_move_to(cr, 0, std::floor((h - th) / 2.0));
  pango_cairo_show_layout(cr, layout);
  cairo_pop_group_to_source(cr);
  cairo_pattern_t* mask = cairo_pattern_create_linear(0, 0, w, 0);
  cairo_pattern_add_color_stop_rgba(mask, 0, 0, 0, 0, 1);
  // Only alpha counts in a mask. With stops 0.75 and 1 in a field 200 wide, the text is solid up
  // to 150 and thins out to nothing at 200.
  cairo_pattern_add_color_stop_rgba(mask, (*fade_)[0], 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(mask, (*fade_)[1], 0, 0, 0, 0);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
  g_object_unref(layout);
  cairo_destroy(cr);
}

// The editor is made when the title is first renamed: most tabs never are, and a text field is
// among the costlier widgets to make (the first one sets its whole class up), which each tab's
// pill and row would otherwise pay as the window is built.
void TerminalTabTitleField::ensureEditor() {
  if (editor_) return;
  editor_ = gtk_text_new();
  gtk_text_set_placeholder_text(GTK_TEXT(editor_), "Tab name");
  gtk_accessible_update_property(GTK_ACCESSIBLE(editor_), GTK_ACCESSIBLE_PROPERTY_LABEL, "Tab name", -1);
  gtk_widget_add_css_class(editor_, "kavro-tab-title-text");
  gtk_widget_set_visible(editor_, FALSE);
  gtk_widget_set_parent(editor_, canvas_);

  connections_.connect(editor_, "activate", [this](GtkText*) { finishRenaming(true, true); });
  GtkEventController* keys = gtk_event_controller_key_new();
  // Capture lets this handler take Tab and Escape before the text field's own key handling.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connections_.connect(keys, "key-pressed",
                       [this](GtkEventControllerKey*, guint key, guint, GdkModifierType) -> gboolean {
                         if (!renaming_) return FALSE;
                         if (key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab) {
                           finishRenaming(true, true);
                           return TRUE;
                         }
                         if (key == GDK_KEY_Escape) {
                           finishRenaming(false, true);
                           return TRUE;
                         }
                         return FALSE;
                       });
  gtk_widget_add_controller(editor_, keys);
  GtkEventController* focus = gtk_event_controller_focus_new();
  connections_.connect(focus, "leave", [this](GtkEventControllerFocus*) {
    // finishRenaming clears renaming_ before it hides the editor, so the focus loss that hiding
    // causes is ignored here.
    if (renaming_) finishRenaming(true, false);
  });
  gtk_widget_add_controller(editor_, focus);
}

void TerminalTabTitleField::beginRenaming() {
  if (renaming_ || !gtk_widget_is_visible(canvas_)) return;
  GtkRoot* root = gtk_widget_get_root(canvas_);
  if (!root) return;
  forget(previousFocus_);
  previousFocus_ = gtk_root_get_focus(root);
  // Weak, since the widget may be destroyed while the user types; the pointer then turns null by
  // itself.
  if (previousFocus_) g_object_add_weak_pointer(G_OBJECT(previousFocus_), reinterpret_cast<gpointer*>(&previousFocus_));
  ensureEditor();
  renaming_ = true;
  gtk_editable_set_text(GTK_EDITABLE(editor_), title_.c_str());
  gtk_widget_set_visible(label_, FALSE);
  gtk_widget_set_visible(editor_, TRUE);
  onEditingChanged();
  // The callback may have ended the rename already; the focus must not go to a hidden field.
  if (!renaming_) return;
  // Without the focus neither a key nor a focus loss could end the rename, so it is undone at
  // once.
  if (!gtk_widget_grab_focus(editor_)) {
    finishRenaming(false, false);
    return;
  }
  gtk_editable_select_region(GTK_EDITABLE(editor_), 0, -1);
}

void TerminalTabTitleField::finishRenaming(bool commit, bool restoreFocus) {
  if (!renaming_) return;
  std::string text = gtk_editable_get_text(GTK_EDITABLE(editor_));
  GtkRoot* root = gtk_widget_get_root(canvas_);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  // Asked before the editor is hidden, since hiding it moves the focus away.
  bool focusInField = focus && (focus == editor_ || gtk_widget_is_ancestor(focus, editor_));
  renaming_ = false;
  // Nothing typed is no rename: the tab keeps following its program's title instead of keeping
  // the old text as a title of its own.
  if (text == title_) commit = false;
  // Emptying a title that had text counts as a change, and onCommit gets the empty string.
  if (commit) title_ = text;
  gtk_label_set_text(GTK_LABEL(label_), title_.c_str());
  gtk_widget_set_visible(label_, TRUE);
  gtk_widget_set_visible(editor_, FALSE);
  // Focus that has already moved elsewhere is not pulled back. If the earlier widget has died, the
  // window is left with no focus.
  if (restoreFocus && focusInField && root) {
    if (previousFocus_)
      gtk_widget_grab_focus(previousFocus_);
    else
      gtk_root_set_focus(root, nullptr);
  }
  forget(previousFocus_);
  // The callbacks come last, when title_, the label and renaming_ agree again.
  onEditingChanged();
  if (commit) onCommit(text);
}

}  // namespace kavro::window
