// CSI dispatch of the pane parser: parameters, the command table, renditions (SGR in both the
// semicolon and the colon form), ANSI and private modes, mode and status reports, window
// operations and the theme report.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <endian.h>

#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/screen/input_internal.h"
#include "helper/screen/input_services.h"
#include "helper/screen/screen_services.h"
#include "helper/screen/records.h"

// Parses the parameters of a CSI sequence and carries out its command on the pane's screen, or
// replies to the program. The usual path cuts the text into slots in the context, finds the
// command by final byte and intermediates, and offers its type to four group functions until one
// claims it. Renditions change the context's current cell, whose background later erases and
// scrolls use. Two shorter entry points, for renditions and cursor position, skip the cutting and
// the lookup and work on slots already filled with numbers. A completed command clears
// IFLAG_LAST_VALID, so a repeat works only straight after a printed character.
enum input_csi_type {
  INPUT_CSI_CBT,
  INPUT_CSI_CNL,
  INPUT_CSI_CPL,
  INPUT_CSI_CUB,
  INPUT_CSI_CUD,
  INPUT_CSI_CUF,
  INPUT_CSI_CUP,
  INPUT_CSI_CUU,
  INPUT_CSI_DA,
  INPUT_CSI_DA_TWO,
  INPUT_CSI_DCH,
  INPUT_CSI_DECSCUSR,
  INPUT_CSI_DECSTBM,
  INPUT_CSI_DL,
  INPUT_CSI_DSR,
  INPUT_CSI_DSR_PRIVATE,
  INPUT_CSI_ECH,
  INPUT_CSI_ED,
  INPUT_CSI_EL,
  INPUT_CSI_HPA,
  INPUT_CSI_ICH,
  INPUT_CSI_IL,
  INPUT_CSI_MODOFF,
  INPUT_CSI_MODSET,
  INPUT_CSI_QUERY_PRIVATE,
  INPUT_CSI_QUERY_ANSI,
  INPUT_CSI_RCP,
  INPUT_CSI_REP,
  INPUT_CSI_RM,
  INPUT_CSI_RM_PRIVATE,
  INPUT_CSI_SCP,
  INPUT_CSI_SD,
  INPUT_CSI_SGR,
  INPUT_CSI_SM,
  INPUT_CSI_SM_GRAPHICS,
  INPUT_CSI_SM_PRIVATE,
  INPUT_CSI_SU,
  INPUT_CSI_TBC,
  INPUT_CSI_VPA,
  INPUT_CSI_WINOPS,
  INPUT_CSI_XDA,
};

// Must stay sorted by final byte, then by intermediates in strcmp order, for the binary search:
// under 'n' that is "", ">" and "?", under 'p' "$" before "?$". Two final bytes may share a type,
// as 'H' and 'f' do.
static const struct input_table_entry input_csi_table[] = {
    {'@', "", INPUT_CSI_ICH},
    {'A', "", INPUT_CSI_CUU},
    {'B', "", INPUT_CSI_CUD},
    {'C', "", INPUT_CSI_CUF},
    {'D', "", INPUT_CSI_CUB},
    {'E', "", INPUT_CSI_CNL},
    {'F', "", INPUT_CSI_CPL},
    {'G', "", INPUT_CSI_HPA},
    {'H', "", INPUT_CSI_CUP},
    {'J', "", INPUT_CSI_ED},
    {'K', "", INPUT_CSI_EL},
    {'L', "", INPUT_CSI_IL},
    {'M', "", INPUT_CSI_DL},
    {'P', "", INPUT_CSI_DCH},
    {'S', "", INPUT_CSI_SU},
    {'S', "?", INPUT_CSI_SM_GRAPHICS},
    {'T', "", INPUT_CSI_SD},
    {'X', "", INPUT_CSI_ECH},
    {'Z', "", INPUT_CSI_CBT},
    {'`', "", INPUT_CSI_HPA},
    {'b', "", INPUT_CSI_REP},
    {'c', "", INPUT_CSI_DA},
    {'c', ">", INPUT_CSI_DA_TWO},
    {'d', "", INPUT_CSI_VPA},
    {'f', "", INPUT_CSI_CUP},
    {'g', "", INPUT_CSI_TBC},
    {'h', "", INPUT_CSI_SM},
    {'h', "?", INPUT_CSI_SM_PRIVATE},
    {'l', "", INPUT_CSI_RM},
    {'l', "?", INPUT_CSI_RM_PRIVATE},
    {'m', "", INPUT_CSI_SGR},
    {'m', ">", INPUT_CSI_MODSET},
    {'n', "", INPUT_CSI_DSR},
    {'n', ">", INPUT_CSI_MODOFF},
    {'n', "?", INPUT_CSI_DSR_PRIVATE},
    {'p', "$", INPUT_CSI_QUERY_ANSI},
    {'p', "?$", INPUT_CSI_QUERY_PRIVATE},
    {'q', " ", INPUT_CSI_DECSCUSR},
    {'q', ">", INPUT_CSI_XDA},
    {'r', "", INPUT_CSI_DECSTBM},
    {'s', "", INPUT_CSI_SCP},
    {'t', "", INPUT_CSI_WINOPS},
    {'u', "", INPUT_CSI_RCP},
};

// The command of a final byte and its intermediates. Most sequences have none, and their command
// is one load from a table by final byte.
static const struct input_table_entry *input_csi_find(int ch, const unsigned char *interm) {
  constexpr size_t count = sizeof input_csi_table / sizeof input_csi_table[0];
  // Bounds the index into the 63 slots from 0x40 to 0x7e; sequences with intermediates, or a byte
  // outside that range, take the search.
  if (*interm == '\0' && ch >= 0x40 && ch <= 0x7e) {
    // Filled once, on the first call, and never freed. Bytes with no plain command, such as 'p',
    // hold nullptr and so come out as unknown.
    static const struct input_table_entry *const *by_final = [] {
      auto **rows = new const struct input_table_entry *[0x7f - 0x40];
      for (int c = 0x40; c <= 0x7e; c++)
        rows[c - 0x40] = input_table_find(input_csi_table, count, c, "");
      return rows;
    }();
    return by_final[ch - 0x40];
  }
  return input_table_find(input_csi_table, count, ch, (const char *)interm);
}

// Largest parameter value: what a signed 32-bit slot holds.
#define INPUT_PARAM_VALUE_MAX INT_MAX
// Values of one colon-form SGR parameter (38:2:colour space:r:g:b plus one spare).
#define INPUT_SGR_COLON_MAX 7

// Accepts a string only if all of it is digits and it fits an int; returns 0 then, or -1 with *out
// untouched.
static int input_read_number(const char *s, int *out) {
  if (*s == '\0')
    return -1;
  long long n = 0;
  for (const char *p = s; *p != '\0'; p++) {
    if (*p < '0' || *p > '9')
      return -1;
    n = n * 10 + (*p - '0');
    // Tested after each digit, so n is at most INT_MAX before the next multiplication and the long
    // long cannot overflow.
    if (n > INPUT_PARAM_VALUE_MAX)
      return -1;
  }
  *out = (int)n;
  return 0;
}

