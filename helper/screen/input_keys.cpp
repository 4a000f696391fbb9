// Key and mouse encoding toward panes: the standard table of sequences (with the modified forms
// made from its templates), the classic and the two extended forms of modified characters, and
// the three mouse report formats.
#include "helper/screen/input_keys.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <event2/bufferevent.h>
#include <map>
#include <string>

#include "helper/base/log.h"
#include "helper/base/utf8.h"
#include "helper/screen/input_services.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_services.h"
#include "helper/screen/records.h"

namespace {

struct input_key_entry {
  key_code key;
  const char *data;
};

const key_code I = KEYC_IMPLIED_META, K = KEYC_KEYPAD, C = KEYC_CURSOR, B = KEYC_BUILD_MODIFIERS;

constexpr key_code kp(unsigned int n) { return KEYC_SPECIAL(31 + n); }

// The standard table; entries with B are templates whose "_" takes the modifier digit.
const struct input_key_entry input_key_defaults[] = {
    {KEYC_PASTE_START, "\033[200~"},
    {KEYC_PASTE_START | I, "\033[200~"},
    {KEYC_PASTE_END, "\033[201~"},
    {KEYC_PASTE_END | I, "\033[201~"},

    {KEYC_F1, "\033OP"},
    {KEYC_F1 + 1, "\033OQ"},
    {KEYC_F1 + 2, "\033OR"},
    {KEYC_F1 + 3, "\033OS"},
    {KEYC_F1 + 4, "\033[15~"},
    {KEYC_F1 + 5, "\033[17~"},
    {KEYC_F1 + 6, "\033[18~"},
    {KEYC_F1 + 7, "\033[19~"},
    {KEYC_F1 + 8, "\033[20~"},
    {KEYC_F1 + 9, "\033[21~"},
    {KEYC_F1 + 10, "\033[23~"},
    {KEYC_F1 + 11, "\033[24~"},
    {KEYC_IC, "\033[2~"},
    {KEYC_DC, "\033[3~"},
    {KEYC_HOME, "\033[1~"},
    {KEYC_END, "\033[4~"},
    {KEYC_NPAGE, "\033[6~"},
    {KEYC_PPAGE, "\033[5~"},
    {KEYC_BTAB, "\033[Z"},

    {KEYC_UP | C, "\033OA"},
    {KEYC_DOWN | C, "\033OB"},
    {KEYC_RIGHT | C, "\033OC"},
    {KEYC_LEFT | C, "\033OD"},
    {KEYC_UP, "\033[A"},
    {KEYC_DOWN, "\033[B"},
    {KEYC_RIGHT, "\033[C"},
    {KEYC_LEFT, "\033[D"},

    {kp(0) | K, "\033Oo"},
    {kp(1) | K, "\033Oj"},
    {kp(2) | K, "\033Om"},
    {kp(3) | K, "\033Ow"},
    {kp(4) | K, "\033Ox"},
    {kp(5) | K, "\033Oy"},
    {kp(6) | K, "\033Ok"},
    {kp(7) | K, "\033Ot"},
    {kp(8) | K, "\033Ou"},
    {kp(9) | K, "\033Ov"},
    {kp(10) | K, "\033Oq"},
    {kp(11) | K, "\033Or"},
    {kp(12) | K, "\033Os"},
    {kp(13) | K, "\033OM"},
    {kp(14) | K, "\033Op"},
    {kp(15) | K, "\033On"},
    {kp(0), "/"},
    {kp(1), "*"},
    {kp(2), "-"},
    {kp(3), "7"},
    {kp(4), "8"},
    {kp(5), "9"},
    {kp(6), "+"},
    {kp(7), "4"},
    {kp(8), "5"},
    {kp(9), "6"},
    {kp(10), "1"},
    {kp(11), "2"},
    {kp(12), "3"},
    {kp(13), "\n"},
    {kp(14), "0"},
    {kp(15), "."},

    {KEYC_F1 | B, "\033[1;_P"},
    {(KEYC_F1 + 1) | B, "\033[1;_Q"},
    {(KEYC_F1 + 2) | B, "\033[1;_R"},
    {(KEYC_F1 + 3) | B, "\033[1;_S"},
    {(KEYC_F1 + 4) | B, "\033[15;_~"},
    {(KEYC_F1 + 5) | B, "\033[17;_~"},
    {(KEYC_F1 + 6) | B, "\033[18;_~"},
    {(KEYC_F1 + 7) | B, "\033[19;_~"},
    {(KEYC_F1 + 8) | B, "\033[20;_~"},
    {(KEYC_F1 + 9) | B, "\033[21;_~"},
    {(KEYC_F1 + 10) | B, "\033[23;_~"},
    {(KEYC_F1 + 11) | B, "\033[24;_~"},
    {KEYC_UP | B, "\033[1;_A"},
    {KEYC_DOWN | B, "\033[1;_B"},
    {KEYC_RIGHT | B, "\033[1;_C"},
    {KEYC_LEFT | B, "\033[1;_D"},
    {KEYC_HOME | B, "\033[1;_H"},
    {KEYC_END | B, "\033[1;_F"},
    {KEYC_PPAGE | B, "\033[5;_~"},
    {KEYC_NPAGE | B, "\033[6;_~"},
    {KEYC_IC | B, "\033[2;_~"},
    {KEYC_DC | B, "\033[3;_~"},
};

// The modifiers each digit of the xterm convention stands for, from 2.
const key_code input_key_modifiers[] = {
    KEYC_SHIFT,
    KEYC_META | I,
    KEYC_SHIFT | KEYC_META | I,
    KEYC_CTRL,
    KEYC_SHIFT | KEYC_CTRL,
    KEYC_META | KEYC_CTRL | I,
    KEYC_SHIFT | KEYC_META | KEYC_CTRL | I,
};

// The built sequences; templates expand into strings of their own, kept for the process's life.
std::map<key_code, std::string> &input_key_tree() {
  static auto *tree = new std::map<key_code, std::string>;
  return *tree;
}

void input_key_tree_insert(key_code key, const std::string &data) {
  input_key_tree().emplace(key, data);
}

const std::string *input_key_get(key_code key) {
  auto &tree = input_key_tree();
  auto it = tree.find(key);
  return it == tree.end() ? nullptr : &it->second;
}

bool input_key_is_mouse(key_code key) {
  if ((key & KEYC_MASK_KEY) == KEYC_MOUSE)
    return true;
  unsigned long long type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  return type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST;
}

bool input_key_is_packed(key_code key) {
  return (key & KEYC_MASK_TYPE) == 0 && (key & 0xffffffffULL) >= 0x80;
}

void input_key_write(const char *from, struct bufferevent *bev, const char *data, size_t size) {
  log_debug("%s: %.*s", from, (int)size, data);
  if (bev != nullptr)
    bufferevent_write(bev, data, size);
}

int input_key_extended(struct bufferevent *bev, key_code key) {
  char modifier;
  switch (key & KEYC_MASK_MODIFIERS) {
  case KEYC_SHIFT:
    modifier = '2';
    break;
  case KEYC_META:
    modifier = '3';
    break;
  case KEYC_SHIFT | KEYC_META:
    modifier = '4';
    break;
  case KEYC_CTRL:
    modifier = '5';
    break;
  case KEYC_SHIFT | KEYC_CTRL:
    modifier = '6';
    break;
  case KEYC_META | KEYC_CTRL:
    modifier = '7';
    break;
  case KEYC_SHIFT | KEYC_META | KEYC_CTRL:
    modifier = '8';
    break;
  default:
    return -1;
  }

  unsigned long long number;
  if (input_key_is_packed(key)) {
    struct utf8_data ud;
    wchar_t wc;
    utf8_to_data((utf8_char)(key & 0xffffffffULL), &ud);
    if (utf8_towc(&ud, &wc) != UTF8_RESULT_DONE)
      return -1;
    number = (unsigned long long)wc;
  } else {
    number = (unsigned long long)(key & KEYC_MASK_KEY);
  }

  char tmp[64];
  int len;
  long long format = global_options != nullptr
                         ? screen_services.option_number(global_options, "extended-keys-format")
                         : 1;
  if (format == 1)
    len = snprintf(tmp, sizeof tmp, "\033[27;%c;%llu~", modifier, number);
  else
    len = snprintf(tmp, sizeof tmp, "\033[%llu;%cu", number, modifier);
  input_key_write("input_key_extended", bev, tmp, (size_t)len);
  return 0;
}

int input_key_vt10x(struct bufferevent *bev, key_code key) {
  log_debug("%s: key in %llx", "input_key_vt10x", (unsigned long long)key);
  if (key & KEYC_META)
    input_key_write("input_key_vt10x", bev, "\033", 1);

  if (input_key_is_packed(key)) {
    struct utf8_data ud;
    utf8_to_data((utf8_char)(key & 0xffffffffULL), &ud);
    input_key_write("input_key_vt10x", bev, (const char *)ud.data, ud.size);
    return 0;
  }

  key_code onlykey = key & KEYC_MASK_KEY;
  if (onlykey == '\t' || onlykey == '\n' || onlykey == '\r')
    key &= ~KEYC_CTRL;
  if (key & KEYC_CTRL) {
    // Characters whose control form is the character itself or another fixed byte.
    static const char standard_map[2][23] = {"1!9(0)=+;:'\",<.>/-8? 2", "119900=+;;'',,..\037\037\177\177\0\0"};
    const char *p = onlykey != 0 && onlykey < 0x80 ? strchr(standard_map[0], (int)onlykey)
                                                   : nullptr;
    if (onlykey == 0)
      onlykey = 0;
    else if (p != nullptr)
      onlykey = (key_code)(unsigned char)standard_map[1][p - standard_map[0]];
    else if (onlykey >= '3' && onlykey <= '7')
      onlykey = onlykey - '3' + 0x1b;
    else if (onlykey >= '@' && onlykey <= '~')
      onlykey &= 0x1f;
    else
      return -1;
  }
  log_debug("%s: key out %llx", "input_key_vt10x", (unsigned long long)onlykey);
  char c = (char)(onlykey & 0x7f);
  input_key_write("input_key_vt10x", bev, &c, 1);
  return 0;
}

int input_key_mode1(struct bufferevent *bev, key_code key) {
  log_debug("%s: key in %llx", "input_key_mode1", (unsigned long long)key);
  key_code onlykey = key & KEYC_MASK_KEY;
  if ((key & (KEYC_META | KEYC_CTRL)) == KEYC_META)
    return input_key_vt10x(bev, key);
  if ((key & KEYC_CTRL) &&
      (onlykey == ' ' || onlykey == '/' || onlykey == '@' || onlykey == '^' ||
       (onlykey >= '2' && onlykey <= '8') || (onlykey >= '@' && onlykey <= '~')))
    return input_key_vt10x(bev, key);
  return -1;
}

}  // namespace

