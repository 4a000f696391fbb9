#include "Kavro/app/ssh_prompt.h"

#include "platform/ui/message_dialog_layout.h"

namespace kavro {

SshPrompt* SshPrompt::run(GtkWindow* parent, GtkApplication* application, Connect connect) {
  auto* prompt = new SshPrompt(parent, application, std::move(connect));
  gtk_window_present(GTK_WINDOW(prompt->dialog_));
  return prompt;
}

SshPrompt::SshPrompt(GtkWindow* parent, GtkApplication* application, Connect connect) : connect_(std::move(connect)) {
  dialog_ = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kMessage);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", kExplanation);
  platform::ui::keepMessageDialogClearOfFrame(dialog_);
  if (application) gtk_window_set_application(GTK_WINDOW(dialog_), application);
  gtk_dialog_add_button(GTK_DIALOG(dialog_), "Connect", GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_button(GTK_DIALOG(dialog_), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT);

  entry_ = gtk_entry_new();
  gtk_widget_set_size_request(entry_, 340, 24);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "user@hostname");
  gtk_entry_set_activates_default(GTK_ENTRY(entry_), TRUE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry_), GTK_ACCESSIBLE_PROPERTY_LABEL, "SSH destination", -1);
  gtk_box_append(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog_))), entry_);
  // The dialog picks its own focus when it is mapped: the field takes it back afterwards.
  connections_.connectAfter(dialog_, "map", [this](GtkWidget*) { gtk_widget_grab_focus(entry_); });
  // The prompt frees itself from its answer: GLib holds the running handler until it returns.
  connections_.connect(dialog_, "response", [this](GtkDialog*, int response) { respond(response); });
}

SshPrompt::~SshPrompt() {
  // Nothing the dialog emits as it goes reaches the prompt.
  connections_.clear();
  gtk_window_destroy(GTK_WINDOW(dialog_));
}

std::string SshPrompt::explanation() const {
  gchar* text = nullptr;
  g_object_get(dialog_, "secondary-text", &text, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void SshPrompt::respond(int response) {
  if (response == GTK_RESPONSE_ACCEPT) {
    // The text as typed: a refused one stays in the field for correction.
    std::optional<std::string> refusal = connect_(gtk_editable_get_text(GTK_EDITABLE(entry_)));
    if (refusal) {
      g_object_set(dialog_, "secondary-text", refusal->c_str(), nullptr);
      gtk_widget_grab_focus(entry_);
      return;
    }
  }
  delete this;
}

}  // namespace kavro