// Cuts the parameter text into slots; -1 drops the sequence. Up to `readable` may be read past
// the text's end.
static int input_split(struct input_ctx *ictx, const char *text, size_t len,
                       const char *readable) {
  // Must come before anything is stored: slots may own strings from the last sequence, and new
  // ones are appended at param_count. Empty text then succeeds with no parameters.
  input_free_params(ictx);
  if (len == 0)
    return 0;

  const char *p = text;
  const char *end = p + len;
  // One pass per piece between semicolons. "1;;38:5:9" gives the number 1, a missing slot and the
  // string "38:5:9".
  for (;;) {
    const char *piece = p;
    long long n = 0;
    bool colon = false, number = true;
    // Digits, then, in the colon form (or a bad piece) only, whatever else lies before the next
    // semicolon. Up to seven digits are taken at once; more go one at a time.
    if (readable - p >= 8) {
      // The digits are taken from an eight-byte read, hence the test against readable rather than
      // end; passing end keeps bytes beyond the text out of the value.
      unsigned int value;
      p += input_leading_digits(p, end, &value);
      n = value;
    }
    // The cast makes characters below '0' wrap to large values, so one comparison tests both ends
    // of the digit range.
    for (; p < end && (unsigned char)(*p - '0') <= 9; p++) {
      // Once n is past the limit it stops growing, so a digit run of any length cannot overflow; p
      // still passes the digits, and the excess is caught below.
      if (n <= INPUT_PARAM_VALUE_MAX)
        n = n * 10 + (*p - '0');
    }
    // Does nothing for a plain number, where p is already at a semicolon or at the end.
    for (; p < end && *p != ';'; p++) {
      if (*p == ':')
        colon = true;
      else if (*p < '0' || *p > '9')
        number = false;
    }
    // At most INPUT_PARAMS_MAX - 1 slots are filled. A longer list drops the whole sequence
    // instead of running with its first parameters.
    if (ictx->param_count >= INPUT_PARAMS_MAX - 1)
      return -1;
    struct param_slot *ip = &ictx->params[ictx->param_count];
    if (p == piece) {
      // Only the kind is set and num keeps whatever it held, so readers of these slots must look
      // at kind before num.
      ip->kind = PARAM_MISSING;
    } else if (colon) {
      // The colon is tested before the digits, so a piece such as "4:x" is kept as text here and
      // judged only by the SGR code that reads it.
      ip->kind = PARAM_STRING;
      // The slot owns this copy, since the text it comes from is only lent by the caller;
      // param_strings notes that there is a string to free.
      ip->str = xstrndup(piece, (size_t)(p - piece));
      ictx->param_strings = 1;
    } else {
      // One bad piece rejects the sequence, even if the pieces before it were good.
      if (!number || n > INPUT_PARAM_VALUE_MAX)
        return -1;
      ip->kind = PARAM_NUMBER;
      ip->num = (int)n;
    }
    ictx->param_count++;
    // Tested before stepping over the semicolon, so "5;" goes round once more with an empty piece
    // and yields a second, missing slot.
    if (p == end)
      break;
    p++;
  }

  if (log_get_level() != 0) {
    for (unsigned int i = 0; i < ictx->param_count; i++) {
      struct param_slot *ip = &ictx->params[i];
      if (ip->kind == PARAM_MISSING)
        log_debug("parameter %u: missing", i);
      else if (ip->kind == PARAM_STRING)
        log_debug("parameter %u: string %s", i, ip->str);
      else
        log_debug("parameter %u: number %d", i, ip->num);
    }
  }
  return 0;
}

// Parameter `validx`, `defval` when absent or missing, at least `minval`; -1 when it is a string.
static int input_get(struct input_ctx *ictx, unsigned int validx, int minval, int defval) {
  // The default is returned as it is, without being raised to minval, so callers pass one already
  // in range.
  if (validx >= ictx->param_count)
    return defval;
  struct param_slot *ip = &ictx->params[validx];
  if (ip->kind == PARAM_MISSING)
    return defval;
  // Numbers from input_split are never negative, so callers can take -1 to mean a string and
  // nothing else.
  if (ip->kind == PARAM_STRING)
    return -1;
  // Makes CSI 0 A move up one line like CSI 1 A, because that command passes a minval of 1.
  return ip->num < minval ? minval : ip->num;
}

// Lets a caller read params[0].num directly; no parameters, a missing first one and a string all
// fail.
static int input_first_is_number(struct input_ctx *ictx) {
  return ictx->param_count > 0 && ictx->params[0].kind == PARAM_NUMBER;
}

static void input_csi_unknown(struct input_ctx *ictx, const char *from) {
  log_debug("%s: unknown '%c'", from, ictx->ch);
}

// The whole-screen erase also drops the history when the user asked for it on this pane.
static void input_check_clear_scrollback(struct input_ctx *ictx) {
  struct window_pane *wp = ictx->pane;
  struct screen *s = ictx->writer.s;
  // A saved grid means the alternate screen is showing, and an erase there must leave history
  // alone.
  if (wp == nullptr || s->saved_grid != nullptr || wp->options == nullptr)
    return;
  // The entry is looked up and its type checked first, so that the string is read only from an
  // option that exists and holds one.
  struct options_entry *o = screen_services.option_entry(wp->options, "@kavro-clear-scrollback");
  if (o == nullptr || !screen_services.option_holds_string(o))
    return;
  const char *value = screen_services.option_string(wp->options, "@kavro-clear-scrollback");
  if (value == nullptr || strcmp(value, "on") != 0)
    return;
  log_debug("%s: %%%u", "input_check_clear_scrollback", wp->id);
  grid_clear_history(s->grid);
  // The selection goes with the history, since lines it covers may be gone.
  screen_clear_selection(s);
  pane_services.pane_leave_modes(wp);
  wp->flags |= PANE_REDRAW;
}

static void input_csi_dispatch_rm(struct input_ctx *ictx) {
  // Parameters are handled one by one: a missing or colon-form one is skipped, an unknown number
  // is logged, and the rest still apply.
  for (unsigned int i = 0; i < ictx->param_count; i++) {
    if (ictx->params[i].kind != PARAM_NUMBER)
      continue;
    switch (ictx->params[i].num) {
    case 4:
      screen_write_mode_clear(&ictx->writer, MODE_INSERT);
      break;
    // Works the other way round from the other modes: resetting 34 turns the very visible cursor
    // on, and setting it turns that off.
    case 34:
      screen_write_mode_set(&ictx->writer, MODE_CURSOR_VERY_VISIBLE);
      break;
    default:
      input_csi_unknown(ictx, "input_csi_dispatch_rm");
      break;
    }
  }
}

static void input_csi_dispatch_sm(struct input_ctx *ictx) {
  for (unsigned int i = 0; i < ictx->param_count; i++) {
    if (ictx->params[i].kind != PARAM_NUMBER)
      continue;
    switch (ictx->params[i].num) {
    case 4:
      screen_write_mode_set(&ictx->writer, MODE_INSERT);
      break;
    case 34:
      screen_write_mode_clear(&ictx->writer, MODE_CURSOR_VERY_VISIBLE);
      break;
    default:
      input_csi_unknown(ictx, "input_csi_dispatch_sm");
      break;
    }
  }
}

