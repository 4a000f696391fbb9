/*
 * Checks two decisions a popup depends on, whether its box fits the terminal and what a key does
 * to it, through direct calls that need no client or pty.
 */
#include "helper/status/popup.h"

#include <gtest/gtest.h>

#include "helper/format/key_string.h"
#include "helper/screen/input_keys.h"

namespace {

// A border takes a cell on each side, so 3 by 3 is the least bordered box, with one cell inside.
// Filling the terminal exactly still counts as fitting.
TEST(Popup, SizeNeedsRoomForTheBorderAndMustFitTheTerminal) {
  EXPECT_FALSE(popup_size_ok(0, 2, 5, 80, 24));  // bordered, width 2
  EXPECT_FALSE(popup_size_ok(0, 5, 2, 80, 24));
  EXPECT_TRUE(popup_size_ok(0, 3, 3, 80, 24));
  EXPECT_TRUE(popup_size_ok(POPUP_LINES_NONE, 1, 1, 80, 24));
  EXPECT_FALSE(popup_size_ok(POPUP_LINES_NONE, 0, 1, 80, 24));
  EXPECT_FALSE(popup_size_ok(0, 81, 5, 80, 24));
  EXPECT_FALSE(popup_size_ok(0, 5, 25, 80, 24));
  EXPECT_TRUE(popup_size_ok(0, 80, 24, 80, 24));
}

TEST(Popup, CloseFlagsDecideWhichKeysClose) {
  // Some rows add KEYC_SENT to show that this flag must not alter the answer for the key under it.
  const key_code esc = '\033', cc = 'c' | KEYC_CTRL;
  struct {
    int flags, exited;
    key_code key;
    int want;
  } cases[] = {
      {0, 0, esc, 1},
      {0, 0, cc, 1},
      {0, 0, 'a', 0},  // to the program
      {0, 0, esc | KEYC_SENT, 1},  // sent by send-keys -K
      {POPUP_CLOSEANYKEY, 1, KEYC_PASTE_END | KEYC_SENT, -1},
      {POPUP_CLOSEEXIT, 0, esc, 0},
      {POPUP_CLOSEEXITZERO, 0, cc, 0},
      {POPUP_CLOSEEXITZERO, 1, esc, 1},  // exited with a failure: Escape closes
      {POPUP_CLOSEEXITZERO, 1, 'a', -1},
      {POPUP_CLOSEANYKEY, 1, 'a', 1},
      {POPUP_CLOSEANYKEY, 1, KEYC_PASTE_START, -1},
      {POPUP_CLOSEANYKEY, 1, KEYC_MOUSE, -1},
      {POPUP_CLOSEANYKEY, 0, 'a', 0},
  };
  for (auto &tc : cases) {
    EXPECT_EQ(popup_key_closes(tc.flags, tc.exited, tc.key), tc.want)
        << tc.flags << " " << tc.exited << " " << tc.key;
  }
}

}  // namespace
