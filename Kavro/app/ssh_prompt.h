#pragma once
// The SSH connection prompt: a modal dialog asking for a destination, with "Connect" as its
// default. A destination that is refused keeps the dialog, with the typed text, and shows why in
// place of the explanation. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/connections.h"

namespace kavro {

class SshPrompt {
 public:
  static constexpr const char* kMessage = "New SSH Connection";
  static constexpr const char* kExplanation = "Enter user@hostname or a host from your SSH config.";
  // Answers the text to show instead of the explanation, or none when the destination was taken.
  using Connect = std::function<std::optional<std::string>(const std::string&)>;

  // Shows the prompt; it frees itself when it closes.
  static SshPrompt* run(GtkWindow* parent, GtkApplication* application, Connect connect);

  GtkWidget* dialog() const { return dialog_; }
  GtkWidget* entry() const { return entry_; }
  // What the secondary text says now.
  std::string explanation() const;

 private:
  SshPrompt(GtkWindow* parent, GtkApplication* application, Connect connect);
  ~SshPrompt();
  void respond(int response);

  GtkWidget* dialog_;
  GtkWidget* entry_;
  Connect connect_;
  // Last: ends first.
  platform::ui::Connections connections_;
};

}  // namespace kavro