// What the private modes do beyond their bits: each is given whether the mode is set or reset.
static void input_mode_clear_screen(struct input_ctx *ictx, bool) {
  // Setting and resetting do the same here: the width stays as it is, and only the homing and
  // clearing that go with the mode are done.
  screen_write_cursormove(&ictx->writer, 0, 0, 1);
  screen_write_clearscreen(&ictx->writer, (unsigned int)ictx->cur.cell.bg);
}

static void input_mode_origin(struct input_ctx *ictx, bool) {
  // Called after the origin bit has changed, so the cursor is homed under the new mode.
  screen_write_cursormove(&ictx->writer, 0, 0, 1);
}

static void input_mode_alternate(struct input_ctx *ictx, bool set) {
  // Serves modes 47 and 1047. The last argument is the only difference from the 1049 handler,
  // which passes 1 to have the cursor handled as well.
  if (set)
    screen_write_alternateon(&ictx->writer, &ictx->cur.cell, 0);
  else
    screen_write_alternateoff(&ictx->writer, &ictx->cur.cell, 0);
}

static void input_mode_alternate_cursor(struct input_ctx *ictx, bool set) {
  if (set)
    screen_write_alternateon(&ictx->writer, &ictx->cur.cell, 1);
  else
    screen_write_alternateoff(&ictx->writer, &ictx->cur.cell, 1);
}

static void input_mode_sync(struct input_ctx *ictx, bool set) {
  // The table gives mode 2026 no bits to set or clear, yet its report reads MODE_SYNC; keeping
  // that bit is left to these two calls.
  if (set)
    screen_write_start_sync(ictx->pane);
  else
    screen_write_end_sync(&ictx->writer);
}

static void input_mode_theme_updates(struct input_ctx *ictx, bool set) {
  struct window_pane *wp = ictx->pane;
  if (wp == nullptr)
    return;
  // The theme at the moment of asking becomes the one later changes are measured against.
  if (set)
    wp->last_theme = pane_services.pane_theme(wp);
  // Dropped on set and reset alike, so a change noted earlier is not left pending.
  wp->flags &= ~PANE_THEMECHANGED;
}

// What a mode report answers for modes whose state is not their bits alone.
static int input_mode_report_permanently_reset(struct input_ctx *) {
  // In a mode report 4 means permanently reset, which suits mode 3, as the width never follows it.
  return 4;
}

static int input_mode_report_blinking(struct input_ctx *ictx) {
  struct screen *s = ictx->writer.s;
  // The mode bit counts only once a style or blinking has been chosen explicitly; until then the
  // user's option decides.
  if (s->cursor_style != SCREEN_CURSOR_DEFAULT || (s->mode & MODE_CURSOR_BLINKING_SET))
    return (s->mode & MODE_CURSOR_BLINKING) ? 1 : 2;
  struct options *oo = ictx->pane != nullptr ? ictx->pane->options : global_w_options;
  long long style = oo != nullptr ? screen_services.option_number(oo, "cursor-style") : 0;
  // Styles 1, 3 and 5 are the blinking ones: 3 reports 1 (set), while 4, or 0 when there are no
  // options, reports 2.
  return style == 1 || style == 3 || style == 5 ? 1 : 2;
}

static int input_mode_report_alternate(struct input_ctx *ictx) {
  // The saved grid exists only while the alternate screen is on, so its presence is the state of
  // modes 47, 1047 and 1049.
  return ictx->writer.s->saved_grid != nullptr ? 1 : 2;
}

// The private modes (CSI ? n h to set, CSI ? n l to reset, CSI ? n $ p to report): set clears
// set_clear and then sets set_bits, reset clears reset_clear and then sets reset_bits, and change,
// where there is one, does the rest afterwards. A report reads the bits of report_bits (1 set, 2
// reset), or asks report; a mode with neither is unknown to a report (0). set_known is false for a
// mode that only has a reset.
struct input_private_mode {
  int number;
  // When false, setting the mode is treated as unknown while resetting it still works.
  bool set_known;
  // The clear happens first, so a bit named in both masks ends up set.
  int set_clear, set_bits;
  int reset_clear, reset_bits;
  // Runs after the bits have changed and may be null.
  void (*change)(struct input_ctx *, bool set);
  int report_bits;
  // Takes precedence over report_bits when both are given.
  int (*report)(struct input_ctx *);
};

// Searched from the start, so rows may stand in any order, but a number must appear once only. The
// mouse tracking modes clear ALL_MOUSE_MODES before setting their own bit, so a new one replaces
// the old, and resetting any of them ends tracking. Resetting 12 sets MODE_CURSOR_BLINKING_SET,
// which marks "not blinking" as an explicit choice.
static const struct input_private_mode input_private_modes[] = {
    {1, true, 0, MODE_KCURSOR, MODE_KCURSOR, 0, nullptr, MODE_KCURSOR, nullptr},
    {3, true, 0, 0, 0, 0, input_mode_clear_screen, 0, input_mode_report_permanently_reset},
    {5, true, 0, MODE_REVERSE_SCREEN, MODE_REVERSE_SCREEN, 0, nullptr, MODE_REVERSE_SCREEN,
     nullptr},
    {6, true, 0, MODE_ORIGIN, MODE_ORIGIN, 0, input_mode_origin, MODE_ORIGIN, nullptr},
    {7, true, 0, MODE_WRAP, MODE_WRAP, 0, nullptr, MODE_WRAP, nullptr},
    {12, true, 0, MODE_CURSOR_BLINKING | MODE_CURSOR_BLINKING_SET, MODE_CURSOR_BLINKING,
     MODE_CURSOR_BLINKING_SET, nullptr, 0, input_mode_report_blinking},
    {25, true, 0, MODE_CURSOR, MODE_CURSOR, 0, nullptr, MODE_CURSOR, nullptr},
    {47, true, 0, 0, 0, 0, input_mode_alternate, 0, input_mode_report_alternate},
    {1000, true, ALL_MOUSE_MODES, MODE_MOUSE_STANDARD, ALL_MOUSE_MODES, 0, nullptr,
     MODE_MOUSE_STANDARD, nullptr},
    {1001, false, 0, 0, ALL_MOUSE_MODES, 0, nullptr, 0, nullptr},
    {1002, true, ALL_MOUSE_MODES, MODE_MOUSE_BUTTON, ALL_MOUSE_MODES, 0, nullptr,
     MODE_MOUSE_BUTTON, nullptr},
    {1003, true, ALL_MOUSE_MODES, MODE_MOUSE_ALL, ALL_MOUSE_MODES, 0, nullptr, MODE_MOUSE_ALL,
     nullptr},
    {1004, true, 0, MODE_FOCUSON, MODE_FOCUSON, 0, nullptr, MODE_FOCUSON, nullptr},
    {1005, true, 0, MODE_MOUSE_UTF8, MODE_MOUSE_UTF8, 0, nullptr, MODE_MOUSE_UTF8, nullptr},
    {1006, true, 0, MODE_MOUSE_SGR, MODE_MOUSE_SGR, 0, nullptr, MODE_MOUSE_SGR, nullptr},
    {1047, true, 0, 0, 0, 0, input_mode_alternate, 0, input_mode_report_alternate},
    {1049, true, 0, 0, 0, 0, input_mode_alternate_cursor, 0, input_mode_report_alternate},
    {2004, true, 0, MODE_BRACKETPASTE, MODE_BRACKETPASTE, 0, nullptr, MODE_BRACKETPASTE, nullptr},
    {2026, true, 0, 0, 0, 0, input_mode_sync, MODE_SYNC, nullptr},
    {2031, true, 0, MODE_THEME_UPDATES, MODE_THEME_UPDATES, 0, input_mode_theme_updates,
     MODE_THEME_UPDATES, nullptr},
};

