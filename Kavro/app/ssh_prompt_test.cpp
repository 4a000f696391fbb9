// The SSH prompt as a dialog: its field, a refused destination that keeps the dialog and the text,
// and one that is taken and closes it.
#include "Kavro/app/ssh_prompt.h"

#include <gtest/gtest.h>

#include "Kavro/session/terminal_command.h"
#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"

namespace kavro {
namespace {

using window::testing::spinUntil;
using window::testing::TestDisplay;

TEST(SshPrompt, ARefusedDestinationKeepsTheDialogAndATakenOneClosesIt) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  std::vector<std::string> asked;
  SshPrompt* prompt = SshPrompt::run(nullptr, nullptr, [&](const std::string& text) -> std::optional<std::string> {
    asked.push_back(text);
    if (!TerminalCommand::ssh(text, {})) return std::string(kInvalidDestinationText);
    return std::nullopt;
  });
  GtkWidget* dialog = prompt->dialog();
  GtkWidget* entry = prompt->entry();
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(dialog); }));
  // The entry's focus lies in its text widget.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  ASSERT_TRUE(focus && gtk_widget_is_ancestor(focus, entry));
  EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "user@hostname");
  int width = 0, height = 0;
  gtk_widget_get_size_request(entry, &width, &height);
  EXPECT_EQ(width, 340);
  EXPECT_EQ(height, 24);
  gchar* message = nullptr;
  g_object_get(dialog, "text", &message, nullptr);
  EXPECT_STREQ(message, "New SSH Connection");
  g_free(message);
  EXPECT_EQ(prompt->explanation(), SshPrompt::kExplanation);

  // An empty field and a leading space are refused.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_editable_set_text(GTK_EDITABLE(entry), " me@host");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(asked, (std::vector<std::string>{"", " me@host"}));
  ASSERT_TRUE(dialog) << "a refused destination keeps the prompt";
  EXPECT_EQ(prompt->explanation(), kInvalidDestinationText);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), " me@host");

  gtk_editable_set_text(GTK_EDITABLE(entry), "me@host");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(asked.back(), "me@host");
  EXPECT_FALSE(dialog) << "a taken destination closes the prompt";
}

TEST(SshPrompt, CancelAsksNothing) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  int asked = 0;
  SshPrompt* prompt = SshPrompt::run(nullptr, nullptr, [&](const std::string&) -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  });
  GtkWidget* dialog = prompt->dialog();
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
  gtk_editable_set_text(GTK_EDITABLE(prompt->entry()), "me@host");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  EXPECT_FALSE(dialog);
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace kavro
