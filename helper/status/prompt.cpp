// The prompt record, its life cycle and its keys in emacs and vi modes. Histories, completion,
// drawing and clicks are in prompt_history.cpp and prompt_draw.cpp.
#include "helper/status/prompt.h"

#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/screen/input_keys.h"
#include "helper/session/paste.h"
#include "helper/screen/screen.h"
#include "helper/session/session.h"
#include "helper/format/style.h"

// Completion and the hint text (prompt_history.cpp); prompt_complete returns 1 when it changed
// the input.
int prompt_complete(struct prompt *p);
void prompt_clear_completion(struct prompt *p);

// Indexed by type number, so the order must follow the PROMPT_TYPE values and there must be
// PROMPT_NTYPES entries: both lookups below read it up to that bound.
static const char *const prompt_type_names[] = {"command", "search"};

unsigned int prompt_type(const char *name) {
  for (unsigned int i = 0; i < PROMPT_NTYPES; i++) {
    if (strcmp(name, prompt_type_names[i]) == 0)
      return i;
  }
  return PROMPT_TYPE_INVALID;
}

const char *prompt_type_string(unsigned int type) {
  if (type == PROMPT_TYPE_INVALID)
    return "invalid";
  if (type >= PROMPT_NTYPES)
    return "unknown";
  return prompt_type_names[type];
}

// Gives -1 when the option is unset or empty, and folds a foreground of 8 into the same -1, so
// that callers have a single value to test for.
static int prompt_cursor_colour(struct options *oo, const char *name) {
  struct grid_cell gc;
  const char *value = options_get_string(oo, name);
  if (value == nullptr || *value == '\0')
    return -1;
  style_apply(&gc, oo, name, nullptr);
  return gc.fg == 8 ? -1 : gc.fg;
}

// Fills the options from the session, or from the global session options when s is null. The
// strings are stored here as the pointers the options returned; prompt_create duplicates them, so
// the prompt itself does not depend on them afterwards.
void prompt_set_options(struct prompt_options *po, struct session *s) {
  struct options *oo = s != nullptr ? s->options : global_s_options;
  style_apply(&po->message_cell, oo, "message-style", nullptr);
  style_apply(&po->command_cell, oo, "message-command-style", nullptr);
  po->message_style = options_get_string(oo, "message-style");
  po->command_style = options_get_string(oo, "message-command-style");
  static const char *const cursors[2] = {"prompt-cursor-style", "prompt-command-cursor-style"};
  static const char *const colours[2] = {"prompt-cursor-colour", "prompt-command-cursor-colour"};
  for (int i = 0; i < 2; i++) {
    // Both start afresh on each pass, so that nothing set for the first cursor carries over to the
    // second.
    enum screen_cursor_style cs = SCREEN_CURSOR_DEFAULT;
    int mode = 0;
    screen_set_cursor_style((unsigned int)options_get_number(oo, cursors[i]), &cs, &mode);
    po->cursor_style[i] = cs;
    po->cursor_mode[i] = mode;
    po->cursor_colour[i] = prompt_cursor_colour(oo, colours[i]);
  }
  po->message_format = options_get_string(oo, "message-format");
  po->keys = (int)options_get_number(oo, "status-keys");
  po->word_separators = options_get_string(oo, "word-separators");
}