// Used both to change modes and to report them, so one row governs both; nullptr means the number
// is unknown.
static const struct input_private_mode *input_private_mode_find(int number) {
  for (const auto &m : input_private_modes) {
    if (m.number == number)
      return &m;
  }
  return nullptr;
}

// Sets (CSI ? h) or resets (CSI ? l) each private mode the parameters name.
static void input_csi_dispatch_private_modes(struct input_ctx *ictx, bool set) {
  struct screen_write_ctx *sctx = &ictx->writer;
  // Modes take effect in the order given, and an unknown one is logged without stopping those
  // after it: CSI ? 25 ; 9999 ; 7 h still turns on 25 and 7.
  for (unsigned int i = 0; i < ictx->param_count; i++) {
    if (ictx->params[i].kind != PARAM_NUMBER)
      continue;
    const struct input_private_mode *m = input_private_mode_find(ictx->params[i].num);
    if (m == nullptr || (set && !m->set_known)) {
      input_csi_unknown(ictx, set ? "input_csi_dispatch_sm_private"
                                  : "input_csi_dispatch_rm_private");
      continue;
    }
    // Zero masks make no call, so a row may leave everything to its change function.
    int clear = set ? m->set_clear : m->reset_clear, bits = set ? m->set_bits : m->reset_bits;
    if (clear != 0)
      screen_write_mode_clear(sctx, clear);
    if (bits != 0)
      screen_write_mode_set(sctx, bits);
    // Must stay last, because the handlers expect the bits of the new state.
    if (m->change != nullptr)
      m->change(ictx, set);
  }
}

// Consumes the next slot of a window operation; -1 when it is absent or not a number.
static int input_winops_next(struct input_ctx *ictx, unsigned int *m) {
  // *m moves only if another slot exists, and then stays on that slot even when it is no number.
  if (*m + 1 >= ictx->param_count)
    return -1;
  (*m)++;
  if (ictx->params[*m].kind != PARAM_NUMBER)
    return -1;
  return ictx->params[*m].num;
}

static void input_csi_dispatch_winops(struct input_ctx *ictx) {
  struct screen *s = ictx->writer.s;
  struct window_pane *wp = ictx->pane;
  struct window *w = wp != nullptr ? wp->window : nullptr;
  unsigned int x = screen_size_x(s), y = screen_size_y(s);
  // Sizes of one cell in pixels, as the reports below multiply them by columns and rows; both are
  // 0 without a window.
  unsigned int xpixel = w != nullptr ? w->xpixel : 0, ypixel = w != nullptr ? w->ypixel : 0;

  // m is also advanced inside the switch when an operation takes operands, so these are not read
  // as operations themselves.
  for (unsigned int m = 0; m < ictx->param_count; m++) {
    // Ends the whole sequence, not just this operation, since it is no longer clear which slot is
    // what.
    if (ictx->params[m].kind != PARAM_NUMBER)
      return;
    int n = ictx->params[m].num;
    switch (n) {
    // Known operations without operands; accepted and ignored, so they are not logged as unknown.
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 11:
    case 13:
    case 20:
    case 21:
    case 24:
      break;
    // Ignored too, but their two operands must be passed over: CSI 8 ; 24 ; 80 t takes m from 0 to
    // 2 and ends the loop.
    case 3:
    case 4:
    case 8:
      if (input_winops_next(ictx, &m) == -1 || input_winops_next(ictx, &m) == -1)
        return;
      break;
    case 9:
    case 10:
      if (input_winops_next(ictx, &m) == -1)
        return;
      break;
    // Height comes before width: 24 rows of 16 pixels and 80 columns of 8 give "4;384;640".
    // Operation 15 sends the same area under the number 5.
    case 14:
      if (wp != nullptr)
        input_reply_format(ictx, 1, "\033[4;%u;%ut", y * ypixel, x * xpixel);
      break;
    case 15:
      if (wp != nullptr)
        input_reply_format(ictx, 1, "\033[5;%u;%ut", y * ypixel, x * xpixel);
      break;
    case 16:
      if (wp != nullptr)
        input_reply_format(ictx, 1, "\033[6;%u;%ut", ypixel, xpixel);
      break;
    // Answered even without a pane, as only the screen's size is needed; 19 repeats it under the
    // number 9.
    case 18:
      input_reply_format(ictx, 1, "\033[8;%u;%ut", y, x);
      break;
    case 19:
      input_reply_format(ictx, 1, "\033[9;%u;%ut", y, x);
      break;
    case 22: {
      int v = input_winops_next(ictx, &m);
      if (v == -1)
        return;
      // Other values, such as 1, are consumed but push nothing. The test in operation 23 matches,
      // so pushes and pops stay paired.
      if (v == 0 || v == 2)
        screen_push_title(s);
      break;
    }
    case 23: {
      int v = input_winops_next(ictx, &m);
      if (v == -1)
        return;
      if (v == 0 || v == 2) {
        screen_pop_title(s);
        // The title is popped in any case; only the announcement and the redraws need a pane and a
        // window.
        if (wp != nullptr) {
          input_fire_title_changed(ictx);
          if (w != nullptr) {
            pane_services.redraw_borders(w);
            pane_services.redraw_window_status(w);
          }
        }
      }
      break;
    }
    default:
      input_csi_unknown(ictx, "input_csi_dispatch_winops");
      break;
    }
  }
}

static void input_sgr_underscore(struct grid_cell *gc, int attr) {
  // All the underline styles are cleared first, so that a cell has at most one.
  gc->attr &= ~GRID_ATTR_ALL_UNDERSCORE;
  gc->attr |= (unsigned short)attr;
}

// Colours are plain ints here: 0 to 7 for the basic ones, 8 for the default, 90 to 97 for the
// bright ones, or a value marked as 256-colour or RGB.
static void input_sgr_set_colour(struct grid_cell *gc, int which, int c) {
  if (which == 38)
    gc->fg = c;
  else if (which == 48)
    gc->bg = c;
  else if (which == 58)
    gc->us = c;
}

