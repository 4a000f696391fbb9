#pragma once
// CorvathTerminal: the process's one owner of the core application. It starts the core on first
// use, keeps the application-wide settings and every view that has started a surface, and
// implements the runtime callbacks through which the core talks back: the wake-up that drives
// the core's tick on the main thread, runtime actions, clipboard reads, confirmations and writes.
//
// Main thread, except the wake-up callback (any thread) and the thread test at the entry of the
// action and clipboard callbacks.

#include <gdk/gdk.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>

#include "TerminalKit/corvath_settings.h"
#include "TerminalKit/surface_client.h"
#include "core/include/corvath.h"

namespace terminalkit {

class CorvathTerminal {
 public:
  // The process's instance, started on first use with `first` (the settings of the view that will
  // register first, where the caller knows them); null when the core did not start, now and at
  // every later call.
  static CorvathTerminal* shared(const CorvathSettings& first = CorvathSettings::start());

  corvath_app_t app() const { return app_; }
  const CorvathSettings& settings() const { return settings_; }

  // A view starting a surface: remembers it, and brings the application's configuration (and
  // every other view's) up to date with the view's settings first.
  void registerView(SurfaceClient& view, const CorvathSettings& settings);
  // A view going away.
  void forgetView(SurfaceClient& view);
  bool knowsView(const SurfaceClient& view) const { return views_.count(const_cast<SurfaceClient*>(&view)) != 0; }

  // A window became active or stopped being: the core is told whether any window is active.
  void applicationActivityChanged();

  bool isMainThread() const { return std::this_thread::get_id() == main_thread_; }

  // The runtime callbacks.
  static void wakeup(void* userdata);
  static bool action(corvath_app_t app, corvath_target_s target, corvath_action_s action);
  static uint32_t readClipboard(void* view, int32_t clipboard, void* state, const char* const* mimes,
                                size_t mimes_len, bool list_types);
  static void confirmReadClipboard(void* view, const corvath_clipboard_confirm_s* confirm, void* state,
                                   int32_t kind);
  static void writeClipboard(void* view, int32_t clipboard, const corvath_clipboard_content_s* contents,
                             size_t contents_len, bool confirm);
  static void closeSurface(void* view, bool process_alive);

  // True while a tick is queued and has not begun.
  static bool tickPending();
  // Whether a clipboard's formats include text that can be read as a string.
  static bool offersText(GdkContentFormats* formats);

 private:
  CorvathTerminal() = default;
  // The start steps; null when the core did not start.
  static CorvathTerminal* start(const CorvathSettings& settings);

  corvath_app_t app_ = nullptr;
  CorvathSettings settings_;
  std::set<SurfaceClient*> views_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  bool app_active_ = false;
};

}  // namespace terminalkit
