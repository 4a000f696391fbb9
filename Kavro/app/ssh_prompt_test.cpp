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
  GtkWidget* parent = gtk_window_new();
  // The callback holds `asked` by reference, so the prompt has to be gone before this test
  // returns. The null application takes the constructor's path that sets none on the dialog.
  SshPrompt* prompt = SshPrompt::run(GTK_WINDOW(parent), nullptr, [&](const std::string& text) -> std::optional<std::string> {
    asked.push_back(text);
    // The text returned here becomes the dialog's secondary text; an empty optional makes the
    // prompt delete itself.
    if (!TerminalCommand::ssh(text, {})) return std::string(kInvalidDestinationText);
    return std::nullopt;
  });
  GtkWidget* dialog = prompt->dialog();
  GtkWidget* entry = prompt->entry();
  // GLib sets `dialog` to null when the dialog object goes, so the variable doubles as the sign of
  // a closed prompt. The prompt cannot be asked for that, as it is freed by then.
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
  // The field takes the focus in a handler of "map", so the focus means nothing before the dialog
  // is mapped.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(dialog); }));
  // The entry's focus lies in its text widget.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  ASSERT_TRUE(focus && gtk_widget_is_ancestor(focus, entry));
  EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "user@hostname");
  int width = 0, height = 0;
  // This reads the size the constructor asked for, not the allocated one, which depends on theme
  // and layout.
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
  // The response handler runs inside `gtk_dialog_response`, so its effects can be checked at once,
  // without spinning the main loop.
  gtk_editable_set_text(GTK_EDITABLE(entry), " me@host");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // The space in " me@host" arrives untrimmed: the callback gets the text exactly as typed.
  EXPECT_EQ(asked, (std::vector<std::string>{"", " me@host"}));
  // Fatal on failure, because `prompt` and `entry` would dangle in the lines below.
  ASSERT_TRUE(dialog) << "a refused destination keeps the prompt";
  EXPECT_EQ(prompt->explanation(), kInvalidDestinationText);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), " me@host");

  gtk_editable_set_text(GTK_EDITABLE(entry), "me@host");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(asked.back(), "me@host");
  // From here on `prompt` and `entry` point to freed objects; only `dialog` was reset.
  EXPECT_FALSE(dialog) << "a taken destination closes the prompt";
  gtk_window_destroy(GTK_WINDOW(parent));
}

TEST(SshPrompt, CancelAsksNothing) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  int asked = 0;
  GtkWidget* parent = gtk_window_new();
  SshPrompt* prompt = SshPrompt::run(GTK_WINDOW(parent), nullptr, [&](const std::string&) -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  });
  GtkWidget* dialog = prompt->dialog();
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
  // A destination the callback would take, so a count of zero comes from Cancel skipping it, not
  // from an empty field.
  gtk_editable_set_text(GTK_EDITABLE(prompt->entry()), "me@host");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  EXPECT_FALSE(dialog);
  EXPECT_EQ(asked, 0);
  gtk_window_destroy(GTK_WINDOW(parent));
}

// Fault: in a frame the window manager drew, the heading touched its title bar, the buttons its edges.
TEST(SshPrompt, BelongsToItsWindowModallyWithItsHeadingAndButtonsClearOfTheFrame) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  GtkWidget* parent = gtk_window_new();
  gtk_window_present(GTK_WINDOW(parent));
  // The callback is only there to fill the parameter: this test answers with Cancel.
  SshPrompt* prompt = SshPrompt::run(GTK_WINDOW(parent), nullptr, [](const std::string&) { return std::nullopt; });
  GtkWidget* dialog = prompt->dialog();
  // Mapping alone does not promise a layout; the bounds measured below need an allocated size.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(dialog) && gtk_widget_get_height(dialog) > 0; }));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GtkWidget* heading = gtk_widget_get_first_child(area);
  ASSERT_TRUE(GTK_IS_LABEL(heading));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(heading)), "New SSH Connection");
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(heading, dialog, &bounds));
  // GTK gives a window this class when it draws the frame itself.
  const bool toolkitFrame = gtk_widget_has_css_class(dialog, "csd");
  EXPECT_GE(bounds.origin.y, 12) << (toolkitFrame ? "drawn by the toolkit" : "by the window manager");
  // Under the window manager's frame the two buttons stand clear of its edges and of each other.
  graphene_rect_t connect, cancel;
  ASSERT_TRUE(gtk_widget_compute_bounds(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT),
                                        dialog, &connect));
  ASSERT_TRUE(gtk_widget_compute_bounds(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL),
                                        dialog, &cancel));
  if (!toolkitFrame) {
    EXPECT_GE(connect.origin.x, 12);
    // The gap runs from Connect's right edge to Cancel's left: with Connect at 12 and 80 wide,
    // Cancel must start at 98 or later. This relies on Connect standing left of Cancel.
    EXPECT_GE(cancel.origin.x - (connect.origin.x + connect.size.width), 6);
    EXPECT_GE(gtk_widget_get_width(dialog) - (cancel.origin.x + cancel.size.width), 12);
    EXPECT_GE(gtk_widget_get_height(dialog) - (cancel.origin.y + cancel.size.height), 12);
  }
  // The dialog is created without the destroy-with-parent flag, so the answer is what frees it and
  // the prompt, before the parent goes.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_destroy(GTK_WINDOW(parent));
}

}  // namespace
}  // namespace kavro
