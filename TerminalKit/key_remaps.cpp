#include "TerminalKit/key_remaps.h"

#include <gdk/gdk.h>
#include <xcb/xcb.h>
// The header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <condition_variable>
#include <cstdlib>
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
    // The connection's own events only; a lost connection ends the watch, not the process.
    xcb_connection_t* x = xcb_connect(display_.c_str(), nullptr);
    bool ok = !xcb_connection_has_error(x);
    uint8_t xkbEvent = 0;
    if (ok) {
      xcb_xkb_use_extension_reply_t* use =
          xcb_xkb_use_extension_reply(x, xcb_xkb_use_extension(x, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
      ok = use && use->supported;
      std::free(use);
    }
    if (ok) {
      const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x, &xcb_xkb_id);
      ok = extension && extension->present;
      if (ok) xkbEvent = extension->first_event;
    }
    if (ok) {
      xcb_generic_error_t* error = xcb_request_check(
          x, xcb_xkb_select_events_checked(x, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_MAP_NOTIFY, 0,
                                           XCB_XKB_EVENT_TYPE_MAP_NOTIFY, XCB_XKB_MAP_PART_KEY_SYMS,
                                           XCB_XKB_MAP_PART_KEY_SYMS, nullptr));
      ok = error == nullptr;
      std::free(error);
    }
    {
      std::lock_guard lock(started);
      watching_ = ok;
      up = true;
    }
    ready.notify_one();
    while (ok) {
      xcb_generic_event_t* e = xcb_wait_for_event(x);
      if (!e) break;
      auto* map = reinterpret_cast<xcb_xkb_map_notify_event_t*>(e);
      if ((e->response_type & 0x7f) == xkbEvent && map->xkbType == XCB_XKB_MAP_NOTIFY && map->nKeySyms > 0) {
        xcb_get_keyboard_mapping_reply_t* reply =
            xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, map->firstKeySym, map->nKeySyms), nullptr);
        const int per = reply ? reply->keysyms_per_keycode : 0;
        const xcb_keysym_t* syms = reply ? xcb_get_keyboard_mapping_keysyms(reply) : nullptr;
        std::lock_guard lock(mutex_);
        for (int i = 0; i < map->nKeySyms; ++i) {
          uint32_t plain = per > 0 ? syms[i * per] : 0;
          uint32_t shifted = per > 1 && syms[i * per + 1] != 0 ? syms[i * per + 1] : plain;
          changes_.push_back({uint32_t(map->time), uint32_t(map->firstKeySym + i), plain, shifted});
        }
        while (changes_.size() > kMaxChanges) changes_.pop_front();
        lastTime_ = uint32_t(map->time);
        std::free(reply);
      }
      std::free(e);
    }
    xcb_disconnect(x);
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
    if (sym != 0) return sym;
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