// The colon form of one parameter: 4:n underline styles and 38, 48, 58 with 5 or 2.
static void input_csi_dispatch_sgr_colon(struct input_ctx *ictx, unsigned int i) {
  struct grid_cell *gc = &ictx->cur.cell;
  int p[INPUT_SGR_COLON_MAX];
  unsigned int n = 0;

  // strsep overwrites the separators, so it works on a copy and the slot's own string stays whole.
  char *copy = xstrdup(ictx->params[i].str);
  char *ptr = copy, *out;
  // Yields empty pieces as well, and at least one piece in all, so p[0] is set whenever the loop
  // ends normally. "38:2::10:20:30" becomes 38, 2, -1, 10, 20, 30.
  while ((out = strsep(&ptr, ":")) != nullptr) {
    // An eighth value does not fit p, and the parameter is dropped; like the exit below, this one
    // has to free the copy.
    if (n == INPUT_SGR_COLON_MAX) {
      free(copy);
      return;
    }
    if (*out == '\0') {
      p[n++] = -1;
      continue;
    }
    // Nothing has been applied to the cell yet, so a malformed value leaves the rendition as it
    // was.
    if (input_read_number(out, &p[n]) != 0) {
      free(copy);
      return;
    }
    n++;
  }
  free(copy);
  for (unsigned int j = 0; j < n; j++)
    log_debug("%s: %u = %d", "input_csi_dispatch_sgr_colon", j, p[j]);

  if (p[0] == 4) {
    // Only the exact form 4:n counts; a style past 5 or an empty one changes nothing.
    if (n != 2)
      return;
    switch (p[1]) {
    case 0:
      gc->attr &= ~GRID_ATTR_ALL_UNDERSCORE;
      break;
    case 1:
      input_sgr_underscore(gc, GRID_ATTR_UNDERSCORE);
      break;
    case 2:
      input_sgr_underscore(gc, GRID_ATTR_UNDERSCORE_2);
      break;
    case 3:
      input_sgr_underscore(gc, GRID_ATTR_UNDERSCORE_3);
      break;
    case 4:
      input_sgr_underscore(gc, GRID_ATTR_UNDERSCORE_4);
      break;
    case 5:
      input_sgr_underscore(gc, GRID_ATTR_UNDERSCORE_5);
      break;
    }
    return;
  }
  if (n < 2 || (p[0] != 38 && p[0] != 48 && p[0] != 58))
    return;
  switch (p[1]) {
  case 2: {
    if (n < 5)
      break;
    // Five values are 38:2:r:g:b, with red at index 2. Six or seven include a colour space at
    // index 2, which is skipped, so red is at 3.
    unsigned int first = n == 5 ? 2 : 3;
    int r = p[first], g = p[first + 1], b = p[first + 2];
    // An empty component (-1) or one above 255 leaves the colour unchanged.
    if (r == -1 || r > 255 || g == -1 || g > 255 || b == -1 || b > 255)
      break;
    input_sgr_set_colour(gc, p[0], colour_join_rgb((unsigned char)r, (unsigned char)g,
                                                   (unsigned char)b));
    break;
  }
  case 5:
    if (n < 3)
      break;
    // An empty or too large index sets the default colour 8 for foreground and background, but
    // leaves the underline colour alone.
    if (p[2] != -1 && p[2] < 256)
      input_sgr_set_colour(gc, p[0], p[2] | COLOUR_FLAG_256);
    else if (p[0] != 58)
      input_sgr_set_colour(gc, p[0], 8);
    break;
  }
}

// The semicolon form of 38, 48 and 58: value(j) is the j-th of the `left` values after the 38,
// 48 or 58, -1 for one that is missing or not a number. Returns how many of them the colour took:
// a 24-bit colour cut short or out of range takes only the 2, and the values after it are read as
// renditions of their own.
template <typename Value>
static inline unsigned int input_sgr_semicolon(struct grid_cell *gc, int which, Value value,
                                               unsigned int left) {
  int kind = left > 0 ? value(0) : -1;
  if (kind == 5) {
    int c = left > 1 ? value(1) : -1;
    // The cast turns a missing -1 into a huge number, so one test covers both ends.
    if ((unsigned int)c < 256)
      input_sgr_set_colour(gc, which, c | COLOUR_FLAG_256);
    else if (which != 58)
      input_sgr_set_colour(gc, which, 8);
    // May exceed what is left when the index is absent; the caller's loop then simply ends.
    return 2;
  }
  if (kind == 2 && left >= 4) {
    int r = value(1), g = value(2), b = value(3);
    // A missing one (-1) is past 255 too.
    if (((unsigned int)r | (unsigned int)g | (unsigned int)b) <= 255) {
      input_sgr_set_colour(gc, which, colour_join_rgb((unsigned char)r, (unsigned char)g,
                                                      (unsigned char)b));
      return 4;
    }
  }
  // Also the answer for an unknown kind or no values at all. In 38;2;300;1;4 only the 2 is taken:
  // 300 is then ignored, 1 sets bright and 4 underlines.
  return 1;
}

// One rendition parameter other than the colour forms of 38, 48 and 58 (0 for a missing one).
static inline __attribute__((always_inline)) void input_sgr_one(struct grid_cell *gc, int n) {
  // Numbers without a case change nothing and are not logged.
  switch (n) {
  case 0: {
    // The copy of the default cell would wipe the link, so it is carried over; SGR 0 ends colours
    // and attributes but not a hyperlink.
    unsigned int link = gc->link;
    memcpy(gc, &grid_default_cell, sizeof *gc);
    gc->link = link;
    break;
  }
  case 1:
    gc->attr |= GRID_ATTR_BRIGHT;
    break;
  case 2:
    gc->attr |= GRID_ATTR_DIM;
    break;
  case 3:
    gc->attr |= GRID_ATTR_ITALICS;
    break;
  case 4:
    input_sgr_underscore(gc, GRID_ATTR_UNDERSCORE);
    break;
  case 5:
  case 6:
    gc->attr |= GRID_ATTR_BLINK;
    break;
  case 7:
    gc->attr |= GRID_ATTR_REVERSE;
    break;
  case 8:
    gc->attr |= GRID_ATTR_HIDDEN;
    break;
  case 9:
    gc->attr |= GRID_ATTR_STRIKETHROUGH;
    break;
  // Read as a double underline, not as the end of bright; 22 does that.
  case 21:
    input_sgr_underscore(gc, GRID_ATTR_UNDERSCORE_2);
    break;
  case 22:
    // Bright and dim have no separate off codes, so 22 ends both.
    gc->attr &= ~(GRID_ATTR_BRIGHT | GRID_ATTR_DIM);
    break;
  case 23:
    gc->attr &= ~GRID_ATTR_ITALICS;
    break;
  case 24:
    gc->attr &= ~GRID_ATTR_ALL_UNDERSCORE;
    break;
  case 25:
    gc->attr &= ~GRID_ATTR_BLINK;
    break;
  case 27:
    gc->attr &= ~GRID_ATTR_REVERSE;
    break;
  case 28:
    gc->attr &= ~GRID_ATTR_HIDDEN;
    break;
  case 29:
    gc->attr &= ~GRID_ATTR_STRIKETHROUGH;
    break;
  case 30:
  case 31:
  case 32:
  case 33:
  case 34:
  case 35:
  case 36:
  case 37:
    // 30 to 37 become 0 to 7, so 33 stores 3.
    gc->fg = n - 30;
    break;
  case 39:
    gc->fg = 8;
    break;
  case 40:
  case 41:
  case 42:
  case 43:
  case 44:
  case 45:
  case 46:
  case 47:
    gc->bg = n - 40;
    break;
  case 49:
    gc->bg = 8;
    break;
  case 53:
    gc->attr |= GRID_ATTR_OVERLINE;
    break;
  case 55:
    gc->attr &= ~GRID_ATTR_OVERLINE;
    break;
  case 59:
    gc->us = 8;
    break;
  case 90:
  case 91:
  case 92:
  case 93:
  case 94:
  case 95:
  case 96:
  case 97:
    // Bright colours are stored under their own SGR number, 90 to 97.
    gc->fg = n;
    break;
  case 100:
  case 101:
  case 102:
  case 103:
  case 104:
  case 105:
  case 106:
  case 107:
    // Brings bright backgrounds to the numbers used for bright foregrounds: 104 stores 94.
    gc->bg = n - 10;
    break;
  }
}

