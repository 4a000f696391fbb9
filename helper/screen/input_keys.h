// Keys and mouse events toward a pane's program: a key code becomes the bytes the program expects
// for the modes it set on its screen (cursor and keypad modes, bracketed paste, extended keys),
// and a mouse event becomes the report format it asked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "helper/screen/key_code.h"
#include "helper/vesk.h"

struct bufferevent;

// Named keys (type 2) by number.
#define KEYC_FOCUS_IN KEYC_SPECIAL(2)
#define KEYC_FOCUS_OUT KEYC_SPECIAL(3)
#define KEYC_PASTE_START KEYC_SPECIAL(5)
#define KEYC_PASTE_END KEYC_SPECIAL(6)
#define KEYC_BSPACE KEYC_SPECIAL(7)
#define KEYC_F1 KEYC_SPECIAL(8)
#define KEYC_IC KEYC_SPECIAL(20)
#define KEYC_DC KEYC_SPECIAL(21)
#define KEYC_HOME KEYC_SPECIAL(22)
#define KEYC_END KEYC_SPECIAL(23)
#define KEYC_NPAGE KEYC_SPECIAL(24)
#define KEYC_PPAGE KEYC_SPECIAL(25)
#define KEYC_BTAB KEYC_SPECIAL(26)
#define KEYC_UP KEYC_SPECIAL(27)
#define KEYC_DOWN KEYC_SPECIAL(28)
#define KEYC_LEFT KEYC_SPECIAL(29)
#define KEYC_RIGHT KEYC_SPECIAL(30)
#define KEYC_KP_SLASH KEYC_SPECIAL(31)
#define KEYC_KP_ENTER KEYC_SPECIAL(44)
#define KEYC_MOUSE KEYC_SPECIAL(49)

// Mouse key types.
#define KEYC_TYPE_MOUSE_FIRST 3ULL
#define KEYC_TYPE_MOUSE_LAST 12ULL

// The mouse event that travels with a key: what the terminal reported, and where the server's
// key dispatch found it falls.
struct mouse_event {
  int valid;
  int ignore;
  key_code key;
  int statusat;
  unsigned int statuslines;
  unsigned int x;
  unsigned int y;
  unsigned int b;
  unsigned int lx;
  unsigned int ly;
  unsigned int lb;
  unsigned int ox;
  unsigned int oy;
  int s;
  int w;
  int wp;
  unsigned int sgr_type;  // "M" or "m"; a space for a classic report
  unsigned int sgr_b;
};

// One key from a client's terminal, with the mouse report it carries and the bytes that made it.
struct key_event {
  key_code key;
  struct mouse_event m;
  char *buf;
  size_t len;
};

void input_key_build(void);
int input_key_pane(struct window_pane *wp, key_code key, struct mouse_event *m);
int input_key(struct screen *s, struct bufferevent *bev, key_code key);
int input_key_get_mouse(struct screen *s, struct mouse_event *m, unsigned int x, unsigned int y,
                        const char **rbuf, size_t *rlen);
