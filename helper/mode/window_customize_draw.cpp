// Customize mode's preview: what the current option, hook, variable or key binding is, where it
// is set, its value, default and inherited values, and examples of colours and styles. Every
// value is drawn visibly encoded, so whatever bytes it holds only ever show as text.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/key_bindings.h"
#include "helper/format/key_string.h"
#include "helper/format/environ.h"
#include "helper/format/format.h"
#include "helper/ipc/hooks.h"
#include "helper/format/options.h"
#include "helper/mode/window_customize.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/format/style.h"

// The list of a choice option's values is cut to this many bytes.
#define WINDOW_CUSTOMIZE_CHOICES_MAX 256
// "Window value (from window %u): " always fits.
#define WINDOW_CUSTOMIZE_LABEL_MAX 64

// Writes word-wrapped lines into the preview area and stops for good once it is full.
struct window_customize_writer {
  struct screen_write_ctx *ctx;
  // cx and cy are the area's top left cell in screen coordinates, sx and sy its width and height.
  // With cy 5 and sy 10 the usable rows run from 5 to 14.
  unsigned int cx, cy, sx, sy;
  // Once this is set the drawing helpers return at once, so callers can go on from line to line
  // without checking whether there is still room.
  int stop;
};

// Counts the rows from the cursor's row, itself included, to the bottom of the area: with cy 5, sy
// 10 and the cursor on row 8 it gives 10 - 3 = 7.
static unsigned int window_customize_rows_left(struct window_customize_writer *w) {
  struct screen *s = w->ctx->s;
  // The values are unsigned, so the cursor is checked against the top row before the subtraction,
  // which then cannot wrap.
  if (s->cy < w->cy || s->cy - w->cy >= w->sy)
    return 0;
  return w->sy - (s->cy - w->cy);
}

// Draws the text as given, so callers pass values of unknown content through window_customize_vis
// first. The "%s" keeps percent signs in the text from being read as conversions.
static void window_customize_text(struct window_customize_writer *w, const char *text) {
  if (w->stop)
    return;
  unsigned int rows = window_customize_rows_left(w);
  if (rows == 0 || !screen_write_text(w->ctx, w->cx, w->sx, rows, 0, &grid_default_cell, "%s",
                                      text))
    w->stop = 1;
}

// A label in the default cell with its value carried on along the same row in gc.
static void window_customize_label_cell(struct window_customize_writer *w, const char *label,
                                        const char *value, const struct grid_cell *gc) {
  if (w->stop)
    return;
  struct screen *s = w->ctx->s;
  unsigned int rows = window_customize_rows_left(w);
  // The 1 here, where window_customize_text passes 0, asks for the cursor to stay behind the
  // label, because its column is where the value starts.
  if (rows == 0 || !screen_write_text(w->ctx, w->cx, w->sx, rows, 1, &grid_default_cell, "%s",
                                      label)) {
    w->stop = 1;
    return;
  }
  // The value gets one row and the columns left of it: with cx 10, sx 40 and the cursor at column
  // 24 that is 40 - 14 = 26. The result is ignored, so a value cut short does not end the drawing.
  if (s->cx < w->cx + w->sx)
    screen_write_text(w->ctx, s->cx, w->sx - (s->cx - w->cx), 1, 0, gc, "%s", value);
  // On the area's last row there is nowhere to move to, so drawing ends here instead of placing
  // the cursor below the area.
  if (s->cy + 1 >= w->cy + w->sy)
    w->stop = 1;
  else
    screen_write_cursormove(w->ctx, (int)w->cx, (int)s->cy + 1, 0);
}

// Encodes the value itself, so callers hand it over raw; encoding it beforehand would do so twice.
// The label is drawn unchanged and must be plain text.
static void window_customize_label(struct window_customize_writer *w, const char *label,
                                   const char *value) {
  struct grid_cell gc;
  // A copy is coloured because grid_default_cell is shared by the other drawing here.
  memcpy(&gc, &grid_default_cell, sizeof gc);
  gc.fg = colour_fromstring("themelightgrey");
  char *shown = window_customize_vis(value);
  window_customize_label_cell(w, label, shown, &gc);
  free(shown);
}

// One blank line; the end of drawing when no row is left after it.
static void window_customize_next_line(struct window_customize_writer *w) {
  if (w->stop)
    return;
  struct screen *s = w->ctx->s;
  if (s->cy + 1 >= w->cy + w->sy)
    w->stop = 1;
  else
    screen_write_cursormove(w->ctx, (int)w->cx, (int)s->cy + 1, 0);
}

