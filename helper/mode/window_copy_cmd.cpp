// Copy and view mode commands: the table of the words send-keys -X runs, the read-only rule, the
// clearing of search marks, the repeat count and what happens after each command.
#include <algorithm>
#include <climits>
#include <strings.h>
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/window_copy.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/input_keys.h"
#include "helper/status/status.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

// What a handler asks window_copy_command to do once it returns. NOTHING draws nothing, MOVED
// redraws one row starting at row 0, REDRAW draws the whole screen and CANCEL leaves the mode.
// MOVED is raised to REDRAW when search marks were present and the command is not a "search-" one,
// so a handler need not think about marks when it picks its action.
enum window_copy_cmd_action {
  WINDOW_COPY_CMD_NOTHING,
  WINDOW_COPY_CMD_MOVED,
  WINDOW_COPY_CMD_REDRAW,
  WINDOW_COPY_CMD_CANCEL,
};

// Says whether the search marks survive a command. EMACS_ONLY is not a final answer:
// window_copy_command turns it into NEVER when mode-keys is 1 (vi), so plain motions keep the
// highlights there and drop them under emacs keys.
enum window_copy_cmd_clear {
  WINDOW_COPY_CMD_CLEAR_ALWAYS,
  WINDOW_COPY_CMD_CLEAR_NEVER,
  WINDOW_COPY_CMD_CLEAR_EMACS_ONLY,
};

// The context of one command, built on the stack of window_copy_command and gone when the handler
// returns. The client, session and mouse event may each be null, so a handler that depends on one
// of them has to test it first.
struct copy_command_state {
  struct window_mode_entry *wme;
  struct args *args;    // as given, the command word first
  // Handlers read index 0 of this as the first argument after the command word. It is freed right
  // after the handler returns, so a string that must live longer, such as the search text, has to
  // be duplicated.
  struct args *wargs;   // parsed with the command's rules
  struct mouse_event *m;
  struct client *c;
  struct session *s;
  struct winlink *wl;
};

// Marks a row that a read-only client may run. A row without it is refused with a status message
// before its arguments are even parsed.
#define WINDOW_COPY_CMD_FLAG_READONLY 0x1

typedef enum window_copy_cmd_action (*window_copy_cmd_fn)(struct copy_command_state *);

// One row of the command table. The args rules give the accepted flag letters and then the
// smallest and largest number of arguments; flags and clear are used by the dispatcher alone, so
// the handler does not see them.
struct window_copy_cmd_entry {
  const char *command;
  struct args_parse args;
  unsigned int flags;
  enum window_copy_cmd_clear clear;
  window_copy_cmd_fn f;
};

// Gives null for an argument that was not supplied, which callers use to tell a missing argument
// from an empty one. The string is still owned by wargs and must not be freed here or by the
// caller.
static const char *window_copy_arg(struct copy_command_state *cs, unsigned int idx) {
  return idx < args_count(cs->wargs) ? args_string(cs->wargs, idx) : nullptr;
}

// Word motions follow the session's own setting when there is a session and the global session
// options otherwise, so they also work for a command run without one.
static const char *window_copy_word_separators(struct copy_command_state *cs) {
  struct options *oo = cs->s != nullptr ? cs->s->options : global_s_options;
  return options_get_string(oo, "word-separators");
}

// Expands a copy command's prefix or command as a format when a session is known.
static char *window_copy_expand(struct copy_command_state *cs, const char *arg) {
  // Without a session there is nothing to expand against, so the text is passed on literally. It
  // is still duplicated, so the caller can free the result in either case; a null argument stays
  // null.
  if (arg == nullptr || cs->s == nullptr)
    return arg != nullptr ? xstrdup(arg) : nullptr;
  // The pane comes from the mode entry and not from the window link, so pane values in the format
  // describe the pane whose mode runs the command.
  return format_single(nullptr, arg, cs->c, cs->s, cs->wl, cs->wme->wp);
}

// Expands a copy-pipe or pipe command for the shell: values substituted into it are quoted for
// where they land, so pane text, titles or paths can never become shell code. The selection
// itself only ever reaches the command's standard input.
static char *window_copy_expand_command(struct copy_command_state *cs, const char *arg) {
  // An empty command skips expansion as well and comes back as an empty copy, not as null, so a
  // given but empty argument stays distinct from one left out.
  if (arg == nullptr || cs->s == nullptr || *arg == '\0')
    return arg != nullptr ? xstrdup(arg) : nullptr;
  // The tree is needed for this single expansion only and is released before returning; the
  // expanded string is separate and belongs to the caller.
  struct format_tree *ft = format_create_defaults(nullptr, cs->c, cs->s, cs->wl, cs->wme->wp);
  char *expanded = format_expand_shell(ft, arg, 0);
  format_free(ft);
  return expanded;
}

// Repeats a step prefix times, stopping early once a step changes nothing (so that a count of
// 4294967295 ends in bounded time).
#define WINDOW_COPY_REPEAT(cs, step)                                                          \
  do {                                                                                        \
    struct window_copy_data *d_ = window_copy_entry_data((cs)->wme);                          \
    for (unsigned int np_ = (cs)->wme->prefix; np_ != 0; np_--) {                             \
      unsigned int ox_ = d_->cursor_x, oy_ = d_->cursor_y, os_ = d_->scroll_offset;           \
      step;                                                                                   \
      if ((cs)->wme->wp->modes.empty() || (cs)->wme->wp->modes.front() != (cs)->wme)           \
        break;                                                                                \
      if (d_->cursor_x == ox_ && d_->cursor_y == oy_ && d_->scroll_offset == os_)             \
        break;                                                                                \
    }                                                                                         \
  } while (0)

// Cursor motion.

