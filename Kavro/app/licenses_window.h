#pragma once
// Help > Acknowledgements: the licence notices of the third-party libraries, read from a folder of
// text files and shown in a window of the application (a folder handed to the desktop shows
// nothing where no file manager is installed). GTK 4: the window on the main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace kavro {

// Every regular file of `directory` in name order, each under a heading line with its name. Any
// thread: it waits on the files.
std::string licensesText(const std::string& directory);

// The window's heading and the line under it.
extern const char* const kLicensesHeading;
extern const char* const kLicensesIntroduction;

// A window over `parent` (when given) showing the heading, then `licensesText` of `directory` in
// a read-only text view; Escape closes it. The caller presents it. The text is read by `read` on
// a thread of its own and shown when it is read; the view is empty until then.
GtkWidget* licensesWindow(GtkWindow* parent, const std::string& directory);
GtkWidget* licensesWindow(GtkWindow* parent, const std::string& directory,
                          std::function<std::string(const std::string&)> read);

}  // namespace kavro