static void window_customize_draw_fired(struct window_customize_writer *w,
                                        struct options_entry *o, int monitor) {
  unsigned int count;
  time_t when;
  // A monitor hook's count and time come from the monitor's own functions, those of other hooks
  // from the option entry.
  if (monitor) {
    count = hooks_monitor_get_fire_count(o);
    when = hooks_monitor_get_fire_time(o);
  } else {
    count = options_get_fire_count(o);
    when = (time_t)options_get_fire_time(o);
  }
  char *text;
  // The time is shown only when there is one: a count of 3 with a time of 0 gives just "fired 3
  // times", not a date made from zero.
  if (count != 0 && when != 0) {
    char *pretty = format_pretty_time(when, 0);
    xasprintf(&text, "This hook has been fired %u times, last %s.", count, pretty);
    free(pretty);
  } else {
    xasprintf(&text, "This hook has been fired %u times.", count);
  }
  window_customize_text(w, text);
  free(text);
}

static const char *window_customize_scope_word(const struct options_table_entry *oe) {
  // Both bits are tested together before the window bit alone, or an option for windows and panes
  // would be worded as "window".
  if ((oe->scope & OPTIONS_TABLE_WINDOW) && (oe->scope & OPTIONS_TABLE_PANE))
    return "window and pane";
  if (oe->scope & OPTIONS_TABLE_WINDOW)
    return "window";
  if (oe->scope & OPTIONS_TABLE_SESSION)
    return "session";
  return "server";
}

// Value, space and unit are joined before encoding, so they are drawn as one piece. Without a unit
// the caller passes two empty strings and the value stands alone.
static void window_customize_draw_value(struct window_customize_writer *w, const char *label,
                                        const char *value, const char *space, const char *unit) {
  char *text;
  xasprintf(&text, "%s%s%s", value, space, unit);
  window_customize_label(w, label, text);
  free(text);
}

// The example word drawn in the option's own colour or style.
static void window_customize_draw_example(struct window_customize_writer *w,
                                          struct window_customize_itemdata *item,
                                          struct options_entry *o,
                                          const struct options_table_entry *oe,
                                          struct format_tree *ft) {
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  if (oe->type == OPTIONS_TABLE_COLOUR) {
    // An array's colour is that of the selected element, which may be gone; then no example is
    // drawn.
    union options_value *ov =
        item->array_key != nullptr ? options_array_get(o, item->array_key) : &o->value;
    if (ov == nullptr)
      return;
    gc.fg = (int)ov->number;
    window_customize_label_cell(w, "This is a colour option: ", "EXAMPLE", &gc);
  } else if (oe->flags & (OPTIONS_TABLE_IS_COLOUR | OPTIONS_TABLE_IS_STYLE)) {
    // style_apply is given the option's name but no array key, so an element of a style array has
    // no example.
    if (item->array_key != nullptr)
      return;
    style_apply(&gc, item->oo, item->name, ft);
    if (oe->flags & OPTIONS_TABLE_IS_COLOUR)
      window_customize_label_cell(w, "This is a colour option: ", "EXAMPLE", &gc);
    else
      window_customize_label_cell(w, "This is a style option: ", "EXAMPLE", &gc);
  }
}

// Shows the values of the same option in the trees above the one the shown value came from. The
// owner is left out, since its value has been drawn already. For an option set in pane, window and
// global trees, a pane item gets a window line and a global line.
static void window_customize_draw_inherited(struct window_customize_writer *w,
                                            struct window_customize_itemdata *item,
                                            struct options_entry *o, struct cmd_find_state *fs,
                                            const char *space, const char *unit) {
  struct options *owner = options_owner(o);
  struct options *global = nullptr;
  if (item->scope == WINDOW_CUSTOMIZE_SESSION)
    global = global_s_options;
  else if (item->scope == WINDOW_CUSTOMIZE_WINDOW || item->scope == WINDOW_CUSTOMIZE_PANE)
    global = global_w_options;
  else
    return;

  if (item->scope == WINDOW_CUSTOMIZE_PANE && fs->w != nullptr && fs->wl != nullptr) {
    struct options *woo = fs->w->options;
    struct options_entry *wo;
    // options_get_only is used so that a line appears only for a value held by this very tree, not
    // for one the window itself inherits.
    if (woo != owner && (wo = options_get_only(woo, item->name)) != nullptr) {
      char label[WINDOW_CUSTOMIZE_LABEL_MAX];
      xsnprintf(label, sizeof label, "Window value (from window %u): ", (unsigned)fs->wl->idx);
      char *value = options_to_string(wo, nullptr, 0);
      window_customize_draw_value(w, label, value, space, unit);
      free(value);
    }
  }
  struct options_entry *go;
  if (global != owner && (go = options_get_only(global, item->name)) != nullptr) {
    char *value = options_to_string(go, nullptr, 0);
    window_customize_draw_value(w, "Global value: ", value, space, unit);
    free(value);
  }
}

