#pragma once
// A modal alert of the application: a message, an informative text and one "OK" button, over the
// active window of the running GtkApplication when there is one. It is also written to standard
// error, where the user of a program started from a terminal looks. GTK 4, main thread only.

#include <functional>
#include <string>

namespace kavro {

void showAlert(const std::string& message, const std::string& informative, std::function<void()> dismissed = {});

}  // namespace kavro