static enum window_copy_cmd_action cmd_cursor_up(struct copy_command_state *cs) {
  // The repeat macro compares the cursor column, cursor row and scroll offset around each step and
  // ends when all three are unchanged. With a prefix of 5 and room for two moves, steps one and
  // two move, step three changes nothing and the last two never run. It also tests that this entry
  // is still the pane's front mode before reading the data again, because a step may have ended
  // the mode.
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_up(cs->wme, 0));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_cursor_down(struct copy_command_state *cs) {
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_down(cs->wme, 0));
  return WINDOW_COPY_CMD_MOVED;
}
// Written as its own loop because the repeat macro can only stop, while this command must tell
// being stopped at the bottom from being stopped elsewhere.
static enum window_copy_cmd_action cmd_cursor_down_and_cancel(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  for (unsigned int np = cs->wme->prefix; np != 0; np--) {
    unsigned int cy = data->cursor_y, os = data->scroll_offset;
    window_copy_cursor_down(cs->wme, 0);
    // A step that leaves the cursor row as it was with the scroll offset at 0 counts as the
    // bottom. That includes a step which scrolls the last line in: going from offset 1 to 0 with
    // the row unchanged leaves the mode at once, without a further key press.
    if (cy == data->cursor_y && data->scroll_offset == 0)
      return WINDOW_COPY_CMD_CANCEL;
    // Nothing moved although the view is not at the bottom, so more steps would not help; without
    // this a huge count would go on spinning.
    if (cy == data->cursor_y && os == data->scroll_offset)
      break;
  }
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_cursor_left(struct copy_command_state *cs) {
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_left(cs->wme));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_cursor_right(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  // The second argument is true only while a selection exists and is a rectangle. The macro pastes
  // the expression into its loop, so it is worked out afresh for every step.
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_right(cs->wme, data->screen.sel != nullptr &&
                                                               data->rectangle));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_cursor_centre_vertical(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  // Uses half the pane height, so 24 rows give row 12. The middle-line command instead halves the
  // height less one and lands on row 11, so the two are not interchangeable.
  window_copy_update_cursor(cs->wme, data->cursor_x, cs->wme->wp->sy / 2);
  // The selection is brought up to date after the cursor is placed, because it has to take in the
  // new position; the other order would leave it a move behind.
  window_copy_update_selection(cs->wme, 1, 0);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_cursor_centre_horizontal(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  // Half the pane width, so column 40 in an 80 column pane, with the row kept as it is.
  window_copy_update_cursor(cs->wme, cs->wme->wp->sx / 2, data->cursor_y);
  window_copy_update_selection(cs->wme, 1, 0);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_start_of_line(struct copy_command_state *cs) {
  window_copy_cursor_start_of_line(cs->wme);
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_end_of_line(struct copy_command_state *cs) {
  window_copy_cursor_end_of_line(cs->wme);
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_back_to_indentation(struct copy_command_state *cs) {
  window_copy_cursor_back_to_indentation(cs->wme);
  return WINDOW_COPY_CMD_MOVED;
}
// Shared by the top, middle and bottom line commands. The row counts from the top of the view and
// not from the start of the history, and the cursor always goes to column 0 of it.
static enum window_copy_cmd_action window_copy_row_cmd(struct copy_command_state *cs,
                                                       unsigned int row) {
  window_copy_update_cursor(cs->wme, 0, row);
  window_copy_update_selection(cs->wme, 1, 0);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_top_line(struct copy_command_state *cs) {
  return window_copy_row_cmd(cs, 0);
}
static enum window_copy_cmd_action cmd_middle_line(struct copy_command_state *cs) {
  // Rows run from 0 to height minus 1, so the middle is taken from the last row number: 24 rows
  // give 23 / 2 = 11 and 25 rows give 24 / 2 = 12.
  return window_copy_row_cmd(cs,
                             (screen_size_y(&window_copy_entry_data(cs->wme)->screen) - 1) / 2);
}
static enum window_copy_cmd_action cmd_bottom_line(struct copy_command_state *cs) {
  return window_copy_row_cmd(cs, screen_size_y(&window_copy_entry_data(cs->wme)->screen) - 1);
}
static enum window_copy_cmd_action cmd_history_top(struct copy_command_state *cs) {
  window_copy_history_top(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_history_bottom(struct copy_command_state *cs) {
  window_copy_history_bottom(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_goto_line(struct copy_command_state *cs) {
  // The table demands exactly one argument for this command, so the argument is not null here. If
  // the row were loosened to make it optional, this call would need a check.
  window_copy_goto_line(cs->wme, window_copy_arg(cs, 0));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_next_word(struct copy_command_state *cs) {
  // The separators are looked up once, ahead of the loop, so every repeat of the step uses the
  // same set.
  const char *ws = window_copy_word_separators(cs);
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_next_word(cs->wme, ws));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_next_word_end(struct copy_command_state *cs) {
  const char *ws = window_copy_word_separators(cs);
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_next_word_end(cs->wme, ws, 0));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_previous_word(struct copy_command_state *cs) {
  const char *ws = window_copy_word_separators(cs);
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_previous_word(cs->wme, ws, 1));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_next_space(struct copy_command_state *cs) {
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_next_word(cs->wme, ""));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_next_space_end(struct copy_command_state *cs) {
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_next_word_end(cs->wme, "", 0));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_previous_space(struct copy_command_state *cs) {
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_previous_word(cs->wme, "", 1));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_next_paragraph(struct copy_command_state *cs) {
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_next_paragraph(cs->wme));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_previous_paragraph(struct copy_command_state *cs) {
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_previous_paragraph(cs->wme));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_next_matching_bracket(struct copy_command_state *cs) {
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_next_bracket(cs->wme));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_previous_matching_bracket(struct copy_command_state *cs) {
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_previous_bracket(cs->wme));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_next_prompt(struct copy_command_state *cs) {
  // Makes a single call whatever the prefix is, unlike the motions around it that repeat. The -o
  // flag is passed through as the output argument, and the 1 or 0 before it picks next or
  // previous.
  window_copy_cursor_prompt(cs->wme, 1, args_has(cs->wargs, 'o'));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_previous_prompt(struct copy_command_state *cs) {
  window_copy_cursor_prompt(cs->wme, 0, args_has(cs->wargs, 'o'));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_jump_to_mark(struct copy_command_state *cs) {
  window_copy_jump_to_mark(cs->wme);
  return WINDOW_COPY_CMD_MOVED;
}

// Scrolling and paging.

static int window_copy_drag_running(struct copy_command_state *cs) {
  // A drag is recognised by the update callback set on the client's terminal. A command without a
  // client counts as having no drag, which sends the scroll commands down their fixed-selection
  // path.
  return cs->c != nullptr && cs->c->tty.mouse_drag_update != nullptr;
}

static enum window_copy_cmd_action cmd_scroll_up(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  // The scroll offset counts lines up from the bottom: 0 shows the newest lines and the history
  // size shows the oldest. Being equal to the history size therefore means there is nothing
  // further up to show.
  if (data->scroll_offset == window_copy_hsize(data))
    return WINDOW_COPY_CMD_NOTHING;
  // With a selection and no drag in progress, the view is scrolled directly and not through cursor
  // steps. The two fields reset here are ones that stop-selection resets too. While a drag runs,
  // the cursor path below is used instead.
  if (data->screen.sel != nullptr && !window_copy_drag_running(cs)) {
    data->cursor_drag = CURSORDRAG_NONE;
    data->line_select = LINE_SEL_NONE;
    // Scrolling towards older lines moves the text down, hence the opposite name. The count is
    // clamped to what is left: with 100 lines of history, an offset of 95 and a prefix of 10, it
    // scrolls 5.
    window_copy_scroll_down(cs->wme, std::min(cs->wme->prefix,
                                              window_copy_hsize(data) - data->scroll_offset));
    return WINDOW_COPY_CMD_NOTHING;
  }
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_up(cs->wme, 1));
  return WINDOW_COPY_CMD_MOVED;
}

// Common body of the two scroll-down commands. With check set, being at the bottom already is
// handled before anything moves; with it clear, the command goes on to the movement below and
// decides about leaving afterwards.
static enum window_copy_cmd_action window_copy_scroll_down_cmd(struct copy_command_state *cs,
                                                               int scroll_exit, int check) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  if (check && data->scroll_offset == 0) {
    // Leaving at the bottom needs both the exit setting and no selection, so scrolling too far
    // does not throw away text that is still selected.
    if (scroll_exit && data->screen.sel == nullptr)
      return WINDOW_COPY_CMD_CANCEL;
    return WINDOW_COPY_CMD_NOTHING;
  }
  if (data->screen.sel != nullptr && !window_copy_drag_running(cs)) {
    data->cursor_drag = CURSORDRAG_NONE;
    data->line_select = LINE_SEL_NONE;
    // Towards newer lines the offset itself is the room left, so it is the clamp: an offset of 3
    // with a prefix of 10 scrolls 3 and ends at 0.
    window_copy_scroll_up(cs->wme, std::min(cs->wme->prefix, data->scroll_offset));
    if (!check && data->scroll_offset == 0 && scroll_exit && data->screen.sel == nullptr)
      return WINDOW_COPY_CMD_CANCEL;
    return WINDOW_COPY_CMD_NOTHING;
  }
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_down(cs->wme, 1));
  // Tested after the steps, so reaching the bottom is enough to leave. If the offset is 2 and two
  // steps scroll one line each, it becomes 0 and the mode ends in the same command. A selection
  // keeps it open.
  if (scroll_exit && data->scroll_offset == 0 && data->screen.sel == nullptr)
    return WINDOW_COPY_CMD_CANCEL;
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_scroll_down(struct copy_command_state *cs) {
  return window_copy_scroll_down_cmd(cs, window_copy_entry_data(cs->wme)->scroll_exit, 1);
}
static enum window_copy_cmd_action cmd_scroll_down_and_cancel(struct copy_command_state *cs) {
  return window_copy_scroll_down_cmd(cs, 1, 0);
}
// The paging commands differ only in half and scroll_exit. The plain ones pass the mode's own
// scroll_exit setting, while the "-and-cancel" ones pass 1 whatever that setting is.
static enum window_copy_cmd_action window_copy_page_down_cmd(struct copy_command_state *cs,
                                                             int half, int scroll_exit) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  for (unsigned int np = cs->wme->prefix; np != 0; np--) {
    unsigned int os = data->scroll_offset, cy = data->cursor_y;
    // A nonzero result is the request to leave the mode. It has to be passed on at once, dropping
    // the remaining count, since the mode itself is only left later by window_copy_command.
    if (window_copy_pagedown1(cs->wme, half, scroll_exit))
      return WINDOW_COPY_CMD_CANCEL;
    // A page that changes neither the offset nor the cursor row means the end was reached, so a
    // very large count stops here.
    if (os == data->scroll_offset && cy == data->cursor_y)
      break;
  }
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action window_copy_page_up_cmd(struct copy_command_state *cs,
                                                           int half) {
  WINDOW_COPY_REPEAT(cs, window_copy_pageup1(cs->wme, half));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_page_up(struct copy_command_state *cs) {
  return window_copy_page_up_cmd(cs, 0);
}
static enum window_copy_cmd_action cmd_page_down(struct copy_command_state *cs) {
  return window_copy_page_down_cmd(cs, 0, window_copy_entry_data(cs->wme)->scroll_exit);
}
static enum window_copy_cmd_action cmd_page_down_and_cancel(struct copy_command_state *cs) {
  return window_copy_page_down_cmd(cs, 0, 1);
}
static enum window_copy_cmd_action cmd_halfpage_up(struct copy_command_state *cs) {
  return window_copy_page_up_cmd(cs, 1);
}
static enum window_copy_cmd_action cmd_halfpage_down(struct copy_command_state *cs) {
  return window_copy_page_down_cmd(cs, 1, window_copy_entry_data(cs->wme)->scroll_exit);
}
static enum window_copy_cmd_action cmd_halfpage_down_and_cancel(struct copy_command_state *cs) {
  return window_copy_page_down_cmd(cs, 1, 1);
}
static enum window_copy_cmd_action cmd_scroll_top(struct copy_command_state *cs) {
  window_copy_scroll_keep_row(cs->wme, 0);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_scroll_middle(struct copy_command_state *cs) {
  // Like the other two commands of this group it passes a row counted from the top of the view:
  // for 24 rows, the top is 0, the middle 11 and the bottom 23.
  window_copy_scroll_keep_row(cs->wme,
                              (screen_size_y(&window_copy_entry_data(cs->wme)->screen) - 1) / 2);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_scroll_bottom(struct copy_command_state *cs) {
  window_copy_scroll_keep_row(cs->wme,
                              screen_size_y(&window_copy_entry_data(cs->wme)->screen) - 1);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_recentre_top_bottom(struct copy_command_state *cs) {
  window_copy_recentre(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_scroll_to_mouse(struct copy_command_state *cs) {
  // The slider position is kept in the client's terminal and the pointer position in the mouse
  // event, so without both of them there is nothing to scroll to.
  if (cs->c == nullptr || cs->m == nullptr)
    return WINDOW_COPY_CMD_NOTHING;
  struct window_pane *wp = cs->wme->wp;
  window_copy_scroll(wp, cs->c->tty.mouse_slider_mpos, cs->m->y, cs->m->oy,
                     args_has(cs->wargs, 'e'));
  // Leaving the mode at the bottom already happened; nothing of the entry may be touched then.
  if (wp->modes.empty() || wp->modes.front() != cs->wme)
    return WINDOW_COPY_CMD_NOTHING;
  return WINDOW_COPY_CMD_MOVED;
}

// Selection.

static enum window_copy_cmd_action cmd_begin_selection(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  // From a mouse binding the selection is left to the drag code and the rest is skipped. From a
  // key it starts at the cursor instead, after the unit and line state of an earlier word or line
  // selection have been dropped.
  if (cs->m != nullptr) {
    window_copy_start_drag(cs->c, cs->m);
    return WINDOW_COPY_CMD_MOVED;
  }
  data->line_select = LINE_SEL_NONE;
  data->select_unit = SEL_CHAR;
  window_copy_start_selection(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_extend_selection(struct copy_command_state *cs) {
  window_copy_extend_selection(cs->wme, cs->c, cs->m, args_has(cs->wargs, 'd'));
  return WINDOW_COPY_CMD_REDRAW;
}
// Resets the drag state and the unit but does not clear the selection, so what was selected stays.
// Use the clear-selection handler to remove it.
static enum window_copy_cmd_action cmd_stop_selection(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  data->cursor_drag = CURSORDRAG_NONE;
  data->line_select = LINE_SEL_NONE;
  data->select_unit = SEL_CHAR;
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_clear_selection(struct copy_command_state *cs) {
  window_copy_clear_selection(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_select_line(struct copy_command_state *cs) {
  window_copy_select_line(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_select_word(struct copy_command_state *cs) {
  window_copy_select_word(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_selection_mode(struct copy_command_state *cs) {
  const char *unit = window_copy_arg(cs, 0);
  // Case does not matter, so "WORD" and "w" both pass. A missing argument is let through as null
  // for window_copy_selection_mode to deal with, while an unknown word such as "paragraph" leaves
  // the current unit untouched.
  if (unit != nullptr && strcasecmp(unit, "char") != 0 && strcasecmp(unit, "c") != 0 &&
      strcasecmp(unit, "word") != 0 && strcasecmp(unit, "w") != 0 &&
      strcasecmp(unit, "line") != 0 && strcasecmp(unit, "l") != 0)
    return WINDOW_COPY_CMD_MOVED;
  window_copy_selection_mode(cs->wme, unit);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_other_end(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  data->select_unit = SEL_CHAR;
  // Swapping ends twice gives back the starting state, so only an odd count has an effect: a
  // prefix of 3 swaps once and a prefix of 4 not at all. This also keeps huge counts cheap.
  if (cs->wme->prefix % 2 == 1)
    window_copy_other_end(cs->wme);
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_rectangle_on(struct copy_command_state *cs) {
  // Line selection is dropped before the rectangle state changes, here and in the off and toggle
  // commands, so that the two kinds of selection are not in force together.
  window_copy_entry_data(cs->wme)->line_select = LINE_SEL_NONE;
  window_copy_rectangle_set(cs->wme, 1);
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_rectangle_off(struct copy_command_state *cs) {
  window_copy_entry_data(cs->wme)->line_select = LINE_SEL_NONE;
  window_copy_rectangle_set(cs->wme, 0);
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_rectangle_toggle(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  data->line_select = LINE_SEL_NONE;
  window_copy_rectangle_set(cs->wme, !data->rectangle);
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_set_mark(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  data->mark_x = data->cursor_x;
  // Stores the line number the cursor is on and not its row in the view. A row would point at
  // different text as soon as the view scrolled.
  data->mark_y = window_copy_cursor_line(data);
  data->show_mark = 1;
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_toggle_position(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  data->hide_position = !data->hide_position;
  return WINDOW_COPY_CMD_REDRAW;
}

// Copying.

static int window_copy_set_paste(struct copy_command_state *cs) {
  // The copy commands set the paste buffer and the clipboard unless told otherwise: -P turns off
  // the first and -C the second, each on its own. The flag's presence is therefore inverted into
  // an "on" value.
  return !args_has(cs->wargs, 'P');
}
static int window_copy_set_clip(struct copy_command_state *cs) {
  return !args_has(cs->wargs, 'C');
}

// Copies only when there is a session. Callers do not learn whether it did, so they clear the
// selection or leave the mode in either case.
static void window_copy_do_copy_selection(struct copy_command_state *cs) {
  if (cs->s == nullptr)
    return;
  // The only argument of the plain copy commands is the prefix, at index 0. It may be null when
  // none was given, and it is freed after the copy, which is harmless for null.
  char *prefix = window_copy_expand(cs, window_copy_arg(cs, 0));
  window_copy_copy_selection(cs->wme, prefix, window_copy_set_paste(cs), window_copy_set_clip(cs));
  free(prefix);
}
// Returns NOTHING and has a table row that never clears marks, so the selection, the highlights
// and the screen stay just as they were.
static enum window_copy_cmd_action cmd_copy_selection_no_clear(struct copy_command_state *cs) {
  window_copy_do_copy_selection(cs);
  return WINDOW_COPY_CMD_NOTHING;
}
static enum window_copy_cmd_action cmd_copy_selection(struct copy_command_state *cs) {
  window_copy_do_copy_selection(cs);
  // Has to follow the copy, because clearing first would leave nothing selected to copy.
  window_copy_clear_selection(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_copy_selection_and_cancel(struct copy_command_state *cs) {
  window_copy_do_copy_selection(cs);
  window_copy_clear_selection(cs->wme);
  return WINDOW_COPY_CMD_CANCEL;
}

// The indexes are parameters because the command comes first here and the prefix second, the other
// way round from the plain copies, where the prefix is argument 0.
static void window_copy_do_copy_pipe(struct copy_command_state *cs, unsigned int cmd_idx,
                                     unsigned int prefix_idx) {
  // The two strings are expanded differently on purpose: the command is headed for a shell and
  // gets quoted values, while the prefix is plain text and goes through the ordinary expansion.
  char *command = window_copy_expand_command(cs, window_copy_arg(cs, cmd_idx));
  char *prefix = window_copy_expand(cs, window_copy_arg(cs, prefix_idx));
  window_copy_copy_pipe(cs->wme, cs->s, prefix, command, window_copy_set_paste(cs),
                        window_copy_set_clip(cs));
  free(prefix);
  free(command);
}
static enum window_copy_cmd_action cmd_copy_pipe_no_clear(struct copy_command_state *cs) {
  window_copy_do_copy_pipe(cs, 0, 1);
  return WINDOW_COPY_CMD_NOTHING;
}
static enum window_copy_cmd_action cmd_copy_pipe(struct copy_command_state *cs) {
  window_copy_do_copy_pipe(cs, 0, 1);
  window_copy_clear_selection(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_copy_pipe_and_cancel(struct copy_command_state *cs) {
  window_copy_do_copy_pipe(cs, 0, 1);
  window_copy_clear_selection(cs->wme);
  return WINDOW_COPY_CMD_CANCEL;
}
// Runs the command on the selection without taking a prefix or any paste and clipboard flags,
// which is why its table rows accept one argument and no flags.
static void window_copy_do_pipe(struct copy_command_state *cs) {
  char *command = window_copy_expand_command(cs, window_copy_arg(cs, 0));
  window_copy_pipe(cs->wme, cs->s, command);
  free(command);
}
static enum window_copy_cmd_action cmd_pipe_no_clear(struct copy_command_state *cs) {
  window_copy_do_pipe(cs);
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_pipe(struct copy_command_state *cs) {
  window_copy_do_pipe(cs);
  window_copy_clear_selection(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_pipe_and_cancel(struct copy_command_state *cs) {
  window_copy_do_pipe(cs);
  window_copy_clear_selection(cs->wme);
  return WINDOW_COPY_CMD_CANCEL;
}

// The line copies: a selection from the cursor (or the line start) to the end of the line,
// prefix lines down, copied and then undone unless the command cancels.
static enum window_copy_cmd_action window_copy_line_copy(struct copy_command_state *cs,
                                                         int whole, int piped, int cancel) {
  struct window_mode_entry *wme = cs->wme;
  struct window_copy_data *data = window_copy_entry_data(wme);
  // The position before the temporary selection is made, needed to put the cursor and view back
  // when the mode stays open.
  unsigned int ocx = data->cursor_x, ocy = data->cursor_y, oso = data->scroll_offset;
  // For a whole line the unit goes back to characters before the cursor moves to the line start.
  // The end-of-line commands skip both and begin where the cursor is.
  if (whole) {
    data->select_unit = SEL_CHAR;
    window_copy_cursor_start_of_line(wme);
  }
  window_copy_start_selection(wme);
  // The current line counts as the first, so the loop runs one time less than the prefix: 1 stays
  // on this line, and 3 moves down twice to take in three lines.
  for (unsigned int np = wme->prefix; np > 1; np--) {
    unsigned int cy = data->cursor_y, os = data->scroll_offset;
    window_copy_cursor_down(wme, 0);
    // No movement means the last line was reached, so asking for more lines than exist copies
    // those there are.
    if (cy == data->cursor_y && os == data->scroll_offset)
      break;
  }
  // Comes after the moves down, so the selection runs to the end of the last line wanted and not
  // of the first.
  window_copy_cursor_end_of_line(wme);
  // Nothing is copied without a session, but the code below still runs, so the temporary selection
  // never outlives the command.
  if (cs->s != nullptr) {
    if (piped)
      window_copy_do_copy_pipe(cs, 0, 1);
    else
      window_copy_do_copy_selection(cs);
  }
  // The position is not put back here, since the mode is about to be left and its view with it.
  if (cancel)
    return WINDOW_COPY_CMD_CANCEL;
  window_copy_clear_selection(wme);
  // These fields are set directly, without the motion functions, so nothing is drawn and no
  // selection follows. The full redraw asked for on return is what brings the screen back in line.
  data->cursor_x = ocx;
  data->cursor_y = ocy;
  data->scroll_offset = oso;
  return WINDOW_COPY_CMD_REDRAW;
}
// The line copy commands from here on differ only in the three flags whole, piped and cancel, in
// that order. For example 1, 1, 0 takes the whole line, pipes it and stays in the mode.
static enum window_copy_cmd_action cmd_copy_end_of_line(struct copy_command_state *cs) {
  return window_copy_line_copy(cs, 0, 0, 0);
}
static enum window_copy_cmd_action cmd_copy_end_of_line_and_cancel(struct copy_command_state *cs) {
  return window_copy_line_copy(cs, 0, 0, 1);
}
static enum window_copy_cmd_action cmd_copy_pipe_end_of_line(struct copy_command_state *cs) {
  return window_copy_line_copy(cs, 0, 1, 0);
}
static enum window_copy_cmd_action cmd_copy_pipe_end_of_line_and_cancel(
    struct copy_command_state *cs) {
  return window_copy_line_copy(cs, 0, 1, 1);
}
static enum window_copy_cmd_action cmd_copy_line(struct copy_command_state *cs) {
  return window_copy_line_copy(cs, 1, 0, 0);
}
static enum window_copy_cmd_action cmd_copy_line_and_cancel(struct copy_command_state *cs) {
  return window_copy_line_copy(cs, 1, 0, 1);
}
static enum window_copy_cmd_action cmd_copy_pipe_line(struct copy_command_state *cs) {
  return window_copy_line_copy(cs, 1, 1, 0);
}
static enum window_copy_cmd_action cmd_copy_pipe_line_and_cancel(struct copy_command_state *cs) {
  return window_copy_line_copy(cs, 1, 1, 1);
}
static enum window_copy_cmd_action cmd_append_selection(struct copy_command_state *cs) {
  // Only the append depends on a session; the selection is cleared with or without one.
  if (cs->s != nullptr)
    window_copy_append_selection(cs->wme);
  window_copy_clear_selection(cs->wme);
  return WINDOW_COPY_CMD_REDRAW;
}
static enum window_copy_cmd_action cmd_append_selection_and_cancel(
    struct copy_command_state *cs) {
  if (cs->s != nullptr)
    window_copy_append_selection(cs->wme);
  window_copy_clear_selection(cs->wme);
  return WINDOW_COPY_CMD_CANCEL;
}

// Searching and jumping.

static void window_copy_set_search(struct copy_command_state *cs, const char *text, int type,
                                   int regex) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  // No text means the earlier search is kept as a whole: its text, its type and its regex setting
  // stay as they were.
  if (text == nullptr)
    return;
  // A search that timed out stays marked so while the same text is asked for again, and only a
  // different text gets a new try. The comparison has to come before the old text is freed.
  if (data->search_text == nullptr || strcmp(data->search_text, text) != 0)
    data->search_timed_out = 0;
  free(data->search_text);
  data->search_text = xstrdup(text);
  data->search_type = (enum window_copy_search_type)type;
  data->search_regex = regex;
}

static enum window_copy_cmd_action window_copy_search_cmd(struct copy_command_state *cs,
                                                          int forward, int regex) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  const char *text = window_copy_arg(cs, 0);
  char *expanded = nullptr;
  // The -F flag is looked up in the arguments as given, because the rules these commands are
  // parsed with accept no flags and wargs could not hold it.
  if (text != nullptr && args_has(cs->args, 'F')) {
    expanded = window_copy_expand(cs, text);
    text = expanded;
  }
  // The text is copied into the mode's data, which is why the expanded string can be freed before
  // the search itself runs.
  window_copy_set_search(cs, text, forward ? WINDOW_COPY_SEARCHDOWN : WINDOW_COPY_SEARCHUP,
                         regex);
  free(expanded);
  // Without an argument this is still null if nothing was ever searched for. Otherwise the earlier
  // text is searched again, in this command's direction but with the regex setting stored with
  // that text.
  if (data->search_text != nullptr) {
    for (unsigned int np = cs->wme->prefix; np != 0; np--) {
      // Each pass continues from where the one before left the cursor, so a prefix of 3 aims for
      // the third match. A failed search ends the count early.
      if (!window_copy_search(cs->wme, forward, data->search_regex))
        break;
    }
  }
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_search_forward(struct copy_command_state *cs) {
  return window_copy_search_cmd(cs, 1, 1);
}
static enum window_copy_cmd_action cmd_search_backward(struct copy_command_state *cs) {
  return window_copy_search_cmd(cs, 0, 1);
}
static enum window_copy_cmd_action cmd_search_forward_text(struct copy_command_state *cs) {
  return window_copy_search_cmd(cs, 1, 0);
}
static enum window_copy_cmd_action cmd_search_backward_text(struct copy_command_state *cs) {
  return window_copy_search_cmd(cs, 0, 0);
}
static enum window_copy_cmd_action window_copy_search_again_cmd(struct copy_command_state *cs,
                                                                int reverse) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  if (data->search_text == nullptr || data->search_type == WINDOW_COPY_OFF)
    return WINDOW_COPY_CMD_MOVED;
  // The direction comes from the stored search type, and reversing flips only this local value.
  // After a backward search, search-again goes backward and search-reverse forward, and this
  // function leaves the stored type alone, so repeating either command keeps its direction.
  int forward = data->search_type == WINDOW_COPY_SEARCHDOWN;
  if (reverse)
    forward = !forward;
  for (unsigned int np = cs->wme->prefix; np != 0; np--) {
    if (!window_copy_search(cs->wme, forward, data->search_regex))
      break;
  }
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_search_again(struct copy_command_state *cs) {
  return window_copy_search_again_cmd(cs, 0);
}
static enum window_copy_cmd_action cmd_search_reverse(struct copy_command_state *cs) {
  return window_copy_search_again_cmd(cs, 1);
}

// Runs a search while its text is still being typed, one call per change. The argument holds a
// direction character followed by the text: "+foo" searches forward, "-foo" backward and "=foo" in
// the direction of the command itself.
static enum window_copy_cmd_action window_copy_incremental(struct copy_command_state *cs,
                                                           int forward_cmd) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  const char *arg = window_copy_arg(cs, 0);
  log_debug("%s: %s",
            forward_cmd ? "window_copy_cmd_search_forward_incremental"
                        : "window_copy_cmd_search_backward_incremental",
            arg != nullptr ? arg : "");
  if (arg == nullptr)
    return WINDOW_COPY_CMD_NOTHING;
  // Every call starts with a clean slate, so a text that took too long does not block the longer
  // and perhaps quicker one typed next.
  data->search_timed_out = 0;
  enum window_copy_cmd_action action = WINDOW_COPY_CMD_NOTHING;
  // A value of -1 means no starting point is recorded yet, so this is the first call of a new
  // incremental search and the present position is kept. window_copy_command sets both back to -1
  // when another command clears the marks.
  if (data->search_x == -1 || data->search_y == -1) {
    data->search_x = (int)data->cursor_x;
    data->search_y = (int)data->cursor_y;
    data->search_offset = (int)data->scroll_offset;
    action = WINDOW_COPY_CMD_MOVED;
  } else if (data->search_text != nullptr && *arg != '\0' &&
             strcmp(data->search_text, arg + 1) != 0) {
    data->cursor_y = (unsigned int)data->search_y;
    data->scroll_offset = (unsigned int)data->search_offset;
    data->cursor_x = window_copy_line_end(cs->wme, window_copy_cursor_line(data));
    action = WINDOW_COPY_CMD_REDRAW;
  }
  // Covers a wholly empty argument and one with just the direction character, such as "+" after
  // the last letter was deleted. There is nothing to look for, so the highlights go, but the
  // stored search text is left as it was.
  if (*arg == '\0' || arg[1] == '\0') {
    window_copy_clear_marks(cs->wme);
    return WINDOW_COPY_CMD_REDRAW;
  }
  int forward;
  // Any other first character is not a search: the function returns before the stored text is
  // replaced.
  switch (*arg) {
  case '+':
    forward = 1;
    break;
  case '-':
    forward = 0;
    break;
  case '=':
    forward = forward_cmd;
    break;
  default:
    return action;
  }
  free(data->search_text);
  // Kept without the direction character, so search-again can use it as it is. The next
  // incremental call also has to skip that character when it compares its argument with this.
  data->search_text = xstrdup(arg + 1);
  data->search_type = forward ? WINDOW_COPY_SEARCHDOWN : WINDOW_COPY_SEARCHUP;
  // Incremental text is taken literally. Storing 0 also makes a later search-again treat it as
  // plain text.
  data->search_regex = 0;
  // A failed search would otherwise leave the marks of the previous, shorter text on the screen,
  // so they are cleared and everything is redrawn.
  if (!window_copy_search(cs->wme, forward, 0)) {
    window_copy_clear_marks(cs->wme);
    return WINDOW_COPY_CMD_REDRAW;
  }
  return action;
}
static enum window_copy_cmd_action cmd_search_forward_incremental(struct copy_command_state *cs) {
  return window_copy_incremental(cs, 1);
}
static enum window_copy_cmd_action cmd_search_backward_incremental(
    struct copy_command_state *cs) {
  return window_copy_incremental(cs, 0);
}

static enum window_copy_cmd_action window_copy_jump_cmd(struct copy_command_state *cs,
                                                        enum window_copy_jump_type type) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  const char *arg = window_copy_arg(cs, 0);
  // An empty argument leaves the character and type of the last jump in place, so jump-again still
  // works afterwards.
  if (arg == nullptr || *arg == '\0')
    return WINDOW_COPY_CMD_MOVED;
  free(data->jump_char);
  // The conversion allocates an array for the whole string, but a jump looks for one character, so
  // only the first element is kept and the array is freed. An argument of "ab" jumps to "a".
  struct utf8_data *ud = utf8_fromcstr(arg);
  data->jump_char = static_cast<struct utf8_data *>(xmalloc(sizeof *data->jump_char));
  *data->jump_char = ud[0];
  free(ud);
  // The character and type are remembered for jump-again and jump-reverse, which take no argument
  // of their own.
  data->jump_type = type;
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_jump(cs->wme, type, 0));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_jump_forward(struct copy_command_state *cs) {
  return window_copy_jump_cmd(cs, WINDOW_COPY_JUMPFORWARD);
}
static enum window_copy_cmd_action cmd_jump_backward(struct copy_command_state *cs) {
  return window_copy_jump_cmd(cs, WINDOW_COPY_JUMPBACKWARD);
}
static enum window_copy_cmd_action cmd_jump_to_forward(struct copy_command_state *cs) {
  return window_copy_jump_cmd(cs, WINDOW_COPY_JUMPTOFORWARD);
}
static enum window_copy_cmd_action cmd_jump_to_backward(struct copy_command_state *cs) {
  return window_copy_jump_cmd(cs, WINDOW_COPY_JUMPTOBACKWARD);
}
static enum window_copy_cmd_action cmd_jump_again(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_jump(cs->wme, data->jump_type, 0));
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_jump_reverse(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  // The last argument asks for the opposite direction for this call only. The stored type does not
  // change here, so a following jump-again goes the original way.
  WINDOW_COPY_REPEAT(cs, window_copy_cursor_jump(cs->wme, data->jump_type, 1));
  return WINDOW_COPY_CMD_MOVED;
}

// Line numbers and refresh.

static enum window_copy_cmd_action cmd_line_numbers_on(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  int shown = data->gutter_shown;
  // If the copy-mode-line-numbers option is 0, following it would show nothing, so the numbers are
  // forced on with 2. Otherwise 1 is enough, and the mode goes on following the option's style.
  int state = options_get_number(cs->wme->wp->window->options, "copy-mode-line-numbers") == 0
                  ? 2
                  : 1;
  // View mode does not have its line number state changed by this command.
  if (data->view_mode)
    return WINDOW_COPY_CMD_NOTHING;
  // Skips the redraw when the state is already right and the gutter was on screen at the last
  // draw. The handler redraws by itself and returns NOTHING, so the dispatcher does not draw a
  // second time.
  if (state != data->line_numbers || !shown) {
    data->line_numbers = state;
    window_copy_redraw_screen(cs->wme);
  }
  return WINDOW_COPY_CMD_NOTHING;
}
static enum window_copy_cmd_action cmd_line_numbers_off(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  if (data->line_numbers != 0) {
    data->line_numbers = 0;
    window_copy_redraw_screen(cs->wme);
  }
  return WINDOW_COPY_CMD_NOTHING;
}
static enum window_copy_cmd_action cmd_line_numbers_toggle(struct copy_command_state *cs) {
  // Decides by whether the gutter shows now and not by the stored state, because a state of 1 can
  // mean shown or hidden depending on the option.
  if (!window_copy_gutter_shown(cs->wme))
    return cmd_line_numbers_on(cs);
  window_copy_entry_data(cs->wme)->line_numbers = 0;
  window_copy_redraw_screen(cs->wme);
  return WINDOW_COPY_CMD_NOTHING;
}
static enum window_copy_cmd_action cmd_refresh_on(struct copy_command_state *cs) {
  // Starts the refresh only when it is not running yet, so repeating the command does not start it
  // twice.
  if (window_copy_refresh_possible(cs->wme) && !window_copy_entry_data(cs->wme)->refresh_active)
    window_copy_refresh_start(cs->wme);
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_refresh_off(struct copy_command_state *cs) {
  window_copy_refresh_stop(cs->wme);
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_refresh_toggle(struct copy_command_state *cs) {
  if (window_copy_entry_data(cs->wme)->refresh_active)
    return cmd_refresh_off(cs);
  return cmd_refresh_on(cs);
}
static enum window_copy_cmd_action cmd_refresh_now(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  if (!window_copy_refresh_possible(cs->wme))
    return WINDOW_COPY_CMD_NOTHING;
  // True only with the view at offset 0 and the cursor on its last row, which is row 23 of 24. It
  // is worked out before the refresh, since the refresh replaces the content that this position
  // refers to.
  int at_bottom = data->scroll_offset == 0 &&
                  data->cursor_y == screen_size_y(&data->screen) - 1;
  window_copy_refresh_copy(cs->wme, at_bottom);
  // The pane's new output has just been taken into the copy, so it no longer counts as unseen.
  cs->wme->wp->flags &= ~PANE_UNSEENCHANGES;
  return WINDOW_COPY_CMD_REDRAW;
}

// Others.

static enum window_copy_cmd_action cmd_cancel(struct copy_command_state *) {
  return WINDOW_COPY_CMD_CANCEL;
}
static enum window_copy_cmd_action cmd_scroll_exit_on(struct copy_command_state *cs) {
  // The plain scroll-down, page-down and halfpage-down commands read this setting. Their
  // "-and-cancel" forms pass their own value and ignore it.
  window_copy_entry_data(cs->wme)->scroll_exit = 1;
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_scroll_exit_off(struct copy_command_state *cs) {
  window_copy_entry_data(cs->wme)->scroll_exit = 0;
  return WINDOW_COPY_CMD_MOVED;
}
static enum window_copy_cmd_action cmd_scroll_exit_toggle(struct copy_command_state *cs) {
  struct window_copy_data *data = window_copy_entry_data(cs->wme);
  data->scroll_exit = !data->scroll_exit;
  return WINDOW_COPY_CMD_MOVED;
}

// Short names that keep each table row on one line. R, A, N and E are undefined again after the
// table, so they cannot clash with anything further down.
#define R WINDOW_COPY_CMD_FLAG_READONLY
#define A WINDOW_COPY_CMD_CLEAR_ALWAYS
#define N WINDOW_COPY_CMD_CLEAR_NEVER
#define E WINDOW_COPY_CMD_CLEAR_EMACS_ONLY
// Argument rules for the rows: no flags and no argument here, then exactly one, at most one, and
// for the copies the C and P flags with at most one or two arguments. Flags outside this set need
// a rule written out in the row, as extend-selection does for -d.
#define NONE {"", 0, 0, nullptr}
#define ONE {"", 1, 1, nullptr}
#define OPT1 {"", 0, 1, nullptr}
#define CP1 {"CP", 0, 1, nullptr}
#define CP2 {"CP", 0, 2, nullptr}

// The words are matched exactly and case counts; the first matching row wins, so names must be
// unique, but the order of rows has no other effect. A new row needs its read-only flag and clear
// rule chosen with care: a 0 in place of R locks read-only clients out of the command.
static const struct window_copy_cmd_entry window_copy_cmd_table[] = {
    {"append-selection", NONE, 0, A, cmd_append_selection},
    {"append-selection-and-cancel", NONE, 0, A, cmd_append_selection_and_cancel},
    {"back-to-indentation", NONE, R, A, cmd_back_to_indentation},
    {"begin-selection", NONE, 0, A, cmd_begin_selection},
    {"bottom-line", NONE, R, E, cmd_bottom_line},
    {"cancel", NONE, R, A, cmd_cancel},
    {"clear-selection", NONE, 0, A, cmd_clear_selection},
    {"copy-end-of-line", CP1, 0, A, cmd_copy_end_of_line},
    {"copy-end-of-line-and-cancel", CP1, 0, A, cmd_copy_end_of_line_and_cancel},
    {"copy-pipe-end-of-line", CP2, 0, A, cmd_copy_pipe_end_of_line},
    {"copy-pipe-end-of-line-and-cancel", CP2, 0, A, cmd_copy_pipe_end_of_line_and_cancel},
    {"copy-line", CP1, 0, A, cmd_copy_line},
    {"copy-line-and-cancel", CP1, 0, A, cmd_copy_line_and_cancel},
    {"copy-pipe-line", CP2, 0, A, cmd_copy_pipe_line},
    {"copy-pipe-line-and-cancel", CP2, 0, A, cmd_copy_pipe_line_and_cancel},
    {"copy-pipe-no-clear", CP2, 0, N, cmd_copy_pipe_no_clear},
    {"copy-pipe", CP2, 0, A, cmd_copy_pipe},
    {"copy-pipe-and-cancel", CP2, 0, A, cmd_copy_pipe_and_cancel},
    {"copy-selection-no-clear", CP1, 0, N, cmd_copy_selection_no_clear},
    {"copy-selection", CP1, 0, A, cmd_copy_selection},
    {"copy-selection-and-cancel", CP1, 0, A, cmd_copy_selection_and_cancel},
    {"cursor-down", NONE, R, E, cmd_cursor_down},
    {"cursor-down-and-cancel", NONE, R, A, cmd_cursor_down_and_cancel},
    {"cursor-left", NONE, R, E, cmd_cursor_left},
    {"cursor-right", NONE, R, E, cmd_cursor_right},
    {"cursor-up", NONE, R, E, cmd_cursor_up},
    {"cursor-centre-vertical", NONE, R, E, cmd_cursor_centre_vertical},
    {"cursor-centre-horizontal", NONE, R, E, cmd_cursor_centre_horizontal},
    {"end-of-line", NONE, R, E, cmd_end_of_line},
    {"extend-selection", {"d", 0, 0, nullptr}, 0, A, cmd_extend_selection},
    {"goto-line", ONE, R, E, cmd_goto_line},
    {"halfpage-down", NONE, R, E, cmd_halfpage_down},
    {"halfpage-down-and-cancel", NONE, R, A, cmd_halfpage_down_and_cancel},
    {"halfpage-up", NONE, R, E, cmd_halfpage_up},
    {"history-bottom", NONE, R, E, cmd_history_bottom},
    {"history-top", NONE, R, E, cmd_history_top},
    {"jump-again", NONE, 0, E, cmd_jump_again},
    {"jump-backward", ONE, 0, E, cmd_jump_backward},
    {"jump-forward", ONE, 0, E, cmd_jump_forward},
    {"jump-reverse", NONE, 0, E, cmd_jump_reverse},
    {"jump-to-backward", ONE, 0, E, cmd_jump_to_backward},
    {"jump-to-forward", ONE, 0, E, cmd_jump_to_forward},
    {"jump-to-mark", NONE, R, A, cmd_jump_to_mark},
    {"line-numbers-on", NONE, R, N, cmd_line_numbers_on},
    {"line-numbers-off", NONE, R, N, cmd_line_numbers_off},
    {"line-numbers-toggle", NONE, R, N, cmd_line_numbers_toggle},
    {"next-prompt", {"o", 0, 0, nullptr}, R, A, cmd_next_prompt},
    {"previous-prompt", {"o", 0, 0, nullptr}, R, A, cmd_previous_prompt},
    {"middle-line", NONE, R, E, cmd_middle_line},
    {"next-matching-bracket", NONE, R, A, cmd_next_matching_bracket},
    {"next-paragraph", NONE, R, E, cmd_next_paragraph},
    {"next-space", NONE, R, E, cmd_next_space},
    {"next-space-end", NONE, R, E, cmd_next_space_end},
    {"next-word", NONE, R, E, cmd_next_word},
    {"next-word-end", NONE, R, E, cmd_next_word_end},
    {"other-end", NONE, 0, E, cmd_other_end},
    {"page-down", NONE, R, E, cmd_page_down},
    {"page-down-and-cancel", NONE, R, A, cmd_page_down_and_cancel},
    {"page-up", NONE, R, E, cmd_page_up},
    {"pipe-no-clear", OPT1, 0, N, cmd_pipe_no_clear},
    {"pipe", OPT1, 0, A, cmd_pipe},
    {"pipe-and-cancel", OPT1, 0, A, cmd_pipe_and_cancel},
    {"previous-matching-bracket", NONE, R, A, cmd_previous_matching_bracket},
    {"previous-paragraph", NONE, R, E, cmd_previous_paragraph},
    {"previous-space", NONE, R, E, cmd_previous_space},
    {"previous-word", NONE, R, E, cmd_previous_word},
    {"recentre-top-bottom", NONE, R, A, cmd_recentre_top_bottom},
    {"rectangle-on", NONE, 0, A, cmd_rectangle_on},
    {"rectangle-off", NONE, 0, A, cmd_rectangle_off},
    {"rectangle-toggle", NONE, 0, A, cmd_rectangle_toggle},
    {"refresh-on", NONE, R, N, cmd_refresh_on},
    {"refresh-off", NONE, R, N, cmd_refresh_off},
    {"refresh-now", NONE, R, N, cmd_refresh_now},
    {"refresh-toggle", NONE, R, N, cmd_refresh_toggle},
    {"scroll-bottom", NONE, R, A, cmd_scroll_bottom},
    {"scroll-down", NONE, R, E, cmd_scroll_down},
    {"scroll-down-and-cancel", NONE, R, A, cmd_scroll_down_and_cancel},
    {"scroll-exit-on", NONE, 0, A, cmd_scroll_exit_on},
    {"scroll-exit-off", NONE, 0, A, cmd_scroll_exit_off},
    {"scroll-exit-toggle", NONE, 0, A, cmd_scroll_exit_toggle},
    {"scroll-middle", NONE, R, A, cmd_scroll_middle},
    {"scroll-to-mouse", {"e", 0, 0, nullptr}, R, E, cmd_scroll_to_mouse},
    {"scroll-top", NONE, R, A, cmd_scroll_top},
    {"scroll-up", NONE, R, E, cmd_scroll_up},
    {"search-again", NONE, 0, A, cmd_search_again},
    {"search-backward", OPT1, 0, A, cmd_search_backward},
    {"search-backward-text", OPT1, 0, A, cmd_search_backward_text},
    {"search-backward-incremental", ONE, 0, A, cmd_search_backward_incremental},
    {"search-forward", OPT1, 0, A, cmd_search_forward},
    {"search-forward-text", OPT1, 0, A, cmd_search_forward_text},
    {"search-forward-incremental", ONE, 0, A, cmd_search_forward_incremental},
    {"search-reverse", NONE, 0, A, cmd_search_reverse},
    {"select-line", NONE, 0, A, cmd_select_line},
    {"select-word", NONE, 0, A, cmd_select_word},
    {"selection-mode", OPT1, 0, A, cmd_selection_mode},
    {"set-mark", NONE, R, A, cmd_set_mark},
    {"start-of-line", NONE, R, E, cmd_start_of_line},
    {"stop-selection", NONE, 0, A, cmd_stop_selection},
    {"toggle-position", NONE, R, N, cmd_toggle_position},
    {"top-line", NONE, R, E, cmd_top_line},
};
// The build fails unless the table has exactly 100 rows, so adding or removing a command means
// changing this number too, and a row lost by accident is noticed.
static_assert(sizeof window_copy_cmd_table / sizeof window_copy_cmd_table[0] == 100);

#undef R
#undef A
#undef N
#undef E

// Runs one command in four stages: move the cursor to the mouse if an event calls for it, find and
// run the handler, apply the mark clearing rule, then reset the count and act on the result. The
// order matters, because the handler may end the mode and everything after it needs the entry to
// exist still.
void window_copy_command(struct window_mode_entry *wme, struct client *c, struct session *s,
                         struct winlink *wl, struct args *args, struct mouse_event *m) {
  struct window_pane *wp = wme->wp;
  if (args == nullptr || args_count(args) == 0)
    return;
  const char *command = args_string(args, 0);

  // The cursor goes to the pointer before the command runs, so that the command works at the place
  // clicked. Events with bit 64 set in b leave the cursor alone.
  if (m != nullptr && m->valid && !(m->b & 64)) {
    // The pane is the one named by the event, which need not be the one this command is for. A
    // negative id means no pane, and a pane without copy mode data is skipped.
    struct window_pane *mwp = m->wp >= 0 ? window_pane_find_by_id((unsigned int)m->wp) : nullptr;
    struct window_copy_data *mdata = mwp != nullptr ? window_copy_pane_data(mwp) : nullptr;
    if (mdata != nullptr)
      window_copy_move_mouse(mwp->modes.front(), m);
  }

  // These values stand when no row matches or the arguments do not parse: the marks are kept, the
  // count is still reset and the top row is redrawn.
  enum window_copy_cmd_action action = WINDOW_COPY_CMD_MOVED;
  enum window_copy_cmd_clear clear = WINDOW_COPY_CMD_CLEAR_NEVER;
  for (const auto &entry : window_copy_cmd_table) {
    if (strcmp(entry.command, command) != 0)
      continue;
    if (c != nullptr && (c->flags & CLF_READ_ONLY) &&
        !(entry.flags & WINDOW_COPY_CMD_FLAG_READONLY)) {
      status_message_set(c, -1, 1, 0, 0, "client is read-only");
      return;
    }
    char *cause = nullptr;
    struct args *wargs =
        args_parse(&entry.args, args_values(args), args_count(args), &cause);
    // Wrong arguments are ignored quietly: the reason is freed without being shown and the handler
    // does not run.
    if (wargs == nullptr) {
      free(cause);
      break;
    }
    struct copy_command_state cs = {wme, args, wargs, m, c, s, wl};
    action = entry.f(&cs);
    // Freed before the result is acted on, so nothing the handler stored in the mode may point
    // into these arguments.
    args_free(wargs);
    clear = entry.clear;
    break;
  }

  if (wp->modes.empty() || wp->modes.front() != wme) {
    // The mode is gone (a scroll to the bottom with -e left it): nothing of it remains.
    return;
  }
  struct window_copy_data *data = window_copy_entry_data(wme);
  // Search commands are left out because they set and clear the marks themselves; clearing here
  // would wipe what they have just highlighted.
  if (strncmp(command, "search-", 7) != 0 && data->search_marks != nullptr) {
    // With vi keys cursor-down, for example, keeps the highlights, and with emacs keys the same
    // command drops them. Rows marked ALWAYS clear them under both.
    if (clear == WINDOW_COPY_CMD_CLEAR_EMACS_ONLY &&
        options_get_number(wp->window->options, "mode-keys") == 1)
      clear = WINDOW_COPY_CMD_CLEAR_NEVER;
    if (clear != WINDOW_COPY_CMD_CLEAR_NEVER) {
      window_copy_clear_marks(wme);
      // Forgets where the incremental search began, so the next one records a new starting point
      // and does not return to an old one.
      data->search_x = data->search_y = -1;
    }
    // Marks can be on any row, so redrawing just one row could leave stale highlights behind,
    // whether the marks were cleared or only the cursor moved among them.
    if (action == WINDOW_COPY_CMD_MOVED)
      action = WINDOW_COPY_CMD_REDRAW;
  }
  // A count applies to one command only. Setting it to 1 and not 0 matters, since the repeat loops
  // run as many times as the prefix and would do nothing at 0.
  wme->prefix = 1;

  switch (action) {
  case WINDOW_COPY_CMD_CANCEL:
    // Comes last for a reason: it ends the mode, so neither the entry nor its data may be used
    // after it.
    window_pane_reset_mode(wp);
    break;
  case WINDOW_COPY_CMD_REDRAW:
    window_copy_redraw_screen(wme);
    break;
  case WINDOW_COPY_CMD_MOVED:
    window_copy_redraw_lines(wme, 0, 1);
    break;
  default:
    break;
  }
}