void input_key_build(void) {
  auto &tree = input_key_tree();
  if (!tree.empty())
    return;
  for (const auto &ike : input_key_defaults) {
    if (!(ike.key & KEYC_BUILD_MODIFIERS)) {
      input_key_tree_insert(ike.key, ike.data);
      continue;
    }
    for (unsigned int j = 0; j < sizeof input_key_modifiers / sizeof input_key_modifiers[0];
         j++) {
      std::string data = ike.data;
      size_t at = data.find('_');
      if (at != std::string::npos)
        data[at] = (char)('2' + j);
      input_key_tree_insert((ike.key & ~KEYC_BUILD_MODIFIERS) | input_key_modifiers[j], data);
    }
  }
  for (const auto &it : tree)
    log_debug("%s: 0x%llx (%s) is %s", "input_key_build", (unsigned long long)it.first,
              screen_services.key_name(it.first, 1), it.second.c_str());
}

int input_key(struct screen *s, struct bufferevent *bev, key_code key) {
  if (input_key_tree().empty())
    input_key_build();

  if (input_key_is_mouse(key))
    return 0;

  if (key & KEYC_LITERAL) {
    char c = (char)(key & 0xff);
    input_key_write("input_key", bev, &c, 1);
    return 0;
  }

  if ((key & KEYC_MASK_KEY) == KEYC_BSPACE) {
    key_code newkey = global_options != nullptr
                          ? (key_code)screen_services.option_number(global_options, "backspace")
                          : 0x7f;
    log_debug("%s: key 0x%llx is backspace -> 0x%llx", "input_key", (unsigned long long)key,
              (unsigned long long)newkey);
    if (key & KEYC_MASK_MODIFIERS) {
      key = newkey | (key & (KEYC_MASK_MODIFIERS | (KEYC_MASK_FLAGS & ~KEYC_LITERAL)));
    } else {
      key_code base = newkey & KEYC_MASK_KEY;
      int c = -1;
      if ((newkey & KEYC_MASK_MODIFIERS) == 0) {
        if ((newkey & 0xff) != 0xff)
          c = (int)(newkey & 0xff);
      } else if ((newkey & KEYC_MASK_MODIFIERS) == KEYC_CTRL) {
        if (base == '?')
          c = 0x7f;
        else if (base >= '@' && base <= '_')
          c = (int)(base - '@');
        else if (base >= 'a' && base <= 'z')
          c = (int)(base - 'a' + 1);
      }
      if (c != -1) {
        char ch = (char)c;
        input_key_write("input_key", bev, &ch, 1);
      }
      return 0;
    }
  }

  if ((key & KEYC_MASK_KEY) == KEYC_BTAB) {
    if (s->mode & MODE_KEYS_EXTENDED_2)
      key = (key & ~KEYC_MASK_KEY) | KEYC_SHIFT | '\t';
    else
      key &= ~KEYC_MASK_MODIFIERS;
  }

  if ((key & (KEYC_MASK_MODIFIERS | KEYC_MASK_FLAGS)) == 0) {
    key_code value = key & KEYC_MASK_KEY;
    if (value == '\033' || value == '\t' || value == '\r' || (value >= 0x20 && value <= 0x7f)) {
      char c = (char)value;
      input_key_write("input_key", bev, &c, 1);
      return 0;
    }
    if (input_key_is_packed(key)) {
      struct utf8_data ud;
      utf8_to_data((utf8_char)(key & 0xffffffffULL), &ud);
      input_key_write("input_key", bev, (const char *)ud.data, ud.size);
      return 0;
    }
  }

  if (!(s->mode & MODE_KKEYPAD))
    key &= ~KEYC_KEYPAD;
  if (!(s->mode & MODE_KCURSOR))
    key &= ~KEYC_CURSOR;
  // Without Meta, the flag that says who owns the Meta means nothing.
  if (!(key & KEYC_META))
    key &= ~KEYC_IMPLIED_META;

  key_code lookup = key;
  const std::string *data = input_key_get(lookup);
  if (data == nullptr && (lookup & KEYC_META) && !(lookup & KEYC_IMPLIED_META)) {
    lookup &= ~(KEYC_META | KEYC_IMPLIED_META);
    data = input_key_get(lookup);
  }
  if (data == nullptr && (lookup & KEYC_CURSOR)) {
    lookup &= ~KEYC_CURSOR;
    data = input_key_get(lookup);
  }
  if (data == nullptr && (lookup & KEYC_KEYPAD)) {
    lookup &= ~KEYC_KEYPAD;
    data = input_key_get(lookup);
  }
  if (data != nullptr) {
    log_debug("%s: found key 0x%llx: \"%s\"", "input_key", (unsigned long long)lookup,
              data->c_str());
    key_code base = lookup & KEYC_MASK_KEY;
    if ((base == KEYC_PASTE_START || base == KEYC_PASTE_END) && !(s->mode & MODE_BRACKETPASTE))
      return 0;
    if ((key & KEYC_META) && !(key & KEYC_IMPLIED_META))
      input_key_write("input_key", bev, "\033", 1);
    input_key_write("input_key", bev, data->data(), data->size());
    return 0;
  }

  if ((key & KEYC_MASK_TYPE) != 0) {
    log_debug("%s: ignoring key 0x%llx", "input_key", (unsigned long long)key);
    return 0;
  }

  int mode = s->mode & (MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2);
  if (mode == MODE_KEYS_EXTENDED) {
    if (input_key_mode1(bev, key) == 0)
      return 0;
    input_key_extended(bev, key);
  } else if (mode == MODE_KEYS_EXTENDED_2) {
    input_key_extended(bev, key);
  } else {
    input_key_vt10x(bev, key);
  }
  return 0;
}

