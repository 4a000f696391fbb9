// Buffer mode's keys: paste, delete and edit, and the editor round trip. While an editor runs the
// chooser shows a waiting notice and takes only the keys that leave it; the edited text replaces
// the buffer only if the same buffer still exists when the editor finishes.
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/format/key_string.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_buffer.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/paste.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"
#include "helper/tty/tty_acs.h"

// Turns keys and menu choices into pastes, deletes and edits of the buffers listed by the chooser,
// with at most one editor running for each mode entry. An edit's record is shared by the mode,
// through editor_data, and by the editor, as its callback argument. It is freed once: by the
// finish callback, by a cancel, or at once if the editor fails to start. The mode's editor and
// editor_data are set and cleared together, and a non-null editor makes the key handler hold back
// its normal keys. Deletes and finished edits are followed by a rebuild of the tree, while a paste
// ends the mode.
static void window_buffer_free_editdata(struct window_buffer_editdata *ed) {
  free(ed->name);
  free(ed);
}

void window_buffer_cancel_edit(struct window_buffer_modedata *data) {
  if (data->editor == nullptr)
    return;
  // Detached, the editor pane runs on but its text is never applied.
  spawn_cancel_editor(data->editor);
  // Freed only after the editor is detached, since the editor was given this record as its
  // callback argument.
  window_buffer_free_editdata(data->editor_data);
  // Clearing both fields makes a second cancel do nothing.
  data->editor = nullptr;
  data->editor_data = nullptr;
}

// Draws a three-row box in the middle of the pane's screen, or nothing when no editor runs or the
// box does not fit. Callers draw the tree first, as that would cover the box.
void window_buffer_draw_notice(struct window_buffer_modedata *data) {
  if (data->editor == nullptr)
    return;
  struct screen *s = data->wp->screen;
  unsigned int sx = screen_size_x(s), sy = screen_size_y(s);
  if (sx == 0 || sy == 0)
    return;

  char text[128];
  long pid = (long)spawn_get_editor_pid(data->editor);
  if (pid == -1)
    xsnprintf(text, sizeof text, "WAITING FOR EDITOR");
  else
    xsnprintf(text, sizeof text, "WAITING FOR EDITOR (PID %ld)", pid);
  unsigned int len = (unsigned int)strlen(text);
  // Two columns for the border and two for a space on each side of the text. Without a PID the
  // text is 18 long, so w is 22; on an 80 by 24 screen the box starts at column 29, row 10, and
  // the text at column 31, row 11.
  unsigned int w = len + 4, h = 3;
  // Also keeps the unsigned subtractions below from wrapping round.
  if (sx < w || sy <= 2)
    return;
  unsigned int x = (sx - w) / 2, y = (sy - h) / 2;

  struct screen_write_ctx ctx;
  screen_write_start(&ctx, s);
  screen_write_cursormove(&ctx, (int)x, (int)y, 0);
  screen_write_box(&ctx, w, h, BOX_LINES_DEFAULT, &grid_default_cell, nullptr);
  screen_write_cursormove(&ctx, (int)x + 1, (int)y + 1, 0);
  screen_write_clearcharacter(&ctx, len + 2, 8);
  screen_write_cursormove(&ctx, (int)(x + (w - len) / 2), (int)y + 1, 0);
  screen_write_puts(&ctx, &grid_default_cell, "%s", text);
  screen_write_stop(&ctx);
}

// The buffer mode entry anywhere on the pane's stack that runs this edit, or null. The mode may
// be covered by another mode when the editor finishes and must still forget the editor, whose
// record is freed once this callback returns.
static struct window_mode_entry *window_buffer_find_edit(struct window_pane *wp,
                                                         struct window_buffer_editdata *ed) {
  for (struct window_mode_entry *wme : wp->modes) {
    // Another mode's data has another type, so this test must come before the cast.
    if (wme->mode != &window_buffer_mode)
      continue;
    auto *data = static_cast<struct window_buffer_modedata *>(wme->data);
    if (data->editor_data == ed)
      return wme;
  }
  return nullptr;
}