// Builds the tree from the prompt's own session, window link and pane while that state is still
// valid, and with no target otherwise, so formats still expand after the target has gone. The
// caller frees the tree.
static struct format_tree *prompt_format(struct prompt *p) {
  if (cmd_find_valid_state(&p->fs))
    return format_create_defaults(nullptr, nullptr, p->fs.s, p->fs.wl, p->fs.wp);
  return format_create_defaults(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Takes ud, ended by an entry of size 0, as the whole input.
static void prompt_take_input(struct prompt *p, struct utf8_data *ud) {
  // Ownership of ud passes to the prompt, so the caller must neither free it nor pass the current
  // input array. The cursor is not touched here and may lie past the new end until the caller sets
  // it.
  free(p->input);
  p->input = ud;
  p->input_size = utf8_strlen(ud);
  // The space counts the ending entry too, as it does in prompt_splice.
  p->input_space = p->input_size + 1;
  p->input_width = utf8_strwidth(ud, -1);
}

// Replaces the remove characters at position at with the n characters of ud. The array grows
// by doubling, so that typing a long answer moves each character a bounded number of times.
void prompt_splice(struct prompt *p, size_t at, size_t remove, const struct utf8_data *ud,
                   size_t n) {
  // The range must lie within the input, and ud must not point into the input, since growing may
  // move the array. The cursor is left to the callers. The total width is adjusted first, while
  // the removed characters can still be read.
  size_t size = p->input_size;
  for (size_t i = at; i < at + remove; i++)
    p->input_width -= p->input[i].width;
  for (size_t i = 0; i < n; i++)
    p->input_width += ud[i].width;
  size_t newsize = size - remove + n;
  // One entry more than the length is needed for the ending entry. An empty input has space 1, so
  // the first typed character needs 2, which doubling gives; a long paste may need more than
  // double and then gets the exact size.
  if (newsize + 1 > p->input_space) {
    size_t space = p->input_space * 2;
    if (space < newsize + 1)
      space = newsize + 1;
    p->input = static_cast<struct utf8_data *>(xreallocarray(p->input, space, sizeof *p->input));
    p->input_space = space;
  }
  // The one extra entry carries the ending entry along. Replacing 1 character at position 1 of
  // "abc" with 2 others moves 3 + 1 - 1 - 1 = 2 entries, the "c" and the end, from index 2 to 3.
  memmove(p->input + at + n, p->input + at + remove,
          (size + 1 - at - remove) * sizeof *p->input);
  // Deletions pass a null ud, which memcpy does not permit even for zero bytes.
  if (n != 0)
    memcpy(p->input + at, ud, n * sizeof *ud);
  p->input_size = newsize;
}

static void prompt_set_input(struct prompt *p, const char *input) {
  char *text;
  if (p->flags & PROMPT_NOFORMAT) {
    text = xstrdup(input);
  } else {
    struct format_tree *ft = prompt_format(p);
    text = format_expand_time(ft, input);
    format_free(ft);
  }
  // An incremental prompt starts out empty and keeps the given text as last_input, which C-r or
  // C-s brings back while the field is empty. Ownership of text moves there, so only the other
  // branch frees it.
  if (p->flags & PROMPT_INCREMENTAL) {
    free(p->last_input);
    p->last_input = text;
    // One zeroed entry is an empty input, since an entry of size 0 marks the end.
    prompt_take_input(p, static_cast<struct utf8_data *>(xcalloc(1, sizeof *p->input)));
  } else {
    prompt_take_input(p, utf8_fromcstr(text));
    free(text);
  }
  p->cursor = p->input_size;
}

struct prompt *prompt_create(struct prompt_options *po) {
  // The zeroed record matters: prompt_set_input frees the old input and last_input, which must be
  // null the first time.
  auto *p = static_cast<struct prompt *>(xcalloc(1, sizeof(struct prompt)));
  if (po->fs != nullptr)
    cmd_find_copy_state(&p->fs, po->fs);
  else
    cmd_find_clear_state(&p->fs, 0);
  p->message = xstrdup(po->message != nullptr ? po->message : "");
  p->type = po->type;
  p->flags = po->flags;
  // Has to come after the target state and the flags are set, because expanding the text reads the
  // first and the choice of where it goes reads the second.
  prompt_set_input(p, po->input != nullptr ? po->input : "");
  p->inputcb = po->inputcb;
  p->freecb = po->freecb;
  p->data = po->data;
  p->message_format = xstrdup(po->message_format != nullptr ? po->message_format : "");
  p->keys = po->keys;
  p->word_separators = xstrdup(po->word_separators != nullptr ? po->word_separators : "");
  p->message_cell = po->message_cell;
  p->command_cell = po->command_cell;
  p->message_style = xstrdup(po->message_style != nullptr ? po->message_style : "");
  p->command_style = xstrdup(po->command_style != nullptr ? po->command_style : "");
  for (int i = 0; i < 2; i++) {
    p->cursor_style[i] = po->cursor_style[i];
    p->cursor_colour[i] = po->cursor_colour[i];
    p->cursor_mode[i] = po->cursor_mode[i];
  }
  return p;
}

void prompt_free(struct prompt *p) {
  if (p == nullptr)
    return;
  // The callback's data is released through freecb, which is skipped when data is null, so a
  // caller cannot count on it being called in that case.
  if (p->freecb != nullptr && p->data != nullptr)
    p->freecb(p->data);
  prompt_clear_completion(p);
  free(p->message);
  free(p->input);
  free(p->last_input);
  free(p->message_format);
  free(p->word_separators);
  free(p->message_style);
  free(p->command_style);
  free(p->saved);
  free(p);
}

void prompt_update(struct prompt *p, const char *message, const char *input) {
  free(p->message);
  p->message = xstrdup(message);
  // The incremental flag is lifted for this one call so that the new input lands in the field
  // itself instead of in last_input, and is then put back.
  int flags = p->flags;
  p->flags &= ~PROMPT_INCREMENTAL;
  prompt_set_input(p, input != nullptr ? input : "");
  p->flags = flags;
  // Browsing of each history starts over from its initial position, since the text being edited is
  // new.
  for (unsigned int i = 0; i < PROMPT_NTYPES; i++)
    p->hindex[i] = 0;
  p->done = 0;
  prompt_clear_completion(p);
}

// The caller frees the returned string.
char *prompt_input_string(struct prompt *p) { return utf8_tocstr(p->input); }

// Reports text with a done kind; a return of 1 marks the prompt done.
static int prompt_report(struct prompt *p, const char *text, int done) {
  // Without a callback nothing can ask for the prompt to stay open, so the answer is close. The
  // done mark is left alone here; prompt_final sets it for this case.
  if (p->inputcb == nullptr)
    return 1;
  int close = p->inputcb(p->data, text, done);
  if (close == 1)
    p->done = 1;
  return close;
}

// Sends an incremental prompt's text with one character in front saying why: '=' for an edit or
// word move, '-' for C-r and '+' for C-s. Typing "foo" ends with a report of "=foo". The result is
// dropped, but a callback returning 1 has still marked the prompt done.
static void prompt_report_prefixed(struct prompt *p, char prefix) {
  char *s = utf8_tocstr(p->input);
  char *text;
  xasprintf(&text, "%c%s", prefix, s);
  prompt_report(p, text, PROMPT_DONE_CHANGE);
  free(text);
  free(s);
}

void prompt_incremental_start(struct prompt *p) {
  if (p->flags & PROMPT_INCREMENTAL)
    prompt_report_prefixed(p, '=');
}

// Needed beside the result of prompt_key: when the callback closes the prompt from a '=', '-' or
// '+' report, the key still returns PROMPT_KEY_CONSUMED and the close shows only here.
int prompt_closed(struct prompt *p) { return p->done; }

// Ends the prompt with its answer, or with a null text when it was cancelled. A callback returning
// something other than 1 keeps the prompt open, and the key then counts as consumed.
static int prompt_final(struct prompt *p, const char *text) {
  int close = prompt_report(p, text, PROMPT_DONE_FINAL);
  if (close == 1 || p->inputcb == nullptr) {
    p->done = 1;
    return PROMPT_KEY_FINISHED;
  }
  return PROMPT_KEY_CONSUMED;
}

static int prompt_final_input(struct prompt *p) {
  char *s = utf8_tocstr(p->input);
  int rv = prompt_final(p, s);
  free(s);
  return rv;
}

static size_t prompt_len(struct prompt *p) { return p->input_size; }

static void prompt_insert(struct prompt *p, const struct utf8_data *ud, size_t n) {
  prompt_splice(p, p->cursor, 0, ud, n);
  p->cursor += n;
}

// Leaves the cursor alone, so a caller deleting text before the cursor has to move it as well.
static void prompt_delete(struct prompt *p, size_t at, size_t n) {
  prompt_splice(p, at, n, nullptr, 0);
}

static void prompt_set_text(struct prompt *p, const char *text) {
  prompt_take_input(p, utf8_fromcstr(text));
  p->cursor = prompt_len(p);
}

static int prompt_is_space(const struct utf8_data *ud) {
  return ud->size == 1 && ud->width == 1 && ud->data[0] == ' ';
}

// Only one-byte, one-cell characters can be separators, so a multibyte character falls in the
// other class. The zero byte is ruled out because strchr would find it at the end of any list.
static int prompt_in_list(const char *separators, const struct utf8_data *ud) {
  if (ud->size != 1 || ud->width != 1)
    return 0;
  return strchr(separators, ud->data[0]) != nullptr && ud->data[0] != '\0';
}

// A word is a run of separators or a run of other characters; spaces split runs.
static int prompt_class(struct prompt *p, size_t i, const char *separators) {
  // Classes are 0 for a space, 1 for a separator and 2 for the rest. The word moves below compare
  // these numbers to find where a run ends.
  if (prompt_is_space(&p->input[i]))
    return 0;
  return prompt_in_list(separators, &p->input[i]) ? 1 : 2;
}

// Stops one past the word, as emacs does: in "foo bar" the cursor goes from 0 to 3, then over the
// space to 7.
static void prompt_next_word_end(struct prompt *p, const char *sep) {
  size_t size = prompt_len(p);
  while (p->cursor < size && prompt_class(p, p->cursor, sep) == 0)
    p->cursor++;
  if (p->cursor >= size)
    return;
  int cls = prompt_class(p, p->cursor, sep);
  while (p->cursor < size && prompt_class(p, p->cursor, sep) == cls)
    p->cursor++;
}

// Leaves the current run, then skips spaces: in "foo bar" the cursor goes from 0 to 4. From a
// space it just skips to the next run.
static void prompt_next_word_start(struct prompt *p, const char *sep) {
  size_t size = prompt_len(p);
  if (p->cursor >= size)
    return;
  int cls = prompt_class(p, p->cursor, sep);
  if (cls != 0) {
    while (p->cursor < size && prompt_class(p, p->cursor, sep) == cls)
      p->cursor++;
  }
  while (p->cursor < size && prompt_class(p, p->cursor, sep) == 0)
    p->cursor++;
}

static void prompt_word_end(struct prompt *p, const char *sep) {
  size_t size = prompt_len(p);
  if (size == 0)
    return;
  if (p->cursor + 1 >= size) {
    p->cursor = p->cursor + 1 == size ? size : size - 1;
    return;
  }
  // Steps off the current character first, so that repeating the key at the end of one word
  // reaches the next. Unlike prompt_next_word_end this stops on the last character: in "foo bar"
  // from 0 to 2, then to 6.
  p->cursor++;
  while (p->cursor < size && prompt_class(p, p->cursor, sep) == 0)
    p->cursor++;
  if (p->cursor >= size) {
    p->cursor = size - 1;
    return;
  }
  int cls = prompt_class(p, p->cursor, sep);
  while (p->cursor + 1 < size && prompt_class(p, p->cursor + 1, sep) == cls)
    p->cursor++;
}

// Tests the character before the cursor, so it works from the very end of the input: in "foo bar"
// from 7 to 4, then to 0.
static void prompt_previous_word_start(struct prompt *p, const char *sep) {
  while (p->cursor > 0 && prompt_class(p, p->cursor - 1, sep) == 0)
    p->cursor--;
  if (p->cursor == 0)
    return;
  int cls = prompt_class(p, p->cursor - 1, sep);
  while (p->cursor > 0 && prompt_class(p, p->cursor - 1, sep) == cls)
    p->cursor--;
}

// C-y: the cut buffer, or the newest paste buffer up to its first control character.
static int prompt_paste(struct prompt *p) {
  // A C-w that cut nothing leaves an array holding just the ending entry, and the paste buffer is
  // used as if there were no cut.
  if (p->saved != nullptr && p->saved[0].size != 0) {
    size_t n = utf8_strlen(p->saved);
    prompt_insert(p, p->saved, n);
    return 1;
  }
  struct paste_buffer *pb = paste_get_top(nullptr);
  if (pb == nullptr)
    return 0;
  size_t bufsize;
  const char *buf = paste_buffer_data(pb, &bufsize);
  // Sized by what is taken, not by the buffer: a large buffer is usually cut at its first line.
  size_t n = 0, space = 0;
  struct utf8_data *ud = nullptr;
  for (size_t i = 0; i < bufsize;) {
    if (n == space) {
      space = space == 0 ? 64 : space * 2;
      ud = static_cast<struct utf8_data *>(xreallocarray(ud, space, sizeof *ud));
    }
    unsigned char ch = (unsigned char)buf[i];
    // The entry at n is scratch until n is raised. A sequence that breaks off or is malformed
    // leaves n and i unchanged, and its first byte, being above 126, then ends the loop below;
    // whatever was decoded before it is still inserted.
    enum utf8_result more = utf8_open(&ud[n], ch);
    if (more == UTF8_RESULT_MORE) {
      size_t j = i + 1;
      while (j < bufsize && more == UTF8_RESULT_MORE)
        more = utf8_append(&ud[n], (unsigned char)buf[j++]);
      if (more == UTF8_RESULT_DONE) {
        n++;
        i = j;
        continue;
      }
    }
    if (ch < 32 || ch > 126)
      break;
    utf8_set(&ud[n++], ch);
    i++;
  }
  if (n != 0)
    prompt_insert(p, ud, n);
  free(ud);
  // Tells prompt_key whether the input changed, so that an empty paste sends no report.
  return n != 0;
}

// Inserts one character (control characters drawn as two cells); SINGLE prompts answer with it.
static int prompt_insert_key(struct prompt *p, key_code key) {
  struct utf8_data ud;
  if (key < 32 || key == 127) {
    utf8_set(&ud, (unsigned char)key);
    // Set after utf8_set so that it stands; prompt_splice adds it to the input width, which must
    // match the two cells drawn.
    ud.width = 2;
  } else if ((key & KEYC_MASK_TYPE) == 0 && key < 128) {
    utf8_set(&ud, (unsigned char)key);
  } else if ((key & KEYC_MASK_TYPE) == 0 && (key & ~KEYC_MASK_KEY) == 0) {
    utf8_to_data((utf8_char)key, &ud);
    // A key that yields no usable character is swallowed without changing the input.
    if (ud.size == 0 || ud.width == 0xff)
      return PROMPT_KEY_CONSUMED;
  } else {
    return PROMPT_KEY_CONSUMED;
  }
  prompt_insert(p, &ud, 1);
  if (p->flags & PROMPT_SINGLE) {
    // Input was already there before this key, so the text is not a single-character answer. The
    // prompt closes without calling the callback.
    if (prompt_len(p) != 1) {
      p->done = 1;
      return PROMPT_KEY_FINISHED;
    }
    return prompt_final_input(p);
  }
  if (p->flags & PROMPT_INCREMENTAL)
    prompt_report_prefixed(p, '=');
  return PROMPT_KEY_CONSUMED;
}

// The vi translation: 0 to go on with *key, 1 to stop with result 1.
static int prompt_translate_vi(struct prompt *p, key_code *key, int *redraw) {
  key_code k = *key;
  // While text is being entered only Escape is special; it enters command mode and steps the
  // cursor back as vi does. Other keys go on unchanged to the emacs bindings.
  if (!(p->flags & PROMPT_COMMANDMODE)) {
    switch (k) {
    case '\033':
    case KEYC_CTRL | '[':
      p->flags |= PROMPT_COMMANDMODE;
      if (p->cursor > 0)
        p->cursor--;
      *redraw = 1;
      return 1;
    default:
      return 0;
    }
  }
  const char *sep = p->word_separators;
  // Most commands become the emacs key with the same effect and are carried out by the switch in
  // prompt_key: 'x' turns into KEYC_DC and deletes under the cursor. Word moves have no exact
  // counterpart there and are done here.
  switch (k) {
  case '\r': case KEYC_CTRL | 'm': case KEYC_CTRL | 'j': case KEYC_CTRL | 'c':
  case KEYC_CTRL | 'h':
    return 0;
  case KEYC_BSPACE: case 'h': case KEYC_LEFT: *key = KEYC_LEFT; return 0;
  case 'l': case KEYC_RIGHT: *key = KEYC_RIGHT; return 0;
  case 'k': case KEYC_UP: *key = KEYC_UP; return 0;
  case 'j': case KEYC_DOWN: *key = KEYC_DOWN; return 0;
  case KEYC_DC: case 'x': *key = KEYC_DC; return 0;
  case 'X': *key = KEYC_BSPACE; return 0;
  case '0': case '^': *key = KEYC_HOME; return 0;
  case '$': *key = KEYC_END; return 0;
  case 'D': *key = KEYC_CTRL | 'k'; return 0;
  case 'd': *key = KEYC_CTRL | 'u'; return 0;
  case 'p': *key = KEYC_CTRL | 'y'; return 0;
  case 'q': *key = KEYC_CTRL | 'c'; return 0;
  case 'w': case 'W': case 'e': case 'E': case 'b': case 'B': {
    const char *s = (k == 'W' || k == 'E' || k == 'B') ? "" : sep;
    if (k == 'w' || k == 'W')
      prompt_next_word_start(p, s);
    else if (k == 'e' || k == 'E')
      prompt_word_end(p, s);
    else
      prompt_previous_word_start(p, s);
    *redraw = 1;
    // Word moves are reported like edits although the text is the same, matching the Ctrl-arrow
    // and Meta cases in prompt_key.
    if (p->flags & PROMPT_INCREMENTAL)
      prompt_report_prefixed(p, '=');
    return 1;
  }
  case 'i': case 'a': case 'A': case 'I': case 's': case 'S': case 'C':
    // The redraw is asked for here because 'a' becomes Right, which in an incremental prompt can
    // be reported as navigation and return before prompt_key sets it.
    p->flags &= ~PROMPT_COMMANDMODE;
    *redraw = 1;
    switch (k) {
    case 'i': return 1;
    case 'a': *key = KEYC_RIGHT; return 0;
    case 'A': *key = KEYC_END; return 0;
    case 'I': *key = KEYC_HOME; return 0;
    case 's': *key = KEYC_DC; return 0;
    case 'S': *key = KEYC_CTRL | 'u'; return 0;
    default: *key = KEYC_CTRL | 'k'; return 0;
    }
  // Keys with no command are dropped, so that stray letters are not typed into the input.
  default:
    return 1;
  }
}

// In an incremental prompt these keys go to the callback instead of editing. C-p and C-n are not
// among them, so they still browse the history; PROMPT_EDITARROWS keeps Left and Right for the
// cursor.
static int prompt_is_navigation(struct prompt *p, key_code key) {
  if (key == KEYC_NPAGE || key == KEYC_PPAGE || key == KEYC_UP || key == KEYC_DOWN)
    return 1;
  if ((key == KEYC_LEFT || key == KEYC_RIGHT) && !(p->flags & PROMPT_EDITARROWS))
    return 1;
  return 0;
}

int prompt_key(struct prompt *p, key_code key, int *redraw) {
  *redraw = 0;
  // Cleared for every key, so that prompt_closed speaks of the latest one.
  p->done = 0;
  prompt_clear_completion(p);

  // Tested before flags are stripped or keys translated, so that the name reported is that of the
  // key as it arrived. The prompt ends whatever the callback returns.
  if (p->flags & PROMPT_KEY) {
    const char *name = key_string_lookup_key(key, 0);
    prompt_report(p, name, PROMPT_DONE_FINAL);
    p->done = 1;
    return PROMPT_KEY_FINISHED;
  }

  key &= ~KEYC_MASK_FLAGS;
  // Relies on the sixteen keypad codes being consecutive and in the order of the string: offset 3
  // gives '7' and offset 13 gives Enter. Keypad keys with a modifier are left as they are.
  if ((key & KEYC_MASK_MODIFIERS) == 0 && key >= KEYC_KP_SLASH && key <= KEYC_KP_SLASH + 15) {
    static const char keypad[] = "/*-789+456123\r0.";
    key = (key_code)(unsigned char)keypad[key - KEYC_KP_SLASH];
  }

  if (p->flags & PROMPT_NUMERIC) {
    if (key >= '0' && key <= '9') {
      *redraw = 1;
      return prompt_insert_key(p, key);
    }
    // A key other than a digit ends the number and is handed back as unused, so the caller can act
    // on it: after 1, 2 and 'j' the callback gets "12" and 'j' remains to be handled.
    char *s = utf8_tocstr(p->input);
    prompt_report(p, s, PROMPT_DONE_FINAL);
    free(s);
    p->done = 1;
    return PROMPT_KEY_UNUSED;
  }

  if (p->flags & (PROMPT_SINGLE | PROMPT_QUOTENEXT)) {
    key_code ch;
    // Turns the key into the character it stands for: Ctrl with 'a' gives 97 & 31 = 1. In a
    // single-character prompt this makes even Escape and Enter answers.
    if (key == KEYC_BSPACE)
      ch = 127;
    else if ((key & KEYC_MASK_KEY) < 128 && (key & KEYC_MASK_TYPE) == 0)
      ch = (key & KEYC_CTRL) ? ((key & KEYC_MASK_KEY) & 31) : (key & KEYC_MASK_KEY);
    else if ((key & KEYC_MASK_TYPE) == 0 && (key & KEYC_MASK_MODIFIERS) == 0)
      ch = key;
    else
      return PROMPT_KEY_CONSUMED;
    // Cleared only once the key has produced a character, so a function key pressed after C-v
    // leaves the quoting pending.
    p->flags &= ~PROMPT_QUOTENEXT;
    *redraw = 1;
    return prompt_insert_key(p, ch);
  }

  // Comes after the quoting above, so that a quoted character is taken literally and not as a vi
  // command.
  if (p->keys == 1 && prompt_translate_vi(p, &key, redraw))
    return PROMPT_KEY_CONSUMED;

  if ((p->flags & PROMPT_INCREMENTAL) && prompt_is_navigation(p, key)) {
    char *s = utf8_tocstr(p->input);
    // Navigation sends the text without a prefix; the done kind tells the callback what happened.
    int close = prompt_report(p, s, PROMPT_DONE_NAVIGATE);
    free(s);
    return close == 1 ? PROMPT_KEY_FINISHED : PROMPT_KEY_NAVIGATE;
  }

  // The length before the edit; the cases below use it for their bounds and must not rely on it
  // after changing the input.
  size_t size = prompt_len(p);
  int changed = 0;
  *redraw = 1;
  switch (key) {
  case '\t': case KEYC_CTRL | 'i':
    changed = prompt_complete(p);
    break;
  case '\r': case '\n': case KEYC_CTRL | 'm': case KEYC_CTRL | 'j': {
    char *s = utf8_tocstr(p->input);
    // An empty answer is not kept in the history, but it is still reported.
    if (*s != '\0')
      prompt_add_history(s, p->type);
    int rv = prompt_final(p, s);
    free(s);
    return rv;
  }
  case '\033': case KEYC_CTRL | '[': case KEYC_CTRL | 'c': case KEYC_CTRL | 'g':
    return prompt_final(p, nullptr);
  case KEYC_BSPACE: case KEYC_CTRL | 'h':
    if ((p->flags & PROMPT_BSPACE_EXIT) && size == 0)
      return prompt_final(p, nullptr);
    if (p->cursor > 0) {
      prompt_delete(p, p->cursor - 1, 1);
      p->cursor--;
      changed = 1;
    }
    break;
  case KEYC_DC: case KEYC_CTRL | 'd':
    if (p->cursor < size) {
      prompt_delete(p, p->cursor, 1);
      changed = 1;
    }
    break;
  case KEYC_HOME: case KEYC_CTRL | 'a': p->cursor = 0; break;
  case KEYC_END: case KEYC_CTRL | 'e': p->cursor = size; break;
  case KEYC_LEFT: case KEYC_CTRL | 'b':
    if (p->cursor > 0)
      p->cursor--;
    break;
  case KEYC_RIGHT: case KEYC_CTRL | 'f':
    if (p->cursor < size)
      p->cursor++;
    break;
  case KEYC_LEFT | KEYC_CTRL: case KEYC_META | 'b':
    prompt_previous_word_start(p, p->word_separators);
    changed = 1;
    break;
  case KEYC_RIGHT | KEYC_CTRL: case KEYC_META | 'f':
    prompt_next_word_end(p, p->word_separators);
    changed = 1;
    break;
  case KEYC_UP: case KEYC_CTRL | 'p':
  case KEYC_DOWN: case KEYC_CTRL | 'n': {
    // A type outside the named ones has no history, so no index is taken for it and Up leaves the
    // input alone.
    int up = key == KEYC_UP || key == (KEYC_CTRL | 'p');
    unsigned int t = p->type < PROMPT_NTYPES ? p->type : 0;
    unsigned int *idx = p->type < PROMPT_NTYPES ? &p->hindex[t] : nullptr;
    const char *entry;
    if (idx == nullptr)
      entry = up ? nullptr : "";
    else
      entry = up ? prompt_up_history(idx, p->type) : prompt_down_history(idx, p->type);
    if (entry != nullptr) {
      prompt_set_text(p, entry);
      changed = 1;
    }
    break;
  }
  case KEYC_CTRL | 'k':
    if (p->cursor < size) {
      prompt_delete(p, p->cursor, size - p->cursor);
      changed = 1;
    }
    break;
  case KEYC_CTRL | 'u':
    // Clears the whole line, not just the part before the cursor, and unlike C-w does not fill the
    // cut buffer.
    prompt_delete(p, 0, size);
    p->cursor = 0;
    changed = 1;
    break;
  case KEYC_CTRL | 't':
    // Swaps the two characters before the cursor after first stepping right unless at the end:
    // "abc" with the cursor at 1 becomes "bac" with it at 2. Swapping keeps the length and total
    // width, so no splice is needed.
    if (p->cursor >= 2 || (p->cursor >= 1 && p->cursor < size)) {
      if (p->cursor < size)
        p->cursor++;
      if (p->cursor >= 2) {
        struct utf8_data tmp = p->input[p->cursor - 2];
        p->input[p->cursor - 2] = p->input[p->cursor - 1];
        p->input[p->cursor - 1] = tmp;
        changed = 1;
      }
    }
    break;
  case KEYC_CTRL | 'v':
    p->flags |= PROMPT_QUOTENEXT;
    break;
  case KEYC_CTRL | 'w': {
    // With "foo bar" and the cursor at 7, the move back gives 4, so 3 characters are saved and
    // "foo " stays. The copy must precede the delete, which overwrites them; the extra zeroed
    // entry ends it for prompt_paste.
    size_t end = p->cursor;
    prompt_previous_word_start(p, p->word_separators);
    size_t n = end - p->cursor;
    free(p->saved);
    p->saved = static_cast<struct utf8_data *>(xcalloc(n + 1, sizeof *p->saved));
    memcpy(p->saved, p->input + p->cursor, n * sizeof *p->saved);
    prompt_delete(p, p->cursor, n);
    changed = 1;
    break;
  }
  case KEYC_CTRL | 'y':
    changed = prompt_paste(p);
    break;
  case KEYC_CTRL | 'r': case KEYC_CTRL | 's':
    if (!(p->flags & PROMPT_INCREMENTAL))
      break;
    // On an empty field the first press recalls the last text, reported as an edit below. With
    // text present, the press asks the callback to search in its direction and changes nothing.
    if (size == 0) {
      prompt_set_text(p, p->last_input != nullptr ? p->last_input : "");
      changed = 1;
    } else {
      prompt_report_prefixed(p, key == (KEYC_CTRL | 'r') ? '-' : '+');
    }
    break;
  default:
    if ((key & KEYC_MASK_TYPE) == 0 && (key & KEYC_MASK_MODIFIERS) == 0 && key >= 32 &&
        key != 127)
      return prompt_insert_key(p, key);
    *redraw = 0;
    return PROMPT_KEY_CONSUMED;
  }
  // The common report for the editing cases. Plain characters have returned by now, having sent
  // theirs from prompt_insert_key, so no edit is reported twice.
  if (changed && (p->flags & PROMPT_INCREMENTAL))
    prompt_report_prefixed(p, '=');
  return PROMPT_KEY_CONSUMED;
}
