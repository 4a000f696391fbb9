// Links clicked in a terminal: which open, and the opening or the alert that says why not.
#include "TerminalKit/clicked_link.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/ui/message_dialog_layout.h"
#include "platform/ui/open_uri.h"

namespace terminalkit {

namespace {

bool openableUrl(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  char* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
  const bool ok = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0 ||
                  std::strcmp(scheme, "mailto") == 0;
  g_free(scheme);
  g_uri_unref(uri);
  return ok;
}

// Longer links are refused: no browser address is that long, and a program could print one.
constexpr size_t kMaxOpenedLinkBytes = 8192;
// The kinds of the core's open-URL action that name a file the surface wrote itself.
constexpr uint32_t kOwnTextFile = 1, kOwnHtmlFile = 2;

bool hasControlCharacters(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Says why a clicked link did not open, in a dialog over the view's window and on standard error.
void tellLinkNotOpened(GtkWidget* view, const std::string& detail) {
  const char* message = "The link was not opened.";
  g_printerr("Kavro: %s %s\n", message, detail.c_str());
  GtkRoot* root = view ? gtk_widget_get_root(view) : nullptr;
  GtkWidget* alert =
      gtk_message_dialog_new(root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr, GTK_DIALOG_MODAL,
                             GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", message);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", detail.c_str());
  // The detail may quote a long link: it is broken between characters, not widened off the screen.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(alert));
  platform::ui::keepMessageDialogClearOfFrame(alert);
  for (GtkWidget* child = gtk_widget_get_first_child(area); child; child = gtk_widget_get_next_sibling(child)) {
    if (!GTK_IS_LABEL(child)) continue;
    platform::ui::breakLongWordsAsWritten(child);
    gtk_label_set_max_width_chars(GTK_LABEL(child), 60);
  }
  gtk_window_set_title(GTK_WINDOW(alert), "Kavro");
  // Return answers OK; Escape and the close button answer too (the dialog's own close response).
  gtk_dialog_set_default_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
  g_signal_connect(alert, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(alert));
}

}  // namespace

void openClickedLink(GtkWidget* view, uint32_t kind, const char* data, size_t len) {
  const ClickedLink link = clickedLinkTarget(kind, std::string_view(data, len));
  if (link.uri.empty()) {
    tellLinkNotOpened(view, link.refusal);
    return;
  }
  // Told once it is known, over the view's window if the view is still there.
  std::shared_ptr<GWeakRef> from(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(from.get(), view);
  platform::ui::openUriWithDefaultHandler(link.uri, [from](const std::string& reason) {
    auto* view = static_cast<GtkWidget*>(g_weak_ref_get(from.get()));
    tellLinkNotOpened(view, "No application could open it: " + reason);
    if (view) g_object_unref(view);
  });
}

// Web and mail links are opened, and files the surface wrote itself; anything else a program
// printed (other schemes, paths, commands) is refused, so that no text on the screen can make a
// click run a command.
ClickedLink clickedLinkTarget(uint32_t kind, std::string_view text) {
  if (text.size() > kMaxOpenedLinkBytes) return {"", "The link is too long."};
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) || hasControlCharacters(text))
    return {"", "The link holds characters that a link cannot hold."};
  const std::string link(text);
  if ((kind == kOwnTextFile || kind == kOwnHtmlFile) && !link.empty() && link.front() == '/') {
    char* u = g_filename_to_uri(link.c_str(), nullptr, nullptr);
    ClickedLink out{u ? u : "", u ? "" : "The link names no file."};
    g_free(u);
    return out;
  }
  if (openableUrl(link)) return {link, ""};
  // A shortened copy for the message, cut between characters.
  size_t shown = std::min<size_t>(link.size(), 200);
  while (shown > 0 && shown < link.size() && (static_cast<unsigned char>(link[shown]) & 0xC0) == 0x80) --shown;
  return {"", "Only web and mail links open from a terminal: \"" + link.substr(0, shown) + "\""};
}

}  // namespace terminalkit
