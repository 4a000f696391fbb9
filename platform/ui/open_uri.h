#pragma once
// Hands a URI to the desktop's handler for it without holding the main thread: finding the
// handler reads the desktop's application files and may ask the session bus, and starting it may
// wait on the bus too. Main thread.

#include <functional>
#include <string>

namespace platform::ui {

// `failed`, when given, runs on the main thread with the reason once the URI could not be opened.
void openUriWithDefaultHandler(const std::string& uri, std::function<void(const std::string& reason)> failed = {});

}  // namespace platform::ui
