#pragma once
// KeyRemaps: what the keys whose mapping the X server changed stood for at each moment. Typing
// tools type a character the layout lacks by mapping it onto a spare key, pressing the key and
// mapping it back at once. The toolkit reads the keymap only when it decodes the press; when the
// main thread was busy meanwhile the key is already mapped back (or mapped to the next character)
// and the press decodes to nothing, or to that next character. A thread with a connection of its
// own to the X server reads each changed key's symbols the moment the server announces the
// change, stamped with the server's time, so that such a press is decoded with the mapping in
// force when it happened.

#include <condition_variable>
#include <bitset>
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
  // Whether `keycode` may be a key a typing tool uses: one without symbols when the watch started
  // (the spare keys such tools pick), or one whose change the watch saw.
  bool remapped(uint32_t keycode) const;
  // Waits, for at most `timeoutMs`, until the watch has read every change the server announced
  // before now: the thread may lag behind the toolkit's own connection under load. False when the
  // wait ran out.
  bool catchUp(int timeoutMs);
  // The server time of the last change seen, 0 before any.
  uint32_t lastChangeTime() const;
  // Whether the watch is up: its connection made and the keyboard extension's events selected.
  bool watching() const;

 private:
  explicit KeyRemaps(std::string display);

  struct Change {
    uint32_t time, keycode, plain, shifted;
  };
  std::string display_;
  mutable std::mutex mutex_;
  std::condition_variable caughtUp_;
  std::deque<Change> changes_;  // bounded
  std::bitset<256> spare_;       // keycodes without symbols at the start
  bool watching_ = false;
  uint32_t lastTime_ = 0;
  // The watch's connection and its own window, whose property it changes to mark a point in the
  // server's stream of events; the marks asked for and the marks read back.
  void* connection_ = nullptr;
  uint32_t markWindow_ = 0, markAtom_ = 0;
  uint64_t marksAsked_ = 0, marksSeen_ = 0;
};

}  // namespace terminalkit
