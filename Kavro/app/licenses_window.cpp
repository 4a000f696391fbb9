#include "Kavro/app/licenses_window.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/ui/main_queue.h"

namespace kavro {

const char* const kLicensesHeading = "Acknowledgements";
const char* const kLicensesIntroduction =
    "Kavro is built with these libraries. Each is used under its own licence, given in full below.";

std::string licensesText(const std::string& directory) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    if (!text.empty()) text += "\n\n";
    text += file.stem().string() + "\n\n" + contents.str();
  }
  return text;
}

GtkWidget* licensesWindow(GtkWindow* parent, const std::string& directory) {
  return licensesWindow(parent, directory, licensesText);
}

GtkWidget* licensesWindow(GtkWindow* parent, const std::string& directory,
                          std::function<std::string(const std::string&)> read) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Acknowledgements");
  gtk_window_set_default_size(GTK_WINDOW(window), 680, 560);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);

  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  for (auto set : {gtk_text_view_set_left_margin, gtk_text_view_set_right_margin, gtk_text_view_set_top_margin,
                   gtk_text_view_set_bottom_margin})
    set(GTK_TEXT_VIEW(view), 12);
  // The files are read on a thread of their own, the window shown at once and its text filled in
  // when they are read: a folder on a slow or hung file system must not hold the main loop. The
  // buffer is held weakly, as the window may be closed before the text comes.
  auto* buffer = new GWeakRef;
  g_weak_ref_init(buffer, gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)));
  std::thread([read = std::move(read), directory, buffer] {
    std::string text = read(directory);
    platform::ui::postToMainQueue([buffer, text = std::move(text)] {
      if (auto* shown = static_cast<GtkTextBuffer*>(g_weak_ref_get(buffer))) {
        // Copyright files are meant to be UTF-8; a stray byte must not lose the whole text.
        gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
        gtk_text_buffer_set_text(shown, valid, -1);
        g_free(valid);
        g_object_unref(shown);
      }
      g_weak_ref_clear(buffer);
      delete buffer;
    });
  }).detach();

  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), view);
  gtk_widget_set_vexpand(scroller, TRUE);

  // A heading that says what the texts are, above them.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* heading = gtk_label_new(kLicensesHeading);
  gtk_widget_add_css_class(heading, "title-2");
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  GtkWidget* intro = gtk_label_new(kLicensesIntroduction);
  gtk_label_set_xalign(GTK_LABEL(intro), 0);
  gtk_label_set_wrap(GTK_LABEL(intro), TRUE);
  gtk_widget_add_css_class(intro, "dim-label");
  for (GtkWidget* label : {heading, intro}) {
    gtk_widget_set_margin_start(label, 12);
    gtk_widget_set_margin_end(label, 12);
  }
  gtk_widget_set_margin_top(heading, 12);
  gtk_widget_set_margin_top(intro, 4);
  gtk_widget_set_margin_bottom(intro, 8);
  gtk_box_append(GTK_BOX(box), heading);
  gtk_box_append(GTK_BOX(box), intro);
  gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  gtk_box_append(GTK_BOX(box), scroller);
  gtk_window_set_child(GTK_WINDOW(window), box);

  // Escape closes it, as it closes every other window of Kavro's that is not the terminal's.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                        gtk_named_action_new("window.close")));
  gtk_widget_add_controller(window, keys);
  return window;
}

}  // namespace kavro
