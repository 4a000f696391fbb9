/*
 * Watches the X server for keymap changes on a connection of its own and keeps a short,
 * time-stamped history of what each changed key gave. shared() starts the watch, and a detached
 * thread feeds the history, which the query methods read under one mutex. A caller decoding a key
 * press first calls catchUp(), so that the thread has read the changes already announced, then
 * asks keysymAt() with the time of the press.
 */
#include "TerminalKit/key_remaps.h"

#include <gdk/gdk.h>
#include <xcb/xcb.h>
// The header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace terminalkit {

namespace {

// When more changes arrive the oldest go first, so remapped() forgets a key that was not spare
// once its last change drops out.
constexpr size_t kMaxChanges = 256;
constexpr uint32_t kWindowMs = 2000;

}  // namespace

KeyRemaps* KeyRemaps::shared() {
  // Runs once, and a null result is kept too: callers must check for null, and a later call does
  // not try again.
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
      // The checked request waits for the server's answer, so events are on before the spare keys
      // are read below; a remap in between still arrives as an event.
      xcb_generic_error_t* error = xcb_request_check(
          x, xcb_xkb_select_events_checked(x, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_MAP_NOTIFY, 0,
                                           XCB_XKB_EVENT_TYPE_MAP_NOTIFY, XCB_XKB_MAP_PART_KEY_SYMS,
                                           XCB_XKB_MAP_PART_KEY_SYMS, nullptr));
      ok = error == nullptr;
      std::free(error);
    }
    // The spare keys: those the keymap gives no symbol when the watch starts.
    std::bitset<256> spare;
    if (ok) {
      const xcb_setup_t* setup = xcb_get_setup(x);
      const int count = setup->max_keycode - setup->min_keycode + 1;
      xcb_get_keyboard_mapping_reply_t* reply =
          xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, setup->min_keycode, count), nullptr);
      const int per = reply ? reply->keysyms_per_keycode : 0;
      const xcb_keysym_t* syms = reply ? xcb_get_keyboard_mapping_keysyms(reply) : nullptr;
      for (int i = 0; syms && i < count; ++i) {
        bool none = true;
        for (int l = 0; l < per; ++l) none = none && syms[i * per + l] == 0;
        // With min_keycode 8, row 2 of the reply is keycode 10.
        if (none) spare.set(size_t(setup->min_keycode + i));
      }
      std::free(reply);
    }
    // An unmapped window of the watch's own: a change of its property comes back as an event
    // after every event the server sent before it.
    xcb_window_t mark = 0;
    xcb_atom_t atom = 0;
    if (ok) {
      const xcb_setup_t* setup = xcb_get_setup(x);
      xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
      mark = xcb_generate_id(x);
      const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
      // The X protocol requires depth 0 and border 0 for an input-only window.
      xcb_create_window(x, 0, mark, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                        XCB_CW_EVENT_MASK, &events);
      const char name[] = "KAVRO_KEY_WATCH_MARK";
      xcb_intern_atom_reply_t* interned =
          xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, sizeof name - 1, name), nullptr);
      atom = interned ? interned->atom : 0;
      std::free(interned);
      ok = atom != 0;
    }
    {
      // Set before `up`, so the constructor returns with the outcome of the setup already visible
      // to watching() and catchUp().
      std::lock_guard lock(mutex_);
      watching_ = ok;
      spare_ = spare;
      connection_ = ok ? x : nullptr;
      markWindow_ = mark;
      markAtom_ = atom;
    }
    {
      std::lock_guard lock(started);
      up = true;
    }
    ready.notify_one();
    while (ok) {
      xcb_generic_event_t* e = xcb_wait_for_event(x);
      if (!e) break;
      auto* map = reinterpret_cast<xcb_xkb_map_notify_event_t*>(e);
      // The mask drops the top bit, which marks events sent by another client.
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        std::lock_guard lock(mutex_);
        ++marksSeen_;
        caughtUp_.notify_all();
      } else if ((e->response_type & 0x7f) == xkbEvent && map->xkbType == XCB_XKB_MAP_NOTIFY && map->nKeySyms > 0) {
        xcb_get_keyboard_mapping_reply_t* reply =
            xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, map->firstKeySym, map->nKeySyms), nullptr);
        const int per = reply ? reply->keysyms_per_keycode : 0;
        const xcb_keysym_t* syms = reply ? xcb_get_keyboard_mapping_keysyms(reply) : nullptr;
        // Locked only after the round trip to the server, so queries do not wait on it.
        std::lock_guard lock(mutex_);
        for (int i = 0; i < map->nKeySyms; ++i) {
          // A failed reply gives `per` 0 and so a change with no symbols: remapped() still counts
          // the key, while keysymAt() passes over it.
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
    {
      // catchUp() uses the connection only under this mutex, so clearing it here, before the
      // disconnect, keeps it from touching a closed one. The notify wakes waiters, which then
      // return false.
      std::lock_guard lock(mutex_);
      watching_ = false;
      connection_ = nullptr;
      caughtUp_.notify_all();
    }
    xcb_disconnect(x);
  }).detach();
  std::unique_lock lock(started);
  // `up` is set after a failed setup as well, so this wait ends either way.
  ready.wait(lock, [&] { return up; });
}

bool KeyRemaps::catchUp(int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!connection_) return false;
  auto* x = static_cast<xcb_connection_t*>(connection_);
  const uint64_t mark = ++marksAsked_;
  // Only the arrival of the event counts, not the value written. If two marks were asked for
  // before, this one is 3 and the wait ends when marksSeen_ reaches 3. The wait releases the
  // mutex, which the thread needs to count it.
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, markWindow_, markAtom_, XCB_ATOM_CARDINAL, 32, 1, &mark);
  xcb_flush(x);
  return caughtUp_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return marksSeen_ >= mark || connection_ == nullptr; }) &&
         connection_ != nullptr;
}

uint32_t KeyRemaps::keysymAt(uint32_t keycode, uint32_t time, bool shifted) const {
  std::lock_guard lock(mutex_);
  // The newest mapping to a symbol at or before the press: a tool maps the key back to nothing
  // within the same millisecond as the press.
  const Change* newest = nullptr;
  for (const Change& c : changes_) {
    // For a press at 5000, changes from 3000 to 5000 qualify. Testing for later changes first
    // keeps the unsigned subtraction from wrapping.
    if (c.keycode != keycode || c.time > time || time - c.time > kWindowMs) continue;
    if ((shifted ? c.shifted : c.plain) == 0) continue;
    // Changes are stored in order of arrival, so `>=` lets the later of two with the same time
    // win.
    if (!newest || c.time >= newest->time) newest = &c;
  }
  return newest ? (shifted ? newest->shifted : newest->plain) : 0;
}

bool KeyRemaps::remapped(uint32_t keycode) const {
  std::lock_guard lock(mutex_);
  if (keycode < spare_.size() && spare_.test(keycode)) return true;
  for (const Change& c : changes_)
    if (c.keycode == keycode) return true;
  return false;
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