// A coordinate or button as one byte when below 0x80, else as two UTF-8 bytes.
static size_t input_key_put_utf8(char *buf, unsigned int v) {
  if (v < 0x80) {
    buf[0] = (char)v;
    return 1;
  }
  buf[0] = (char)(0xc0 | (v >> 6));
  buf[1] = (char)(0x80 | (v & 0x3f));
  return 2;
}

int input_key_get_mouse(struct screen *s, struct mouse_event *m, unsigned int x, unsigned int y,
                        const char **rbuf, size_t *rlen) {
  static char buf[40];
  size_t len = 0;
  *rbuf = nullptr;
  *rlen = 0;

  if ((m->b & 0x20) && !(s->mode & (MODE_MOUSE_BUTTON | MODE_MOUSE_ALL)))
    return 0;
  if (!(s->mode & ALL_MOUSE_MODES))
    return 0;

  if (m->sgr_type != ' ') {
    if ((m->sgr_b & 0xe3) == 0x23 && !(s->mode & MODE_MOUSE_ALL))
      return 0;
    if (s->mode & MODE_MOUSE_SGR) {
      int n = snprintf(buf, sizeof buf, "\033[<%u;%u;%u%c", m->sgr_b, x + 1, y + 1,
                       (char)m->sgr_type);
      *rbuf = buf;
      *rlen = (size_t)n;
      return 1;
    }
  } else if ((m->b & 0x20) && (m->lb & 0xc3) == 3 && !(s->mode & MODE_MOUSE_ALL)) {
    return 0;
  }

  if (s->mode & MODE_MOUSE_UTF8) {
    if (x > 2014 || y > 2014 || m->b > 2015)
      return 0;
    memcpy(buf, "\033[M", 3);
    len = 3;
    len += input_key_put_utf8(buf + len, m->b + 32);
    len += input_key_put_utf8(buf + len, x + 33);
    len += input_key_put_utf8(buf + len, y + 33);
  } else {
    if (m->b >= 224)
      return 0;
    memcpy(buf, "\033[M", 3);
    len = 3;
    buf[len++] = (char)(m->b + 32);
    buf[len++] = (char)(x + 33 > 255 ? 255 : x + 33);
    buf[len++] = (char)(y + 33 > 255 ? 255 : y + 33);
  }
  *rbuf = buf;
  *rlen = len;
  return 1;
}

static void input_key_mouse(struct window_pane *wp, struct mouse_event *m) {
  struct screen *s = wp->screen;
  unsigned int x, y;
  if (m->wp == -1 || (unsigned int)m->wp != wp->id || m->ignore)
    return;
  if (!(s->mode & ALL_MOUSE_MODES))
    return;
  if (pane_services.mouse_position(wp, m, &x, &y, 0) != 0)
    return;
  if (!pane_services.pane_visible(wp))
    return;
  const char *buf;
  size_t len;
  if (!input_key_get_mouse(s, m, x, y, &buf, &len))
    return;
  log_debug("writing mouse %.*s to %%%u", (int)len, buf, wp->id);
  if (wp->event != nullptr)
    bufferevent_write(wp->event, buf, len);
}

int input_key_pane(struct window_pane *wp, key_code key, struct mouse_event *m) {
  if (log_get_level() != 0)
    log_debug("writing key 0x%llx (%s) to %%%u", (unsigned long long)key,
              screen_services.key_name(key, 1), wp->id);
  if (input_key_is_mouse(key)) {
    if (m != nullptr)
      input_key_mouse(wp, m);
    return 0;
  }
  return input_key(wp->screen, wp->event, key);
}