static void input_csi_dispatch_sgr_list(struct input_ctx *ictx) {
  struct grid_cell *gc = &ictx->cur.cell;
  // A bare CSI m copies the whole default cell, link included.
  if (ictx->param_count == 0) {
    memcpy(gc, &grid_default_cell, sizeof *gc);
    return;
  }

  for (unsigned int i = 0; i < ictx->param_count; i++) {
    if (ictx->params[i].kind == PARAM_STRING) {
      input_csi_dispatch_sgr_colon(ictx, i);
      continue;
    }
    // An empty parameter means 0, so CSI ; 1 m resets and then sets bright.
    int n = ictx->params[i].kind == PARAM_MISSING ? 0 : ictx->params[i].num;
    if (n == 38 || n == 48 || n == 58) {
      // May point past the last parameter; the values are read only below the count passed as
      // left.
      const struct param_slot *next = &ictx->params[i + 1];
      auto value = [next](unsigned int j) {
        // A colon-form slot holds a pointer rather than a number, so its kind is tested before num
        // is read.
        return next[j].kind == PARAM_NUMBER ? next[j].num : -1;
      };
      // Skips the values the colour took, and the loop's own i++ then steps to the next rendition.
      i += input_sgr_semicolon(gc, n, value, ictx->param_count - i - 1);
      continue;
    }
    input_sgr_one(gc, n);
  }
}

// Reads num without looking at kind, so the caller must have put a number in each slot, with -1
// for a missing one. Slots with strings belong in input_csi_dispatch_sgr_list.
void input_csi_dispatch_sgr_numbers(struct input_ctx *ictx) {
  struct grid_cell *gc = &ictx->cur.cell;
  const struct param_slot *params = ictx->params;
  const unsigned int count = ictx->param_count;
  if (count == 0)
    memcpy(gc, &grid_default_cell, sizeof *gc);
  for (unsigned int i = 0; i < count; i++) {
    int n = params[i].num;
    switch (n) {
    case 38:
    case 48:
    case 58: {
      const struct param_slot *next = &params[i + 1];
      // No translation of missing values is needed here, since they are already -1.
      i += input_sgr_semicolon(gc, n, [next](unsigned int j) { return next[j].num; },
                               count - i - 1);
      break;
    }
    case -1:
      input_sgr_one(gc, 0);
      break;
    default:
      input_sgr_one(gc, n);
      break;
    }
  }
  // Done here because this path does not pass through input_csi_dispatch_params, which clears it
  // otherwise.
  ictx->flags &= ~IFLAG_LAST_VALID;
}

void input_csi_dispatch_cup_numbers(struct input_ctx *ictx) {
  // As input_get gives them: 1 when absent or missing (-1), and at least 1.
  const struct param_slot *params = ictx->params;
  const unsigned int count = ictx->param_count;
  // The one test against 1 covers 0, -1 and 1 alike; the count is checked first so that an unused
  // slot is not read.
  int n = count > 0 && params[0].num > 1 ? params[0].num : 1;
  int m = count > 1 && params[1].num > 1 ? params[1].num : 1;
  // The sequence gives the row first, the call takes the column first, and both become zero-based:
  // 5;10 moves to column 9, row 4.
  screen_write_cursormove(&ictx->writer, m - 1, n - 1, 1);
  ictx->flags &= ~IFLAG_LAST_VALID;
}

static void input_report_current_theme(struct input_ctx *ictx) {
  struct window_pane *wp = ictx->pane;
  if (wp == nullptr)
    return;
  int theme = pane_services.pane_theme(wp);
  // The program is about to be told this theme, so it is noted as the last one and a pending
  // change is dropped.
  wp->last_theme = theme;
  wp->flags &= ~PANE_THEMECHANGED;
  // The numbers cross over: theme 2 is reported as 1 (dark), theme 1 as 2 (light). An unknown
  // theme gets no reply.
  switch (theme) {
  case 2:
    log_debug("%s: %%%u dark theme", "input_report_current_theme", wp->id);
    input_reply_format(ictx, 0, "\033[?997;1n");
    break;
  case 1:
    log_debug("%s: %%%u light theme", "input_report_current_theme", wp->id);
    input_reply_format(ictx, 0, "\033[?997;2n");
    break;
  default:
    log_debug("%s: %%%u unknown theme", "input_report_current_theme", wp->id);
    break;
  }
}

// Whether private mode `n` counts as set for a mode report (1 set, 2 reset, 0 unknown).
static int input_private_mode_state(struct input_ctx *ictx, int n) {
  const struct input_private_mode *m = input_private_mode_find(n);
  if (m == nullptr)
    return 0;
  // Asked first, because the modes with a function have no bits that tell their state.
  if (m->report != nullptr)
    return m->report(ictx);
  // Mode 1001 ends up here: it can be reset, but its state is not kept.
  if (m->report_bits == 0)
    return 0;
  return (ictx->writer.s->mode & m->report_bits) ? 1 : 2;
}

static void input_csi_dispatch_ed(struct input_ctx *ictx) {
  struct screen_write_ctx *sctx = &ictx->writer;
  struct screen *s = sctx->s;
  unsigned int bg = (unsigned int)ictx->cur.cell.bg;
  switch (input_get(ictx, 0, 0, 0)) {
  case -1:
    break;
  case 0:
    screen_write_clearendofscreen(sctx, bg);
    // From the top left corner this erases the whole screen, so it counts as a full clear for the
    // history option as well.
    if (s->cx == 0 && s->cy == 0)
      input_check_clear_scrollback(ictx);
    break;
  case 1:
    screen_write_clearstartofscreen(sctx, bg);
    break;
  case 2:
    screen_write_clearscreen(sctx, bg);
    input_check_clear_scrollback(ictx);
    break;
  case 3:
    // History is cleared only if the second parameter is absent or 0; other values do nothing.
    switch (input_get(ictx, 1, 0, 0)) {
    case -1:
      break;
    case 0:
      screen_write_clearhistory(sctx);
      break;
    }
    break;
  default:
    input_csi_unknown(ictx, "input_csi_dispatch");
    break;
  }
}

static void input_csi_dispatch_rep(struct input_ctx *ictx) {
  struct screen_write_ctx *sctx = &ictx->writer;
  struct screen *s = sctx->s;
  int n = input_get(ictx, 0, 1, 1);
  // Without a character printed just before, there is nothing to repeat.
  if (n == -1 || !(ictx->flags & IFLAG_LAST_VALID))
    return;
  // Columns left on the line, 0 when the cursor stands past the last one. At column 78 of 80 a
  // count of 10 is cut to 2, which also keeps huge counts from running long.
  unsigned int room = screen_size_x(s) > s->cx ? screen_size_x(s) - s->cx : 0;
  if ((unsigned int)n > room)
    n = (int)room;
  input_set_charset_attr(ictx);
  // The character goes into the current cell, so repeats take the rendition in force now, not the
  // one it was first printed with.
  utf8_copy(&ictx->cur.cell.data, &ictx->last_char);
  for (int i = 0; i < n; i++)
    screen_write_collect_add(sctx, &ictx->cur.cell);
}