static void window_customize_draw_option(struct window_customize_modedata *data,
                                         struct window_customize_itemdata *item,
                                         struct window_customize_writer *w) {
  struct cmd_find_state *fs = window_customize_get_fs(data);
  struct options_entry *o = window_customize_item_option(data, item, fs);
  if (o == nullptr)
    return;
  const struct options_table_entry *oe = options_table_entry(o);
  int monitor = options_get_monitor_data(o) != nullptr;
  // An entry without a table entry may be a plain user option or a user hook; being a known hook
  // event is what tells them apart.
  int user_hook = oe == nullptr && hooks_is_event(item->name);
  int table_hook = oe != nullptr && (oe->flags & OPTIONS_TABLE_IS_HOOK);
  // Unit and space are empty strings rather than null when there is no unit, so they can be passed
  // on without a test.
  const char *unit = oe != nullptr && oe->unit != nullptr ? oe->unit : "";
  const char *space = *unit != '\0' ? " " : "";

  if (oe != nullptr && oe->text != nullptr)
    window_customize_text(w, oe->text);
  else if (monitor)
    window_customize_text(w, "This hook runs when a monitor changes.");
  else if (user_hook)
    window_customize_text(w, "This hook doesn't have a description.");
  else
    window_customize_text(w, "This option doesn't have a description.");
  window_customize_next_line(w);

  char *text;
  // The monitor test comes first, so a monitor hook whose name is also a known event is still
  // described as a monitor.
  if (monitor)
    text = xstrdup("This is a monitor hook.");
  else if (user_hook)
    text = xstrdup("This is a user hook.");
  else if (table_hook)
    xasprintf(&text, "This is a %s hook.", window_customize_scope_word(oe));
  else
    xasprintf(&text, "This is a %s option.",
              oe == nullptr ? "user" : window_customize_scope_word(oe));
  window_customize_text(w, text);
  free(text);

  char *mon = hooks_monitor_to_string(o);
  if (mon != nullptr && *mon != '\0')
    window_customize_label(w, "Monitor: ", mon);
  free(mon);

  int array = options_is_array(o);
  if (array) {
    // Without a key the item stands for the whole array, which has no single value to show, so the
    // preview ends here. An element goes on below with its own value.
    if (item->array_key == nullptr) {
      if (table_hook) {
        window_customize_text(w, "This is an array hook.");
        window_customize_draw_fired(w, o, monitor);
      } else {
        window_customize_text(w, "This is an array option.");
      }
      return;
    }
    char *key = window_customize_vis(item->array_key);
    xasprintf(&text, "This is an array option, key %s.", key);
    free(key);
    window_customize_text(w, text);
    free(text);
  }
  window_customize_next_line(w);

  char *value = options_to_string(o, item->array_key, 0);
  char *dflt = nullptr;
  // The default is kept only if it differs from the value; from here on a dflt that is not null
  // means there is a default line to draw. Arrays are not compared.
  if (oe != nullptr && !array) {
    dflt = options_default_to_string(oe);
    if (strcmp(dflt, value) == 0) {
      free(dflt);
      dflt = nullptr;
    }
  }
  if (table_hook || monitor || user_hook) {
    window_customize_draw_value(w, "Hook command: ", value, space, unit);
    window_customize_draw_fired(w, o, monitor);
  } else {
    window_customize_draw_value(w, "Option value: ", value, space, unit);
  }

  // One format tree serves both the expansion and the style example, so it is freed only after
  // both.
  struct format_tree *ft = format_create_defaults(nullptr, nullptr, fs->s, fs->wl, fs->wp);
  // User options and string options are expanded. If the result equals the value, the line would
  // say nothing new and is left out.
  if (oe == nullptr || oe->type == OPTIONS_TABLE_STRING) {
    char *expanded = format_expand(ft, value);
    if (strcmp(expanded, value) != 0)
      window_customize_label(w, "This expands to: ", expanded);
    free(expanded);
  }
  if (oe != nullptr && oe->type == OPTIONS_TABLE_CHOICE) {
    // The buffer must start as an empty string because strlcat looks for its end. A list that is
    // too long is cut and still ends in a zero byte.
    char choices[WINDOW_CUSTOMIZE_CHOICES_MAX] = "";
    // The choices end with a null pointer, and the separator goes before each one but the first,
    // as in "a, b, c".
    for (const char **choice = oe->choices; *choice != nullptr; choice++) {
      if (choice != oe->choices)
        strlcat(choices, ", ", sizeof choices);
      strlcat(choices, *choice, sizeof choices);
    }
    window_customize_label(w, "Available values are: ", choices);
  }
  if (oe != nullptr)
    window_customize_draw_example(w, item, o, oe, ft);
  format_free(ft);
  if (dflt != nullptr)
    window_customize_draw_value(w, "The default is: ", dflt, space, unit);
  free(dflt);
  free(value);

  window_customize_next_line(w);
  if (!array)
    window_customize_draw_inherited(w, item, o, fs, space, unit);
}

