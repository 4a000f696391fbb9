#pragma once
// `KeyEncoder`: one key event to the bytes the program in the pty receives. The kitty keyboard
// protocol when the program has set any of its flags, else the legacy forms: PC-style function
// keys with xterm's modifier parameter, C0 control bytes, modifyOtherKeys state 2, CSI u and the
// ESC prefix for alt.
//
// A pure function of the event and a snapshot of terminal modes (`KeyEncoder::Options`), which the
// caller reads under the terminal mutex; encoding itself needs no lock. Any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/app/input/key_event.h"
#include "core/config/enums.h"

namespace corvath::app {

// Where encoded bytes go: a fixed buffer that reports when it is full (the caller then encodes
// again into a heap string), or a heap string that grows. Not virtual: the common key writes a
// handful of bytes and the calls stay inline.
class KeyWriter {
 public:
  KeyWriter(char* buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}
  explicit KeyWriter(std::string& heap) : heap_(&heap) {}

  bool write(std::string_view bytes) {
    if (heap_) {
      heap_->append(bytes);
      return true;
    }
    if (full_ || bytes.size() > cap_ - len_) {
      full_ = true;
      return false;
    }
    std::memcpy(buf_ + len_, bytes.data(), bytes.size());
    len_ += bytes.size();
    return true;
  }
  bool write(char c) { return write(std::string_view(&c, 1)); }
  // Decimal, no leading zeros.
  bool number(uint32_t v);

  bool full() const { return full_; }
  size_t size() const { return heap_ ? heap_->size() : len_; }
  std::string_view written() const { return heap_ ? std::string_view(*heap_) : std::string_view(buf_, len_); }

 private:
  char* buf_ = nullptr;
  size_t cap_ = 0;
  size_t len_ = 0;
  bool full_ = false;
  std::string* heap_ = nullptr;
};

struct KeyEncoder {
  struct Options {
    config::OptionAsAlt option_as_alt = config::OptionAsAlt::false_;
    bool cursor_key_application = false;      // DECCKM (1)
    bool keypad_key_application = false;      // DECNKM (66)
    bool backarrow_key_mode = false;          // DECBKM (67)
    bool ignore_keypad_with_numlock = false;  // 1035
    bool alt_esc_prefix = false;              // 1036
    bool modify_other_keys_state_2 = false;
    uint8_t kitty_flags = 0;  // disambiguate 1, event types 2, alternates 4, all keys 8, text 16
  };

  // Writes the event's bytes, if any. False only when the writer is full.
  static bool encode(KeyWriter& w, const KeyEvent& e, const Options& o);
  static bool legacy(KeyWriter& w, const KeyEvent& e, const Options& o);
  static bool kitty(KeyWriter& w, const KeyEvent& e, const Options& o);
  // The ESC prefix for alt (mode 1036 and option-as-alt); `wrote` tells whether it wrote.
  static bool legacyAltPrefix(KeyWriter& w, const KeyEvent& e, uint16_t binding_mods, uint16_t mods,
                              const Options& o, bool& wrote);
};

// Whether option-as-alt makes the held alt (its side from the `alt_right` bit) act as alt.
bool optionAsAltApplies(config::OptionAsAlt setting, uint16_t mods);

// The legacy modifier parameter: 1 + shift + 2 alt + 4 ctrl + 8 super.
constexpr uint32_t legacyModifierParameter(uint16_t binding_mods) {
  return 1 + (binding_mods & 1) + ((binding_mods >> 2) & 1) * 2 + ((binding_mods >> 1) & 1) * 4 +
         ((binding_mods >> 3) & 1) * 8;
}

}  // namespace corvath::app