// Works in two steps: the mode forgets the editor whatever the outcome, then the text is applied
// if it may be. It owns buf, which is either handed to paste_replace or freed here.
static void window_buffer_finish_edit(char *buf, size_t len, void *arg) {
  auto *ed = static_cast<struct window_buffer_editdata *>(arg);
  struct window_pane *wp = window_pane_find_by_id((unsigned int)ed->wp_id);
  // Done before any early return: a mode left with the old pointers would go on showing the
  // notice, and a later cancel would free ed again.
  if (wp != nullptr) {
    struct window_mode_entry *wme = window_buffer_find_edit(wp, ed);
    if (wme != nullptr) {
      auto *data = static_cast<struct window_buffer_modedata *>(wme->data);
      data->editor = nullptr;
      data->editor_data = nullptr;
    }
  }

  struct paste_buffer *pb = paste_get_name(ed->name);
  // ed->pb may point to a freed buffer, so it is only compared, never read. Empty text is dropped
  // and leaves the buffer as it was.
  if (buf == nullptr || len == 0 || pb == nullptr || pb != ed->pb ||
      paste_buffer_order(pb) != ed->order) {
    free(buf);
    window_buffer_free_editdata(ed);
    return;
  }

  // Editors add a final newline; a buffer that had none keeps none.
  size_t oldlen;
  const char *oldbuf = paste_buffer_data(pb, &oldlen);
  // If the buffer held "abc" and the editor returns "abc\n", len goes from 4 to 3; if it held
  // "abc\n", the newline stays. The check above ensures len is at least 1 here.
  if (oldlen != 0 && oldbuf[oldlen - 1] != '\n' && buf[len - 1] == '\n')
    len--;
  // The trim can leave nothing, when the whole text was one newline; the old contents then stay.
  if (len != 0)
    paste_replace(pb, buf, len);
  else
    free(buf);

  if (wp != nullptr) {
    struct window_mode_entry *wme = wp->modes.empty() ? nullptr : wp->modes.front();
    // The list is redrawn only when buffer mode is the pane's top mode, so a mode covering it is
    // not drawn over.
    if (wme != nullptr && wme->mode == &window_buffer_mode) {
      auto *data = static_cast<struct window_buffer_modedata *>(wme->data);
      mode_tree_build(data->data);
      mode_tree_draw(data->data);
      window_buffer_draw_notice(data);
    }
    wp->flags |= PANE_REDRAW;
  }
  window_buffer_free_editdata(ed);
}

// Does nothing while another editor runs, because the mode has room for one edit only.
static void window_buffer_start_edit(struct window_buffer_modedata *data,
                                     struct window_buffer_itemdata *item, struct client *c) {
  if (data->editor != nullptr || item == nullptr)
    return;
  struct paste_buffer *pb = paste_get_name(item->name);
  if (pb == nullptr)
    return;
  size_t len;
  const char *buf = paste_buffer_data(pb, &len);

  struct window_buffer_editdata *ed = (struct window_buffer_editdata *)xcalloc(1, sizeof *ed);
  ed->wp_id = (int)data->wp->id;
  // Copied because the item record may be freed by a rebuild while the editor is still open.
  ed->name = xstrdup(paste_buffer_name(pb));
  ed->pb = pb;
  ed->order = paste_buffer_order(pb);
  ed->editor = spawn_editor(c, buf, len, window_buffer_finish_edit, ed);
  // The mode's fields are set only after this test, so a failed start leaves the chooser taking
  // keys as before.
  if (ed->editor == nullptr) {
    window_buffer_free_editdata(ed);
    return;
  }
  data->editor = ed->editor;
  data->editor_data = ed;
}