static void input_csi_dispatch_modset(struct input_ctx *ictx) {
  struct screen_write_ctx *sctx = &ictx->writer;
  if (!input_first_is_number(ictx) || ictx->params[0].num != 4)
    return;
  int v = ictx->param_count > 1 && ictx->params[1].kind == PARAM_NUMBER ? ictx->params[1].num : 0;
  long long option = global_options != nullptr
                         ? screen_services.option_number(global_options, "extended-keys")
                         : 0;
  // With the option at 0 the program's request changes nothing.
  if (option == 0)
    return;
  // Both bits are cleared first, so that at most one of the two forms is on.
  screen_write_mode_clear(sctx, MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2);
  if (v == 2)
    screen_write_mode_set(sctx, MODE_KEYS_EXTENDED_2);
  else if (v == 1 || option == 2)
    screen_write_mode_set(sctx, MODE_KEYS_EXTENDED);
}

int input_csi_dispatch(struct input_ctx *ictx) {
  const char *text = reinterpret_cast<const char *>(ictx->param_text);
  // The readable limit is the end of the context's whole buffer, not of the text, which lets
  // input_split use its eight-byte reads on short parameters.
  return input_csi_dispatch_text(ictx, text, ictx->param_text_len, text + sizeof ictx->param_text);
}

int input_csi_dispatch_text(struct input_ctx *ictx, const char *text, size_t len,
                            const char *readable) {
  if (ictx->flags & IFLAG_DISCARD)
    return 0;
  if (log_get_level() != 0)
    log_debug("%s: '%c' \"%s\" \"%.*s\"", "input_csi_dispatch", ictx->ch,
              (const char *)ictx->intermediates, (int)len, text);

  // Malformed parameters end the sequence without an error to the caller, and no command is run.
  if (input_split(ictx, text, len, readable) != 0)
    return 0;
  return input_csi_dispatch_params(ictx);
}

// Cursor motion and the saved cursor: true when the sequence is one of them.
static bool input_csi_dispatch_cursor(struct input_ctx *ictx, enum input_csi_type type) {
  struct screen_write_ctx *sctx = &ictx->writer;
  struct screen *s = ictx->writer.s;
  int n, m;
  switch (type) {
  case INPUT_CSI_CBT: {
    unsigned int cx = s->cx;
    // With a wrap pending the cursor is past the last column; it is brought back before stops are
    // counted.
    if (cx > screen_size_x(s) - 1)
      cx = screen_size_x(s) - 1;
    n = input_get(ictx, 0, 1, 1);
    if (n == -1)
      break;
    // Each round moves at least one column and then on to a stop, with column 0 serving as the
    // last. With stops at 8 and 16, a count of 2 from column 20 goes to 16 and then 8.
    while (cx > 0 && n-- > 0) {
      do
        cx--;
      while (cx > 0 && !screen_is_tab(s, cx));
    }
    s->cx = cx;
    break;
  }
  case INPUT_CSI_CUB:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_cursorleft(sctx, (unsigned int)n);
    break;
  case INPUT_CSI_CUD:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_cursordown(sctx, (unsigned int)n);
    break;
  case INPUT_CSI_CUF:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_cursorright(sctx, (unsigned int)n);
    break;
  case INPUT_CSI_CUP:
    n = input_get(ictx, 0, 1, 1);
    m = input_get(ictx, 1, 1, 1);
    // A colon-form value in either place drops the move altogether.
    if (n != -1 && m != -1)
      screen_write_cursormove(sctx, m - 1, n - 1, 1);
    break;
  case INPUT_CSI_CUU:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_cursorup(sctx, (unsigned int)n);
    break;
  case INPUT_CSI_CNL:
    if ((n = input_get(ictx, 0, 1, 1)) != -1) {
      screen_write_carriagereturn(sctx);
      screen_write_cursordown(sctx, (unsigned int)n);
    }
    break;
  case INPUT_CSI_CPL:
    if ((n = input_get(ictx, 0, 1, 1)) != -1) {
      screen_write_carriagereturn(sctx);
      screen_write_cursorup(sctx, (unsigned int)n);
    }
    break;
  case INPUT_CSI_HPA:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_cursormove(sctx, n - 1, -1, 1);
    break;
  case INPUT_CSI_VPA:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_cursormove(sctx, -1, n - 1, 1);
    break;
  // Shares its slot with ESC 7 and ESC 8, so a cursor saved by one form can be restored by the
  // other.
  case INPUT_CSI_RCP:
    input_restore_cursor(ictx);
    break;
  case INPUT_CSI_SCP:
    input_save_cursor(ictx);
    break;
  default:
    // Nothing has been changed at this point, so the next group can take the sequence.
    return false;
  }
  return true;
}

// Edits of the screen: inserted, deleted and erased characters and lines, scrolls, the scroll
// region, the repeat and the tab stops: true when the sequence is one of them.
static bool input_csi_dispatch_edit(struct input_ctx *ictx, enum input_csi_type type) {
  struct screen_write_ctx *sctx = &ictx->writer;
  struct screen *s = ictx->writer.s;
  // Read once for all the edits below: cells they blank take the current background, not the
  // default one.
  unsigned int bg = (unsigned int)ictx->cur.cell.bg;
  int n, m;
  switch (type) {
  case INPUT_CSI_ECH:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_clearcharacter(sctx, (unsigned int)n, bg);
    break;
  case INPUT_CSI_DCH:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_deletecharacter(sctx, (unsigned int)n, bg);
    break;
  case INPUT_CSI_DL:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_deleteline(sctx, (unsigned int)n, bg);
    break;
  case INPUT_CSI_ICH:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_insertcharacter(sctx, (unsigned int)n, bg);
    break;
  case INPUT_CSI_IL:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_insertline(sctx, (unsigned int)n, bg);
    break;
  case INPUT_CSI_SU:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_scrollup(sctx, (unsigned int)n, bg);
    break;
  case INPUT_CSI_SD:
    if ((n = input_get(ictx, 0, 1, 1)) != -1)
      screen_write_scrolldown(sctx, (unsigned int)n, bg);
    break;
  case INPUT_CSI_DECSTBM:
    n = input_get(ictx, 0, 1, 1);
    // The bottom defaults to the screen's height, so a bare CSI r on 24 rows passes rows 0 to 23,
    // the full screen.
    m = input_get(ictx, 1, 1, (int)screen_size_y(s));
    if (n != -1 && m != -1)
      screen_write_scrollregion(sctx, (unsigned int)n - 1, (unsigned int)m - 1);
    break;
  case INPUT_CSI_ED:
    input_csi_dispatch_ed(ictx);
    break;
  case INPUT_CSI_EL:
    switch (input_get(ictx, 0, 0, 0)) {
    case -1:
      break;
    case 0:
      screen_write_clearendofline(sctx, bg);
      break;
    case 1:
      screen_write_clearstartofline(sctx, bg);
      break;
    case 2:
      screen_write_clearline(sctx, bg);
      break;
    default:
      input_csi_unknown(ictx, "input_csi_dispatch");
      break;
    }
    break;
  case INPUT_CSI_REP:
    input_csi_dispatch_rep(ictx);
    break;
  case INPUT_CSI_TBC:
    switch (input_get(ictx, 0, 0, 0)) {
    case -1:
      break;
    case 0:
      // A cursor waiting to wrap stands on no column, so there is no stop to clear.
      if (s->cx < screen_size_x(s))
        screen_clear_tab(s, s->cx);
      break;
    case 3:
      // Stops are kept as one bit per column, so the size is rounded up to whole bytes: 80 columns
      // take 10, 81 take 11.
      memset(s->tabs, 0, (screen_size_x(s) + 7) / 8);
      break;
    default:
      input_csi_unknown(ictx, "input_csi_dispatch");
      break;
    }
    break;
  default:
    return false;
  }
  return true;
}

