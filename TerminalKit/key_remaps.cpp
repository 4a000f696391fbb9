#include "TerminalKit/key_remaps.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <condition_variable>
#include <cstring>
#include <thread>

namespace terminalkit {

namespace {

constexpr size_t kMaxChanges = 256;
constexpr uint32_t kWindowMs = 2000;

}  // namespace

KeyRemaps* KeyRemaps::shared() {
  static KeyRemaps* remaps = [] () -> KeyRemaps* {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkX11Display") != 0) return nullptr;
    // Lives as long as the process: the thread waits on the server for ever.
    return new KeyRemaps(gdk_display_get_name(display));
  }();
  return remaps;
}

KeyRemaps::KeyRemaps(std::string display) : display_(std::move(display)) {
  std::mutex started;
  std::condition_variable ready;
  bool up = false;
  std::thread([this, &started, &ready, &up] {
    Display* x = XOpenDisplay(display_.c_str());
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    bool ok = x && XkbQueryExtension(x, &opcode, &event, &error, &major, &minor) &&
              XkbSelectEventDetails(x, XkbUseCoreKbd, XkbMapNotify, XkbKeySymsMask, XkbKeySymsMask);
    if (x) XSync(x, False);
    {
      std::lock_guard lock(started);
      watching_ = ok;
      up = true;
    }
    ready.notify_one();
    if (!ok) {
      if (x) XCloseDisplay(x);
      return;
    }
    for (;;) {
      XEvent e;
      XNextEvent(x, &e);
      if (e.type != event) continue;
      auto* any = reinterpret_cast<XkbAnyEvent*>(&e);
      if (any->xkb_type != XkbMapNotify) continue;
      auto* map = reinterpret_cast<XkbMapNotifyEvent*>(&e);
      if (map->num_key_syms <= 0) continue;
      int per = 0;
      KeySym* syms = XGetKeyboardMapping(x, map->first_key_sym, map->num_key_syms, &per);
      std::lock_guard lock(mutex_);
      for (int i = 0; i < map->num_key_syms; ++i) {
        uint32_t plain = syms && per > 0 ? uint32_t(syms[i * per]) : 0;
        uint32_t shifted = syms && per > 1 && syms[i * per + 1] != NoSymbol ? uint32_t(syms[i * per + 1]) : plain;
        changes_.push_back({uint32_t(map->time), uint32_t(map->first_key_sym + i), plain, shifted});
      }
      while (changes_.size() > kMaxChanges) changes_.pop_front();
      lastTime_ = uint32_t(map->time);
      if (syms) XFree(syms);
    }
  }).detach();
  std::unique_lock lock(started);
  ready.wait(lock, [&] { return up; });
}

uint32_t KeyRemaps::keysymAt(uint32_t keycode, uint32_t time, bool shifted) const {
  std::lock_guard lock(mutex_);
  // The newest mapping to a symbol at or before the press: a tool maps the key back to nothing
  // within the same millisecond as the press.
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    if (it->time > time || it->keycode != keycode) continue;
    if (time - it->time > kWindowMs) break;
    uint32_t sym = shifted ? it->shifted : it->plain;
    if (sym != NoSymbol) return sym;
  }
  return 0;
}

uint32_t KeyRemaps::lastChangeTime() const {
  std::lock_guard lock(mutex_);
  return lastTime_;
}

bool KeyRemaps::watching() const {
  std::lock_guard lock(mutex_);
  return watching_;
}

}  // namespace terminalkit