// Moves the selection off the line, then frees the buffer. The item and its line stay until the
// caller rebuilds the tree, which it does after one delete or after all the tagged ones.
static void window_buffer_do_delete(void *modedata, void *itemdata, struct client *, key_code) {
  auto *data = static_cast<struct window_buffer_modedata *>(modedata);
  auto *item = static_cast<struct window_buffer_itemdata *>(itemdata);
  // At the last line move up instead, so the selection stays on a line that remains.
  if (item == mode_tree_get_current(data->data) && !mode_tree_down(data->data, 0))
    mode_tree_up(data->data, 0);
  struct paste_buffer *pb = paste_get_name(item->name);
  if (pb != nullptr)
    paste_free(pb);
}

// Runs the template with the buffer's name put in, skipping a buffer deleted since the list was
// built.
static void window_buffer_do_paste(void *modedata, void *itemdata, struct client *c, key_code) {
  auto *data = static_cast<struct window_buffer_modedata *>(modedata);
  auto *item = static_cast<struct window_buffer_itemdata *>(itemdata);
  if (paste_get_name(item->name) != nullptr)
    mode_tree_run_command(c, nullptr, data->command, item->name);
}

// Ctrl-C is accepted both as the plain control byte and as c with the control flag; '\033' is
// Escape.
static int window_buffer_is_cancel(key_code key) {
  return key == '\003' || key == (KEYC_CTRL | 'c') || key == '\033' || key == 'q';
}

void window_buffer_key(struct window_mode_entry *wme, struct client *c, struct session *,
                       struct winlink *, key_code key, struct mouse_event *m) {
  struct window_pane *wp = wme->wp;
  auto *data = static_cast<struct window_buffer_modedata *>(wme->data);
  struct mode_tree *mtd = data->data;
  int finished = 0;

  if (paste_is_empty()) {
    finished = 1;
  } else if (data->editor != nullptr) {
    // This leaves the whole mode, not just the edit; window_buffer_free then cancels the editor.
    if (window_buffer_is_cancel(key)) {
      window_pane_reset_mode(wp);
      return;
    }
    mode_tree_draw(mtd);
    window_buffer_draw_notice(data);
    wp->flags |= PANE_REDRAW;
    return;
  } else {
    // The tree handles the key first and may change it through the pointer, so the switch tests
    // the result. The current item is read afterwards because the key may have moved the
    // selection.
    finished = mode_tree_key(mtd, c, &key, m, nullptr, nullptr);
    auto *item = static_cast<struct window_buffer_itemdata *>(mode_tree_get_current(mtd));
    switch (key) {
    case 'e':
      window_buffer_start_edit(data, item, c);
      break;
    case 'd':
      if (item != nullptr)
        window_buffer_do_delete(data, item, c, key);
      mode_tree_build(mtd);
      break;
    case 'D':
      mode_tree_each_tagged(mtd, window_buffer_do_delete, c, key, 0);
      mode_tree_build(mtd);
      break;
    // Ends the mode even when nothing is tagged and so nothing is pasted.
    case 'P':
      mode_tree_each_tagged(mtd, window_buffer_do_paste, c, key, 0);
      finished = 1;
      break;
    case 'p':
    case '\r':
      if (item != nullptr)
        window_buffer_do_paste(data, item, c, key);
      finished = 1;
      break;
    default:
      break;
    }
  }

  // The buffers are checked again because a delete above may have removed the last one. Leaving
  // the mode frees data and its tree, so nothing below may run after it.
  if (finished || paste_is_empty()) {
    window_pane_reset_mode(wp);
    return;
  }
  mode_tree_draw(mtd);
  window_buffer_draw_notice(data);
  wp->flags |= PANE_REDRAW;
}

// Passes the choice on as if its key had been pressed, but only while buffer mode is still on top,
// as another mode may have covered it since the menu opened. The null session and winlink do no
// harm because window_buffer_key ignores both.
void window_buffer_menu(void *modedata, struct client *c, key_code key) {
  auto *data = static_cast<struct window_buffer_modedata *>(modedata);
  struct window_pane *wp = data->wp;
  if (wp->modes.empty() || wp->modes.front()->mode != &window_buffer_mode)
    return;
  window_buffer_key(wp->modes.front(), c, nullptr, nullptr, mode_tree_menu_key(key), nullptr);
}