// The rendition, the modes, the cursor's style and the window operations: true when the sequence
// is one of them.
static bool input_csi_dispatch_modes(struct input_ctx *ictx, enum input_csi_type type) {
  struct screen_write_ctx *sctx = &ictx->writer;
  struct screen *s = ictx->writer.s;
  int n;
  switch (type) {
  case INPUT_CSI_SGR:
    input_csi_dispatch_sgr_list(ictx);
    break;
  case INPUT_CSI_MODSET:
    input_csi_dispatch_modset(ictx);
    break;
  case INPUT_CSI_MODOFF:
    if (input_first_is_number(ictx) && ictx->params[0].num == 4) {
      screen_write_mode_clear(sctx, MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2);
      // The option at 2 forces extended keys, so switching them off falls back to the basic form
      // instead of none.
      if (global_options != nullptr &&
          screen_services.option_number(global_options, "extended-keys") == 2)
        screen_write_mode_set(sctx, MODE_KEYS_EXTENDED);
    }
    break;
  case INPUT_CSI_RM:
    input_csi_dispatch_rm(ictx);
    break;
  case INPUT_CSI_SM:
    input_csi_dispatch_sm(ictx);
    break;
  case INPUT_CSI_RM_PRIVATE:
    input_csi_dispatch_private_modes(ictx, false);
    break;
  case INPUT_CSI_SM_PRIVATE:
    input_csi_dispatch_private_modes(ictx, true);
    break;
  // Claimed but left without effect or reply, so that it is not taken for another command.
  case INPUT_CSI_SM_GRAPHICS:
    break;
  case INPUT_CSI_DECSCUSR:
    n = input_get(ictx, 0, 0, 0);
    if (n == -1)
      break;
    screen_set_cursor_style((unsigned int)n, &s->cursor_style, &s->mode);
    // Style 0 hands the cursor back to the user's settings, so blinking no longer counts as chosen
    // by the program.
    if (n == 0)
      s->mode &= ~MODE_CURSOR_BLINKING_SET;
    break;
  case INPUT_CSI_WINOPS:
    input_csi_dispatch_winops(ictx);
    break;
  default:
    return false;
  }
  return true;
}

// Replies to the program's queries: attributes, status, mode reports and the version: true when
// the sequence is one of them.
static bool input_csi_dispatch_reports(struct input_ctx *ictx, enum input_csi_type type) {
  struct screen *s = ictx->writer.s;
  int n;
  switch (type) {
  case INPUT_CSI_DA:
    // Only a request with no parameter or 0 is answered; a string is ignored silently and other
    // numbers are logged.
    switch (input_get(ictx, 0, 0, 0)) {
    case -1:
      break;
    case 0:
      input_reply_format(ictx, 1, "\033[?1;2c");
      break;
    default:
      input_csi_unknown(ictx, "input_csi_dispatch");
      break;
    }
    break;
  case INPUT_CSI_DA_TWO:
    switch (input_get(ictx, 0, 0, 0)) {
    case -1:
      break;
    case 0:
      input_reply_format(ictx, 1, "\033[>84;0;0c");
      break;
    default:
      input_csi_unknown(ictx, "input_csi_dispatch");
      break;
    }
    break;
  case INPUT_CSI_DSR:
    if (!input_first_is_number(ictx)) {
      input_csi_unknown(ictx, "input_csi_dispatch");
      break;
    }
    switch (ictx->params[0].num) {
    case 5:
      input_reply_format(ictx, 1, "\033[0n");
      break;
    case 6:
      // Row first, and counted from 1, while the screen counts from 0.
      input_reply_format(ictx, 1, "\033[%u;%uR", s->cy + 1, s->cx + 1);
      break;
    default:
      input_csi_unknown(ictx, "input_csi_dispatch");
      break;
    }
    break;
  case INPUT_CSI_DSR_PRIVATE:
    if (input_first_is_number(ictx) && ictx->params[0].num == 996)
      input_report_current_theme(ictx);
    break;
  case INPUT_CSI_QUERY_PRIVATE:
    if (input_first_is_number(ictx) && ictx->params[0].num > 0) {
      n = ictx->params[0].num;
      // Every positive number gets a reply; one with no row in the table is answered with state 0,
      // so the program is not left waiting.
      input_reply_format(ictx, 1, "\033[?%d;%d$y", n, input_private_mode_state(ictx, n));
    }
    break;
  case INPUT_CSI_QUERY_ANSI:
    if (input_first_is_number(ictx) && ictx->params[0].num > 0) {
      n = ictx->params[0].num;
      // Insert mode is the only ANSI mode whose state is reported; the others get 0.
      if (n == 4)
        input_reply_format(ictx, 1, "\033[%d;%d$y", n, (s->mode & MODE_INSERT) ? 1 : 2);
      else
        input_reply_format(ictx, 1, "\033[%d;%d$y", n, 0);
    }
    break;
  case INPUT_CSI_XDA:
    // A colon-form parameter gives -1 here and so gets no answer, as does any number but 0.
    if (input_get(ictx, 0, 0, 0) == 0)
      input_reply_format(ictx, 1, "\033P>|vesk %s\033\\", VESK_VERSION);
    break;
  default:
    return false;
  }
  return true;
}

// Works on the slots as they stand and does not look at IFLAG_DISCARD, so both must be settled by
// the caller, as input_csi_dispatch_text does.
int input_csi_dispatch_params(struct input_ctx *ictx) {
  const struct input_table_entry *entry = input_csi_find(ictx->ch, ictx->intermediates);
  if (entry == nullptr) {
    input_csi_unknown(ictx, "input_csi_dispatch");
    return 0;
  }
  // Each type is in one group; the rendition and the cursor's motion, the most frequent, are
  // told first.
  const auto type = (enum input_csi_type)entry->type;
  // The chain stops at the first group that returns true, so a new type must be handled in exactly
  // one of them.
  if (!input_csi_dispatch_modes(ictx, type) && !input_csi_dispatch_cursor(ictx, type) &&
      !input_csi_dispatch_edit(ictx, type))
    input_csi_dispatch_reports(ictx, type);

  // An unknown command has already returned, so it leaves the last character repeatable.
  ictx->flags &= ~IFLAG_LAST_VALID;
  return 0;
}
