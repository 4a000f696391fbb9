#include "platform/ui/message_dialog_layout.h"

namespace platform::ui {

namespace {

// The dialog's row of buttons: GtkDialog names it by a style class and gives no other way to it.
GtkWidget* actionArea(GtkWidget* widget) {
  if (gtk_widget_has_css_class(widget, "dialog-action-area")) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    if (GtkWidget* found = actionArea(child)) return found;
  return nullptr;
}

void fitToFrame(GtkWidget* dialog, gpointer) {
  const bool toolkitFrame = gtk_widget_has_css_class(dialog, "csd");
  const int gap = toolkitFrame ? 0 : kMessageDialogFrameGap;
  gtk_widget_set_margin_top(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)), gap);
  GtkWidget* buttons = actionArea(dialog);
  if (!buttons) return;
  gtk_widget_set_margin_start(buttons, gap);
  gtk_widget_set_margin_end(buttons, gap);
  gtk_widget_set_margin_bottom(buttons, gap);
  if (!toolkitFrame && GTK_IS_BOX(buttons)) gtk_box_set_spacing(GTK_BOX(buttons), kMessageDialogButtonGap);
}

}  // namespace

void keepMessageDialogClearOfFrame(GtkWidget* messageDialog) {
  g_signal_connect(messageDialog, "realize", G_CALLBACK(fitToFrame), nullptr);
  if (gtk_widget_get_realized(messageDialog)) fitToFrame(messageDialog, nullptr);
}

std::string withBreaksInLongWords(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  // The word being read, from `word` to the end of the text read, of `length` characters.
  size_t word = 0, length = 0;
  auto endWord = [&](size_t end) {
    if (length <= kLongWord) {
      out.append(text, word, end - word);
      return;
    }
    size_t run = 0;
    for (const char* p = text.c_str() + word; p < text.c_str() + end; p = g_utf8_next_char(p)) {
      if (run == kLongWordPiece) {
        out += "\xE2\x80\x8B";
        run = 0;
      }
      out.append(p, size_t(g_utf8_next_char(p) - p));
      ++run;
    }
  };
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (g_unichar_isspace(c) || c == kZeroWidthSpace) {
      const size_t at = size_t(p - text.c_str()), next = size_t(g_utf8_next_char(p) - text.c_str());
      endWord(at);
      out.append(text, at, next - at);
      word = next;
      length = 0;
    } else {
      ++length;
    }
  }
  endWord(text.size());
  return out;
}

void breakLongWordsAsWritten(GtkWidget* label) {
  // A label that may break words between characters is measured very slowly (most of a second
  // for a link of 200 characters, on the main thread, and longer for a longer text): the label is
  // given places inside its long words where a line may end instead, and breaks only there and
  // between words. A label of markup keeps the slow way.
  if (gtk_label_get_use_markup(GTK_LABEL(label))) {
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  } else {
    const std::string text = gtk_label_get_text(GTK_LABEL(label));
    const std::string broken = withBreaksInLongWords(text);
    if (broken != text) gtk_label_set_text(GTK_LABEL(label), broken.c_str());
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD);
  }
  PangoAttrList* held = gtk_label_get_attributes(GTK_LABEL(label));
  PangoAttrList* attrs = held ? pango_attr_list_copy(held) : pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

}  // namespace platform::ui
