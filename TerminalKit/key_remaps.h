#pragma once
// KeyRemaps: what the keys whose mapping the X server changed stood for at each moment. Typing
// tools type a character the layout lacks by mapping it onto a spare key, pressing the key and
// mapping it back at once. The toolkit reads the keymap only when it decodes the press; when the
// main thread was busy meanwhile the key is already mapped back and the press decodes to nothing.
// A thread with a connection of its own to the X server reads each changed key's symbols the
// moment the server announces the change, stamped with the server's time, so that a press the
// toolkit could not decode is decoded with the mapping in force when it happened.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace terminalkit {

class KeyRemaps {
 public:
  // The watch of the default display, started on first use; none off X11.
  static KeyRemaps* shared();

  // The keysym `keycode` gave (at Shift's level when `shifted`) at server time `time` in ms, from
  // a mapping change seen within the two seconds before it; 0 when there is none.
  uint32_t keysymAt(uint32_t keycode, uint32_t time, bool shifted) const;
  // The server time of the last change seen, 0 before any.
  uint32_t lastChangeTime() const;
  // Whether the watch is up: its connection made and the keyboard extension's events selected.
  bool watching() const;

 private:
  explicit KeyRemaps(std::string display);
  void run();

  struct Change {
    uint32_t time, keycode, plain, shifted;
  };
  std::string display_;
  mutable std::mutex mutex_;
  std::deque<Change> changes_;  // oldest first, bounded
  bool watching_ = false;
  uint32_t lastTime_ = 0;
};

}  // namespace terminalkit
