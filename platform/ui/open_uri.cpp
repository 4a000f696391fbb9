/*
 * Launches a URI through GIO asynchronously, carrying the caller's callback as a heap copy that
 * the completion handler deletes after success or failure alike.
 */
#include "platform/ui/open_uri.h"

#include <gio/gio.h>

namespace platform::ui {

void openUriWithDefaultHandler(const std::string& uri, std::function<void(const std::string& reason)> failed) {
  auto* pending = new std::function<void(const std::string&)>(std::move(failed));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* failed = static_cast<std::function<void(const std::string&)>*>(data);
        GError* error = nullptr;
        // The finish call comes first so that the result is collected even when `failed` is empty,
        // which would throw if called.
        if (!g_app_info_launch_default_for_uri_finish(result, &error) && *failed)
          (*failed)(error ? error->message : "unknown error");
        g_clear_error(&error);
        delete failed;
      },
      pending);
}

}  // namespace platform::ui
