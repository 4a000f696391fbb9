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

void breakLongWordsAsWritten(GtkWidget* label) {
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  PangoAttrList* held = gtk_label_get_attributes(GTK_LABEL(label));
  PangoAttrList* attrs = held ? pango_attr_list_copy(held) : pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

}  // namespace platform::ui