static void window_customize_draw_key(struct window_customize_itemdata *item,
                                      struct window_customize_writer *w) {
  // The table is found by name and not created, so an item whose table or key has gone draws
  // nothing.
  struct key_table *table = key_bindings_get_table(item->table, 0);
  if (table == nullptr)
    return;
  struct key_binding *bd = key_bindings_get(table, item->key);
  if (bd == nullptr)
    return;

  const char *note = bd->note != nullptr ? bd->note : "There is no note for this key.";
  // The full stop is decided on the raw note: "Split it" gets one, "Split it." does not. The
  // length test keeps an empty note from being read before its start.
  size_t len = strlen(note);
  char *shown = window_customize_vis(note);
  char *text;
  xasprintf(&text, "%s%s", shown, len == 0 || note[len - 1] != '.' ? "." : "");
  window_customize_text(w, text);
  free(text);
  free(shown);
  window_customize_next_line(w);

  shown = window_customize_vis(table->name);
  xasprintf(&text, "This key is in the %s table.", shown);
  window_customize_text(w, text);
  free(text);
  free(shown);
  window_customize_label(w, "Repeat: ", (bd->flags & KEY_BINDING_REPEAT) ? "on" : "off");
  window_customize_next_line(w);

  char *cmd = cmd_list_print(bd->cmdlist, 0);
  window_customize_label(w, "Command: ", cmd);
  struct key_binding *dd = key_bindings_get_default(table, item->key);
  if (dd != nullptr) {
    char *dcmd = cmd_list_print(dd->cmdlist, 0);
    // The two command lists are separate objects, so they are compared by their printed text; the
    // default is shown only when it differs.
    if (strcmp(cmd, dcmd) != 0)
      window_customize_label(w, "The default is: ", dcmd);
    free(dcmd);
  }
  free(cmd);
}

static void window_customize_draw_environ(struct window_customize_modedata *data,
                                          struct window_customize_itemdata *item,
                                          struct window_customize_writer *w) {
  struct environ_entry *envent = window_customize_item_variable(data, item, nullptr);
  if (envent == nullptr)
    return;
  int global = item->scope == WINDOW_CUSTOMIZE_GLOBAL_ENVIRONMENT;
  char *text;
  xasprintf(&text, "This is a %s environment variable.", global ? "global" : "session");
  window_customize_text(w, text);
  free(text);
  if (envent->flags & ENVIRON_HIDDEN)
    window_customize_text(w, "This variable is hidden.");
  window_customize_next_line(w);

  // An entry with no value marks the variable as removed, which is not the same as a variable set
  // to an empty string.
  if (envent->value != nullptr)
    window_customize_label(w, "Variable value: ", envent->value);
  else
    window_customize_text(w, "Variable is removed.");
  if (!global) {
    // A session variable also shows its global counterpart: its value, that it is removed, or no
    // line at all when the global environment has no such entry.
    struct environ_entry *genvent = environ_find(global_environ, item->name);
    if (genvent != nullptr && genvent->value != nullptr)
      window_customize_label(w, "Global value: ", genvent->value);
    else if (genvent != nullptr)
      window_customize_text(w, "Global variable is removed.");
  }
}

void window_customize_draw(void *modedata, void *itemdata, struct screen_write_ctx *ctx,
                           unsigned int sx, unsigned int sy) {
  auto *data = static_cast<struct window_customize_modedata *>(modedata);
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  // Lines without an item have no preview, and an area without columns or rows has nowhere to draw
  // one.
  if (item == nullptr || sx == 0 || sy == 0)
    return;
  // The cursor's position on entry becomes the area's top left corner, so the caller must place it
  // before calling.
  struct window_customize_writer w = {ctx, ctx->s->cx, ctx->s->cy, sx, sy, 0};
  switch (item->type) {
  case WINDOW_CUSTOMIZE_OPTION:
    window_customize_draw_option(data, item, &w);
    break;
  case WINDOW_CUSTOMIZE_BINDING:
    window_customize_draw_key(item, &w);
    break;
  case WINDOW_CUSTOMIZE_VARIABLE:
    window_customize_draw_environ(data, item, &w);
    break;
  }
}
