#pragma once
// The key-code table: for each physical key position its W3C UI Events `code` name, the `Key` the
// core uses for it, its USB HID usage, and the native key codes the window systems report for it
// (the Apple virtual key code, and the XKB key code that GTK reports on Linux: the kernel's input
// event code + 8). Constant; any thread.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/app/input/key_event.h"

namespace corvath::app {

struct KeycodeEntry {
  std::string_view code;  // W3C name, "KeyA"
  Key key;                // `keys::unidentified` for positions the core does not name
  uint32_t usb;           // HID usage page << 16 | usage
  uint16_t mac;           // 0xFFFF: none
  uint16_t xkb;           // 0: none
};

inline constexpr uint16_t kNoMacCode = 0xFFFF;

std::span<const KeycodeEntry> keycodeTable();

// The `Key` of the first row with this native (XKB) key code; unknown codes are `unidentified`.
Key keyFromNativeCode(uint32_t code);
// The native (XKB) key code of the first row for `key`, or 0.
uint32_t nativeCodeForKey(Key key);

}  // namespace corvath::app
