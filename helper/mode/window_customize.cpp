// Customize mode: the mode table, its life cycle and the build of its tree: every option (server,
// session, window and pane), every hook, the global and session environment and every key table
// with its bindings, under sections with fixed tags. The preview is in window_customize_draw.cpp,
// the keys and editing in window_customize_edit.cpp.
#include "helper/mode/window_customize.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "helper/base/compat.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/key_bindings.h"
#include "helper/format/key_string.h"
#include "helper/format/environ.h"
#include "helper/format/format.h"
#include "helper/ipc/hooks.h"
#include "helper/format/options.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/session.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"
#include "helper/status/menu.h"
#include "helper/status/prompt.h"
#include "helper/tty/tty_acs.h"

// The waiting notice's text never needs more than this.
#define WINDOW_CUSTOMIZE_NOTICE_MAX 128

// Text shown beside a row when the user gives no -F format. An option shows its scope in reverse
// video unless it is global, then its value and unit: a global value of 500 with the unit
// "milliseconds" reads "500 milliseconds". A variable shows its value, and a row that is neither
// shows its key.
#define WINDOW_CUSTOMIZE_DEFAULT_FORMAT                                                           \
  "#{?is_option,#{?option_is_global,,#[reverse](#{option_scope})#[default] }"                     \
  "#[fg=themelightgrey]#[ignore]#{option_value}#{?option_unit, #{option_unit},},"                 \
  "#{?is_environment,#[fg=themelightgrey]#[ignore]#{environment_value},#{key}}}"

static struct screen *window_customize_init(struct window_mode_entry *, struct cmdq_item *,
                                            struct cmd_find_state *, struct args *);
static void window_customize_free(struct window_mode_entry *);
static void window_customize_resize(struct window_mode_entry *, unsigned int, unsigned int);
static void window_customize_update(struct window_mode_entry *);

// Entry points of the mode. init creates the shared data and the tree, whose build callback turns
// options, variables and bindings into rows, each with an item that says what the row stands for.
// Keys go to window_customize_key, and menu choices are turned into keys and sent the same way. A
// refresh frees the items and builds them anew, so whatever must outlive a refresh works on a
// copy, which also holds a reference on the data.
const struct window_mode window_customize_mode = {
    .name = "options-mode",
    .default_format = WINDOW_CUSTOMIZE_DEFAULT_FORMAT,
    .flags = 0,
    .init = window_customize_init,
    .free = window_customize_free,
    .resize = window_customize_resize,
    .update = window_customize_update,
    .style_changed = nullptr,
    .key = window_customize_key,
    .key_table = nullptr,
    .command = nullptr,
    .formats = nullptr,
    .get_screen = nullptr,
};

// Each entry carries the key it stands for, which window_customize_menu passes on as if typed, so
// a key here must be one that window_customize_key handles. '\024' is octal for 20, which is
// Ctrl-T. Entries with an empty name and no key part the groups, and the null name ends the list.
static const struct menu_item window_customize_menu_items[] = {
    {"Select", '\r', nullptr},
    {"Edit", 'e', nullptr},
    {"Expand", KEYC_RIGHT, nullptr},
    {"", KEYC_NONE, nullptr},
    {"Tag", 't', nullptr},
    {"Tag All", '\024', nullptr},
    {"Tag None", 'T', nullptr},
    {"", KEYC_NONE, nullptr},
    {"Changed Only", 'C', nullptr},
    {"", KEYC_NONE, nullptr},
    {"Cancel", 'q', nullptr},
    {nullptr, KEYC_NONE, nullptr},
};

// The null pointer ends the list; window_customize_help returns no count with it, so it must stay
// last.
static const char *window_customize_help_lines[] = {
    MODE_TREE_HELP("   Enter, s", "Set %1 value"),
    MODE_TREE_HELP("          S", "Set global %1 value"),
    MODE_TREE_HELP("          w", "Set window %1 value"),
    MODE_TREE_HELP("          d", "Set to default value"),
    MODE_TREE_HELP("          D", "Set tagged %1s to default value"),
    MODE_TREE_HELP("          u", "Unset an %1"),
    MODE_TREE_HELP("          U", "Unset tagged %1s"),
    MODE_TREE_HELP("          a", "Change array key"),
    MODE_TREE_HELP("          e", "Open %1 value in editor"),
    MODE_TREE_HELP("          f", "Enter a filter"),
    MODE_TREE_HELP("          C", "Toggle only changed items"),
    MODE_TREE_HELP("          v", "Toggle information"),
    nullptr,
};

// Makes text fit for one row: control characters become visible escapes, tabs and newlines
// included, so "a", a newline and "b" come out as the four characters a\nb. The caller frees the
// result.
char *window_customize_vis(const char *s) {
  char *out;
  utf8_stravis(&out, s, VIS_OCTAL | VIS_CSTYLE | VIS_TAB | VIS_NL);
  return out;
}

// Gives the target whose options are shown. If the stored session, window or pane is no longer
// valid, the state is filled again from the mode's own pane, so the target can change between two
// calls.
struct cmd_find_state *window_customize_get_fs(struct window_customize_modedata *data) {
  if (!cmd_find_valid_state(&data->fs))
    cmd_find_from_pane(&data->fs, data->wp, 0);
  return &data->fs;
}

// Finds the option tree a scope means for this target now. The result is null when the target
// lacks that session, window or pane, and for scopes that hold no options, such as the
// environments and keys.
struct options *window_customize_get_tree(enum window_customize_scope scope,
                                          struct cmd_find_state *fs) {
  switch (scope) {
  case WINDOW_CUSTOMIZE_SERVER:
    return global_options;
  case WINDOW_CUSTOMIZE_GLOBAL_SESSION:
    return global_s_options;
  case WINDOW_CUSTOMIZE_SESSION:
    return fs->s != nullptr ? fs->s->options : nullptr;
  case WINDOW_CUSTOMIZE_GLOBAL_WINDOW:
    return global_w_options;
  case WINDOW_CUSTOMIZE_WINDOW:
    return fs->w != nullptr ? fs->w->options : nullptr;
  case WINDOW_CUSTOMIZE_PANE:
    return fs->wp != nullptr ? fs->wp->options : nullptr;
  default:
    return nullptr;
  }
}

// Counterpart of window_customize_get_tree for variables: null for any scope that is not an
// environment, and for the session environment when the target has no session.
struct environ *window_customize_get_environ(enum window_customize_scope scope,
                                             struct cmd_find_state *fs) {
  if (scope == WINDOW_CUSTOMIZE_GLOBAL_ENVIRONMENT)
    return global_environ;
  if (scope == WINDOW_CUSTOMIZE_SESSION_ENVIRONMENT && fs->s != nullptr)
    return fs->s->environ;
  return nullptr;
}

// Describes a local scope for display, as in "session work", "window 3" or "pane 0". The window
// number is its id, while the pane number is its index. Global scopes and missing targets give an
// empty string, never null, so the caller can print and free the result without a test.
char *window_customize_scope_text(enum window_customize_scope scope, struct cmd_find_state *fs) {
  char *s = nullptr;
  unsigned int idx;
  switch (scope) {
  case WINDOW_CUSTOMIZE_SESSION:
  case WINDOW_CUSTOMIZE_SESSION_ENVIRONMENT:
    if (fs->s != nullptr) {
      char *name = window_customize_vis(fs->s->name);
      xasprintf(&s, "session %s", name);
      free(name);
    }
    break;
  case WINDOW_CUSTOMIZE_WINDOW:
    if (fs->w != nullptr)
      xasprintf(&s, "window %u", fs->w->id);
    break;
  case WINDOW_CUSTOMIZE_PANE:
    if (fs->wp != nullptr && window_pane_index(fs->wp, &idx) == 0)
      xasprintf(&s, "pane %u", idx);
    break;
  default:
    break;
  }
  return s != nullptr ? s : xstrdup("");
}

// Covers option scopes only: the global environment answers 0 here, and
// window_customize_build_environ tests for it by itself.
int window_customize_scope_is_global(enum window_customize_scope scope) {
  return scope == WINDOW_CUSTOMIZE_SERVER || scope == WINDOW_CUSTOMIZE_GLOBAL_SESSION ||
         scope == WINDOW_CUSTOMIZE_GLOBAL_WINDOW;
}

// Tells whether an item still belongs to the current target. It compares the stored tree or
// environment pointer with the one the scope gives now and never follows the stored pointer, which
// may point to a tree that has been freed. Bindings hold a table name and key instead of a
// pointer, so they pass here. A null fsp means the mode's own target.
int window_customize_check_item(struct window_customize_modedata *data,
                                struct window_customize_itemdata *item,
                                struct cmd_find_state *fsp) {
  struct cmd_find_state *fs = fsp != nullptr ? fsp : window_customize_get_fs(data);
  if (item->type == WINDOW_CUSTOMIZE_VARIABLE)
    return item->env != nullptr && item->env == window_customize_get_environ(item->scope, fs);
  if (item->type == WINDOW_CUSTOMIZE_OPTION)
    return item->oo != nullptr && item->oo == window_customize_get_tree(item->scope, fs);
  return 1;
}

// Looks the option up by name each time instead of keeping a pointer to its entry, since the entry
// may be removed while the row is shown. The check must come first because item->oo is followed
// only after it passes. Null means that the target changed or the option is not set in that very
// tree.
struct options_entry *window_customize_item_option(struct window_customize_modedata *data,
                                                   struct window_customize_itemdata *item,
                                                   struct cmd_find_state *fsp) {
  if (!window_customize_check_item(data, item, fsp))
    return nullptr;
  return options_get_only(item->oo, item->name);
}

// The same lookup for variables: the environment pointer is followed only after the check has
// matched it with the current target.
struct environ_entry *window_customize_item_variable(struct window_customize_modedata *data,
                                                     struct window_customize_itemdata *item,
                                                     struct cmd_find_state *fsp) {
  if (!window_customize_check_item(data, item, fsp))
    return nullptr;
  return environ_find(item->env, item->name);
}

// Creates a zeroed item and hands it to data->items at once, so it is freed with the list even if
// no row ends up using it. Callers set only the fields their type needs; the rest stay null or 0,
// which window_customize_free_item accepts.
static struct window_customize_itemdata *window_customize_new_item(
    struct window_customize_modedata *data) {
  auto *item = static_cast<struct window_customize_itemdata *>(
      xcalloc(1, sizeof(struct window_customize_itemdata)));
  data->items.push_back(item);
  return item;
}

// Frees the item and its strings only. The option tree and environment it points to belong to
// others, and the reference taken by window_customize_copy_item is not dropped here: the holder of
// a copy must also call window_customize_unref.
void window_customize_free_item(struct window_customize_itemdata *item) {
  free(item->table);
  free(item->name);
  free(item->array_key);
  free(item);
}

// Copies an item for work that may outlast the next build, such as a prompt. The copy is not in
// data->items, so a rebuild does not free it, and the added reference keeps data itself alive
// after the mode closes.
struct window_customize_itemdata *window_customize_copy_item(
    struct window_customize_modedata *data, struct window_customize_itemdata *item) {
  auto *copy = static_cast<struct window_customize_itemdata *>(
      xcalloc(1, sizeof(struct window_customize_itemdata)));
  *copy = *item;
  // The struct assignment copied the string pointers too; each is replaced with its own duplicate,
  // or both items would free the same memory.
  copy->data = data;
  copy->table = item->table != nullptr ? xstrdup(item->table) : nullptr;
  copy->name = item->name != nullptr ? xstrdup(item->name) : nullptr;
  copy->array_key = item->array_key != nullptr ? xstrdup(item->array_key) : nullptr;
  data->references++;
  return copy;
}

// Leaves any row still in the tree with a dangling item pointer, so it runs only at the start of a
// build or when the data goes away.
static void window_customize_free_items(struct window_customize_modedata *data) {
  for (auto *item : data->items)
    window_customize_free_item(item);
  data->items.clear();
}

// Drops one reference and frees the data with the last. The mode holds one from init and each
// copied item another: with one copy outstanding the count is 2, closing the mode leaves 1, and
// the data goes when the holder of the copy lets go.
void window_customize_unref(struct window_customize_modedata *data) {
  if (--data->references != 0)
    return;
  window_customize_free_items(data);
  free(data->format);
  // The data came from new and has C++ members, so it needs delete; the items and the format came
  // from the C allocator and need free.
  delete data;
}

// Whether a table option holds exactly what a fresh tree would give it.
static int window_customize_is_default(struct options_entry *o, const char *array_key) {
  // User options have no table entry and so no default, and an option with monitor data does not
  // count as default either. Both stay listed when only changed items are shown.
  const struct options_table_entry *oe = options_table_entry(o);
  if (oe == nullptr || options_get_monitor_data(o) != nullptr)
    return 0;
  // A scratch tree without a parent takes the default entry, so the real trees are not touched.
  // Freeing it later frees that entry too.
  struct options *tmp = options_create(nullptr);
  struct options_entry *d = options_default(tmp, oe);
  int same = 1;
  // For a whole array the keys are compared in step first. With default keys 0 and 1 and current
  // keys 0, 1 and 2, the loop ends with an element left in one list, which marks the arrays as
  // different.
  if (options_is_array(o) && array_key == nullptr) {
    struct options_array_item *a = options_array_first(o);
    struct options_array_item *b = options_array_first(d);
    for (; same && a != nullptr && b != nullptr;
         a = options_array_next(a), b = options_array_next(b)) {
      if (strcmp(options_array_item_key(a), options_array_item_key(b)) != 0)
        same = 0;
    }
    if (a != nullptr || b != nullptr)
      same = 0;
  }
  if (same) {
    char *value = options_to_string(o, array_key, 0);
    char *dvalue = options_to_string(d, array_key, 0);
    same = strcmp(value, dvalue) == 0;
    // An element that the default array lacks might still compare equal as text, so it must also
    // exist there to count as default.
    if (same && array_key != nullptr)
      same = options_array_get(d, array_key) != nullptr;
    free(value);
    free(dvalue);
  }
  options_free(tmp);
  return same;
}

// What the builders of one section share. The format tree is reused from row to row and section to
// section, so each builder must set the fields its rows depend on. top is replaced as each section
// starts, and hooks says whether this pass lists hooks or plain options.
struct window_customize_section {
  struct window_customize_modedata *data;
  struct mode_tree_item *top;
  struct format_tree *ft;
  const char *filter;
  int hooks;
};

// Tells whether a row passes the user's filter; with no filter every row does. The filter is
// expanded with the fields in ft at that moment, so callers add the row's fields before they call
// it.
static int window_customize_filter(struct format_tree *ft, const char *filter) {
  if (filter == nullptr)
    return 1;
  char *expanded = format_expand(ft, filter);
  int keep = format_true(expanded);
  free(expanded);
  return keep;
}

// Adds outside text to the format tree with its control characters made visible. It goes through
// "%s", so a percent sign in a value is not taken as a printf conversion.
static void window_customize_add_value(struct format_tree *ft, const char *key,
                                       const char *value) {
  char *shown = window_customize_vis(value);
  format_add(ft, key, "%s", shown);
  free(shown);
}

// Adds one row below the option for each array element. The filter is not asked again here: it was
// decided on the whole option, so an option that passes shows its elements. With only changes
// shown, elements equal to their default are still left out.
static void window_customize_build_array(struct window_customize_section *sec,
                                         struct mode_tree_item *parent,
                                         enum window_customize_scope scope,
                                         struct options_entry *o) {
  struct window_customize_modedata *data = sec->data;
  const struct options_table_entry *oe = options_table_entry(o);
  const char *name = options_name(o);
  for (struct options_array_item *a = options_array_first(o); a != nullptr;
       a = options_array_next(a)) {
    const char *key = options_array_item_key(a);
    if (data->changed_only && window_customize_is_default(o, key))
      continue;
    // The row is named like "name[0]", but the item keeps the bare name and the key apart, since
    // lookups need the option's name alone.
    char *full;
    xasprintf(&full, "%s[%s]", name, key);
    window_customize_add_value(sec->ft, "option_name", full);
    char *value = options_to_string(o, key, 0);
    window_customize_add_value(sec->ft, "option_value", value);
    free(value);

    struct window_customize_itemdata *item = window_customize_new_item(data);
    item->type = WINDOW_CUSTOMIZE_OPTION;
    item->hook = oe != nullptr && (oe->flags & OPTIONS_TABLE_IS_HOOK);
    item->scope = scope;
    item->oo = options_owner(o);
    item->name = xstrdup(name);
    item->array_key = xstrdup(key);

    char *text = format_expand_display(sec->ft, data->format);
    char *shown = window_customize_vis(full);
    // The element's address serves as its tag, so an element that is allocated anew gets another
    // tag.
    mode_tree_add(data->data, parent, item, (uint64_t)(uintptr_t)a, shown, text, -1);
    free(shown);
    free(text);
    free(full);
  }
}

// Adds the row for one option, and its elements if it is an array. The cheap tests come first,
// then the format fields are filled, then the filter is asked, and only an option that passes gets
// an item. The scope must be that of the tree that owns o, because window_customize_check_item
// later compares the two.
static void window_customize_build_option(struct window_customize_section *sec,
                                          enum window_customize_scope scope,
                                          struct options_entry *o) {
  struct window_customize_modedata *data = sec->data;
  struct format_tree *ft = sec->ft;
  const struct options_table_entry *oe = options_table_entry(o);
  const char *name = options_name(o);
  int table_hook = oe != nullptr && (oe->flags & OPTIONS_TABLE_IS_HOOK);
  int monitor = options_get_monitor_data(o) != nullptr;
  int user_hook = oe == nullptr && hooks_is_event(name);
  // Each option belongs to one pass. Hooks from the table, options with monitor data and user
  // options named after an event go to the hook sections, the others to the option sections; a
  // mismatch with the current pass skips it.
  if ((table_hook || monitor || user_hook) != (sec->hooks != 0))
    return;
  int global = window_customize_scope_is_global(scope);
  // Hides by where the value lives: an option set on the session is still listed when global ones
  // are hidden, while one inherited from the global tree is not.
  if (global && data->hide_global)
    return;
  if (data->changed_only && window_customize_is_default(o, nullptr))
    return;

  struct cmd_find_state *fs = &data->fs;
  int array = options_is_array(o);
  window_customize_add_value(ft, "option_name", name);
  format_add(ft, "option_is_global", "%d", global);
  format_add(ft, "option_is_array", "%d", array);
  format_add(ft, "option_is_hook", "%d", table_hook);
  format_add(ft, "option_is_monitor", "%d", monitor);
  char *text = window_customize_scope_text(scope, fs);
  format_add(ft, "option_scope", "%s", text);
  free(text);
  format_add(ft, "option_unit", "%s", oe != nullptr && oe->unit != nullptr ? oe->unit : "");
  char *mon = hooks_monitor_to_string(o);
  window_customize_add_value(ft, "option_monitor", mon != nullptr ? mon : "");
  free(mon);
  if (!array) {
    char *value = options_to_string(o, nullptr, 0);
    window_customize_add_value(ft, "option_value", value);
    free(value);
  }
  if (!window_customize_filter(ft, sec->filter))
    return;

  struct window_customize_itemdata *item = window_customize_new_item(data);
  item->type = WINDOW_CUSTOMIZE_OPTION;
  item->hook = sec->hooks;
  item->scope = scope;
  item->oo = options_owner(o);
  item->name = xstrdup(name);

  // Values and the scope's session name are drawn as they are, never read as styles.
  text = array ? nullptr : format_expand_display(ft, data->format);
  uint64_t tag;
  // A table option's tag comes from its position in the table, with the top bit and the lowest bit
  // set: position 3 gives 0x8000000300000001. It stays the same when the entry shown changes from
  // the global one to a local one. User options have no position and use their entry's address.
  if (oe != nullptr)
    tag = ((uint64_t)(oe - options_table) << 32) | (1ULL << 63) | 1;
  else
    tag = (uint64_t)(uintptr_t)o;
  char *shown = window_customize_vis(name);
  struct mode_tree_item *mti = mode_tree_add(data->data, sec->top, item, tag, shown, text, 0);
  free(shown);
  free(text);
  if (array)
    window_customize_build_array(sec, mti, scope, o);
}

// Builds one section from up to three trees, ordered from global (oo0) to most specific (oo2). oo0
// must not be null, while the others may be. Each option is listed once with the value that
// applies to the target, under the scope that value comes from. User options come first, then
// those of the global tree.
static void window_customize_build_options(struct window_customize_section *sec,
                                           const char *title, uint64_t tag,
                                           enum window_customize_scope scope0,
                                           struct options *oo0,
                                           enum window_customize_scope scope1,
                                           struct options *oo1,
                                           enum window_customize_scope scope2,
                                           struct options *oo2) {
  struct window_customize_modedata *data = sec->data;
  sec->top = mode_tree_add(data->data, nullptr, nullptr, tag, title, nullptr, 0);
  mode_tree_no_tag(sec->top);

  // User options live only where they were set: list each name once, from the tree that owns it.
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (struct options *oo : {oo0, oo1, oo2}) {
    if (oo == nullptr)
      continue;
    for (struct options_entry *o = options_first(oo); o != nullptr; o = options_next(o)) {
      const char *name = options_name(o);
      // The set drops names already met in an earlier tree, while the vector keeps the order in
      // which they were found.
      if (*name == '@' && seen.insert(name).second)
        names.emplace_back(name);
    }
  }
  for (const auto &name : names) {
    struct options_entry *o = nullptr;
    enum window_customize_scope scope = scope0;
    // The most specific tree wins: if @x is set both globally and on the pane, it gets one row
    // with the pane's value and scope. The lookup is limited to one tree at a time, so a hit also
    // tells the scope.
    if (oo2 != nullptr && (o = options_get_only(oo2, name.c_str())) != nullptr)
      scope = scope2;
    else if (oo1 != nullptr && (o = options_get_only(oo1, name.c_str())) != nullptr)
      scope = scope1;
    else if ((o = options_get_only(oo0, name.c_str())) != nullptr)
      scope = scope0;
    if (o != nullptr)
      window_customize_build_option(sec, scope, o);
  }

  // The global tree supplies the names, and the value is then looked up from the most specific
  // tree there is.
  for (struct options_entry *o = options_first(oo0); o != nullptr; o = options_next(o)) {
    const char *name = options_name(o);
    if (*name == '@')
      continue;
    struct options_entry *loop = o;
    if (oo2 != nullptr)
      loop = options_get(oo2, name);
    else if (oo1 != nullptr)
      loop = options_get(oo1, name);
    if (loop == nullptr)
      continue;
    // The lookup can end in a parent tree, so the scope is taken from the owner of the entry
    // found. A value set on the window but not on the pane is found through the pane's tree, is
    // owned by oo1 and is shown with the window's scope.
    struct options *owner = options_owner(loop);
    enum window_customize_scope scope = scope0;
    if (oo2 != nullptr && owner == oo2)
      scope = scope2;
    else if (oo1 != nullptr && owner == oo1)
      scope = scope1;
    window_customize_build_option(sec, scope, loop);
  }

  // The heading had to exist before its rows could be added, so an empty one is taken out
  // afterwards. This is done only when showing changes; a filter that matches nothing leaves the
  // heading in place.
  if (data->changed_only && sec->top->children.empty())
    mode_tree_remove(data->data, sec->top);
}

// Builds the section for one environment. It adds nothing, not even a heading, when only changes
// are shown or when there is no environment, as for a target without a session.
static void window_customize_build_environ(struct window_customize_section *sec,
                                           const char *title, uint64_t tag,
                                           enum window_customize_scope scope,
                                           struct environ *env) {
  struct window_customize_modedata *data = sec->data;
  struct format_tree *ft = sec->ft;
  if (data->changed_only || env == nullptr)
    return;
  sec->top = mode_tree_add(data->data, nullptr, nullptr, tag, title, nullptr, 0);
  mode_tree_no_tag(sec->top);

  // Switches the shared format tree from options to variables. Nothing sets these back within a
  // build, so the environment sections must come after all the option sections.
  format_add(ft, "is_option", "0");
  format_add(ft, "is_key", "0");
  format_add(ft, "is_environment", "1");
  format_add(ft, "environment_is_global", "%d", scope == WINDOW_CUSTOMIZE_GLOBAL_ENVIRONMENT);
  char *text = window_customize_scope_text(scope, &data->fs);
  format_add(ft, "environment_scope", "%s", text);
  free(text);

  for (struct environ_entry *envent = environ_first(env); envent != nullptr;
       envent = environ_next(env, envent)) {
    window_customize_add_value(ft, "environment_name", envent->name);
    format_add(ft, "environment_hidden", "%d", (envent->flags & ENVIRON_HIDDEN) != 0);
    // A null value marks a variable that is to be removed from the environment, which is not the
    // same as one set to an empty string. The value field cannot be null and becomes empty, so
    // formats need this flag to tell the two apart.
    format_add(ft, "environment_removed", "%d", envent->value == nullptr);
    window_customize_add_value(ft, "environment_value",
                               envent->value != nullptr ? envent->value : "");
    if (!window_customize_filter(ft, sec->filter))
      continue;

    struct window_customize_itemdata *item = window_customize_new_item(data);
    item->type = WINDOW_CUSTOMIZE_VARIABLE;
    item->scope = scope;
    item->env = env;
    item->env_flags = envent->flags;
    item->name = xstrdup(envent->name);

    // The top bit keeps these tags apart from those made of a bare address, since user-space
    // addresses on the usual 64-bit systems have it clear.
    uint64_t itag = (uint64_t)(uintptr_t)envent | (1ULL << 63);
    char *shown = window_customize_vis(envent->name);
    if (envent->value != nullptr) {
      char *line = format_expand_display(ft, data->format);
      mode_tree_add(data->data, sec->top, item, itag, shown, line, -1);
      free(line);
    } else {
      // A removed variable FOO is shown as "-FOO" without a value. Only the row's name has the
      // dash; the item keeps the real name for lookups.
      char *removed;
      xasprintf(&removed, "-%s", shown);
      mode_tree_add(data->data, sec->top, item, itag, removed, nullptr, -1);
      free(removed);
    }
    free(shown);
  }
}

// Whether a binding is the one the table starts with for its key.
int window_customize_binding_is_default(struct key_table *table, struct key_binding *bd) {
  struct key_binding *dd = key_bindings_get_default(table, bd->key);
  // A key without a default binding was added by the user, so it counts as changed. Of the flags
  // only repeat is compared.
  if (dd == nullptr || (dd->flags & KEY_BINDING_REPEAT) != (bd->flags & KEY_BINDING_REPEAT))
    return 0;
  // Both notes must be present or both absent before the text is compared, so strcmp never gets a
  // null pointer.
  if ((dd->note == nullptr) != (bd->note == nullptr) ||
      (dd->note != nullptr && strcmp(dd->note, bd->note) != 0))
    return 0;
  // The commands are compared in printed form, as the two bindings hold separate command lists.
  char *a = cmd_list_print(bd->cmdlist, 0);
  char *b = cmd_list_print(dd->cmdlist, 0);
  int same = strcmp(a, b) == 0;
  free(a);
  free(b);
  return same;
}

// Adds a section for one key table, with a row for each binding and three rows below it for its
// command, note and repeat flag. A table without bindings gets no heading. It works with its own
// format tree, since the one for options and variables is already freed by then.
static void window_customize_build_keys(struct window_customize_modedata *data,
                                        struct key_table *table, const char *filter) {
  struct cmd_find_state *fs = &data->fs;
  struct key_binding *bd = key_bindings_first(table);
  if (bd == nullptr)
    return;

  char *shown_table = window_customize_vis(table->name);
  char *title;
  xasprintf(&title, "Key Table - %s", shown_table);
  free(shown_table);
  struct mode_tree_item *top =
      mode_tree_add(data->data, nullptr, nullptr, (uint64_t)(uintptr_t)table, title, nullptr, 0);
  free(title);
  mode_tree_no_tag(top);

  struct format_tree *ft = format_create_defaults(nullptr, nullptr, fs->s, fs->wl, fs->wp);
  format_add(ft, "is_option", "0");
  format_add(ft, "is_key", "1");
  format_add(ft, "is_environment", "0");
  for (; bd != nullptr; bd = key_bindings_next(table, bd)) {
    if (data->changed_only && window_customize_binding_is_default(table, bd))
      continue;
    window_customize_add_value(ft, "key", key_string_lookup_key(bd->key, 0));
    window_customize_add_value(ft, "key_note", bd->note != nullptr ? bd->note : "");
    if (!window_customize_filter(ft, filter))
      continue;

    struct window_customize_itemdata *item = window_customize_new_item(data);
    item->type = WINDOW_CUSTOMIZE_BINDING;
    item->scope = WINDOW_CUSTOMIZE_KEY;
    // The item names its table and key and holds no pointer to the binding, which may be replaced
    // or removed while the row is shown.
    item->table = xstrdup(table->name);
    item->key = bd->key;
    item->name = xstrdup(key_string_lookup_key(bd->key, 0));

    // The expanded format is the row's name here, not the text beside it; with the default format
    // that is just the key.
    char *line = format_expand(ft, data->format);
    uint64_t tag = (uint64_t)(uintptr_t)bd;
    struct mode_tree_item *mti = mode_tree_add(data->data, top, item, tag, line, nullptr, 0);
    free(line);

    char *printed = cmd_list_print(bd->cmdlist, 0);
    const char *values[] = {printed, bd->note != nullptr ? bd->note : "",
                            (bd->flags & KEY_BINDING_REPEAT) ? "on" : "off"};
    const char *names[] = {"Command", "Note", "Repeat"};
    for (unsigned int i = 0; i < 3; i++) {
      char *shown = window_customize_vis(values[i]);
      char *text;
      xasprintf(&text, "#[fg=themelightgrey]#[ignore]%s", shown);
      // The three rows share the binding's item, so an action on any of them reaches the same
      // binding; the item is in data->items once and is freed once. Their tags are the binding's
      // address plus 1, 2 and 3, which lie inside the binding itself and so cannot be the address
      // of another one.
      struct mode_tree_item *child =
          mode_tree_add(data->data, mti, item, tag + 1 + i, names[i], text, -1);
      mode_tree_draw_as_parent(child);
      mode_tree_no_tag(child);
      free(text);
      free(shown);
    }
    free(printed);
  }
  format_free(ft);

  if (data->changed_only && top->children.empty())
    mode_tree_remove(data->data, top);
}

// Build callback of the tree, which fills it from nothing each time. The sort arguments are not
// used: rows come in the order of the option trees, environments and key tables.
static void window_customize_build(void *modedata, struct sort_state *, uint64_t *,
                                   const char *filter) {
  auto *data = static_cast<struct window_customize_modedata *>(modedata);
  // The old items go first, so no pointer to an item from an earlier build may be used after this.
  window_customize_free_items(data);
  // Also renews data->fs when it is stale. The builders below read data->fs directly, so this call
  // must come before them.
  struct cmd_find_state *fs = window_customize_get_fs(data);

  struct format_tree *ft = format_create_defaults(nullptr, nullptr, fs->s, fs->wl, fs->wp);
  format_add(ft, "is_option", "1");
  format_add(ft, "is_key", "0");
  format_add(ft, "is_environment", "0");
  struct window_customize_section sec = {data, nullptr, ft, filter, 0};

  struct options *soo = fs->s != nullptr ? fs->s->options : nullptr;
  struct options *woo = fs->w != nullptr ? fs->w->options : nullptr;
  struct options *poo = fs->wp != nullptr ? fs->wp->options : nullptr;
  // Two passes over the same trees: the first lists plain options, the second hooks. The server
  // tree is read in the first pass only.
  for (int hooks = 0; hooks < 2; hooks++) {
    sec.hooks = hooks;
    if (!hooks) {
      window_customize_build_options(&sec, "Server Options", WINDOW_CUSTOMIZE_TAG_SERVER,
                                     WINDOW_CUSTOMIZE_SERVER, global_options,
                                     WINDOW_CUSTOMIZE_NONE, nullptr, WINDOW_CUSTOMIZE_NONE,
                                     nullptr);
    }
    window_customize_build_options(
        &sec, hooks ? "Session Hooks" : "Session Options",
        hooks ? WINDOW_CUSTOMIZE_TAG_SESSION_HOOKS : WINDOW_CUSTOMIZE_TAG_SESSION,
        WINDOW_CUSTOMIZE_GLOBAL_SESSION, global_s_options, WINDOW_CUSTOMIZE_SESSION, soo,
        WINDOW_CUSTOMIZE_NONE, nullptr);
    window_customize_build_options(
        &sec, hooks ? "Window & Pane Hooks" : "Window & Pane Options",
        hooks ? WINDOW_CUSTOMIZE_TAG_WINDOW_HOOKS : WINDOW_CUSTOMIZE_TAG_WINDOW,
        WINDOW_CUSTOMIZE_GLOBAL_WINDOW, global_w_options, WINDOW_CUSTOMIZE_WINDOW, woo,
        WINDOW_CUSTOMIZE_PANE, poo);
  }

  window_customize_build_environ(&sec, "Global Environment",
                                 WINDOW_CUSTOMIZE_TAG_GLOBAL_ENVIRONMENT,
                                 WINDOW_CUSTOMIZE_GLOBAL_ENVIRONMENT, global_environ);
  window_customize_build_environ(&sec, "Session Environment",
                                 WINDOW_CUSTOMIZE_TAG_SESSION_ENVIRONMENT,
                                 WINDOW_CUSTOMIZE_SESSION_ENVIRONMENT,
                                 fs->s != nullptr ? fs->s->environ : nullptr);
  format_free(ft);

  for (struct key_table *table = key_bindings_first_table(); table != nullptr;
       table = key_bindings_next_table(table))
    window_customize_build_keys(data, table, filter);
}

// Handles a choice from the menu by sending the matching key to the mode.
static void window_customize_menu(void *modedata, struct client *c, key_code key) {
  auto *data = static_cast<struct window_customize_modedata *>(modedata);
  struct window_pane *wp = data->wp;
  // The menu can outlive the state it was opened in: the mode may have closed, or another mode may
  // now be in front of it. The choice is then dropped and does not act on the wrong mode.
  if (data->dead || wp->modes.empty() || wp->modes.front()->data != data)
    return;
  window_customize_key(wp->modes.front(), c, nullptr, nullptr, mode_tree_menu_key(key), nullptr);
}

static unsigned int window_customize_height(void *, unsigned int) {
  return WINDOW_CUSTOMIZE_PREVIEW_ROWS;
}

static const char **window_customize_help(unsigned int *width, const char **item) {
  *width = WINDOW_CUSTOMIZE_HELP_WIDTH;
  *item = "item";
  return window_customize_help_lines;
}

static struct screen *window_customize_init(struct window_mode_entry *wme, struct cmdq_item *,
                                            struct cmd_find_state *fs, struct args *args) {
  struct window_pane *wp = wme->wp;
  auto *data = new window_customize_modedata();
  data->wp = wp;
  // This first reference belongs to the mode itself and is dropped in window_customize_free.
  data->references = 1;
  wme->data = data;
  // The caller's target is used if it is still valid; otherwise the mode shows the options that
  // apply to its own pane.
  if (fs != nullptr && cmd_find_valid_state(fs))
    cmd_find_copy_state(&data->fs, fs);
  else
    cmd_find_from_pane(&data->fs, wp, 0);

  const char *format = args != nullptr ? args_get(args, 'F') : nullptr;
  data->format = xstrdup(format != nullptr ? format : WINDOW_CUSTOMIZE_DEFAULT_FORMAT);
  // With -y the prompts opened by this mode get the accept flag.
  data->prompt_flags = args != nullptr && args_has(args, 'y') ? PROMPT_ACCEPT : 0;

  struct screen *s = nullptr;
  // The callbacks receive data as their argument. The first build must wait until this result is
  // stored, because the build callback adds its rows through data->data.
  data->data = mode_tree_start(wp, args, window_customize_build, window_customize_draw, nullptr,
                               window_customize_menu, window_customize_height, nullptr, nullptr,
                               nullptr, window_customize_help, data,
                               window_customize_menu_items, &s);
  if (args != nullptr)
    mode_tree_zoom(data->data, args);
  mode_tree_build(data->data);
  mode_tree_draw(data->data);
  return s;
}

// Ends the mode, though the data itself may live on while copied items still hold references.
// Whatever holds such a copy can tell from dead, and from the null data->data, that there is no
// tree left to update.
static void window_customize_free(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_customize_modedata *>(wme->data);
  if (data == nullptr)
    return;
  data->dead = 1;
  if (data->editor != nullptr) {
    spawn_cancel_editor(data->editor);
    // Both fields are cleared before the editor's own data is freed, so code reached from there
    // finds no editor to cancel or free again.
    data->editor = nullptr;
    struct window_customize_editor *ed = data->editor_data;
    data->editor_data = nullptr;
    window_customize_free_editor(ed);
  }
  mode_tree_free(data->data);
  data->data = nullptr;
  window_customize_unref(data);
}

static void window_customize_resize(struct window_mode_entry *wme, unsigned int sx,
                                    unsigned int sy) {
  auto *data = static_cast<struct window_customize_modedata *>(wme->data);
  mode_tree_resize(data->data, sx, sy);
}

// Needed only while an editor is open: the notice is drawn again over the tree and the pane is
// marked for redraw.
static void window_customize_update(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_customize_modedata *>(wme->data);
  if (data->editor == nullptr)
    return;
  window_customize_draw_notice(data);
  data->wp->flags |= PANE_REDRAW;
}

// Shows the current values after a change. The notice is drawn last because drawing the tree
// covers it. Item pointers taken before this call are no longer valid after it, as the build frees
// them.
void window_customize_refresh(struct window_customize_modedata *data) {
  mode_tree_build(data->data);
  mode_tree_draw(data->data);
  window_customize_draw_notice(data);
  data->wp->flags |= PANE_REDRAW;
}

// Draws a small centred box on the tree's screen while an external editor is open, and does
// nothing otherwise, so callers need not check first.
void window_customize_draw_notice(struct window_customize_modedata *data) {
  if (data->editor == nullptr || data->data == nullptr)
    return;
  struct screen *s = data->data->screen;
  unsigned int sx = screen_size_x(s), sy = screen_size_y(s);
  if (sx == 0 || sy == 0)
    return;

  char text[WINDOW_CUSTOMIZE_NOTICE_MAX];
  pid_t pid = spawn_get_editor_pid(data->editor);
  // A pid of -1 means there is no process number to show, so the notice leaves it out.
  if (pid == -1)
    xsnprintf(text, sizeof text, "WAITING FOR EDITOR");
  else
    xsnprintf(text, sizeof text, "WAITING FOR EDITOR (PID %ld)", (long)pid);
  unsigned int len = (unsigned int)strlen(text);
  // The width is the text plus a border and a blank on each side. "WAITING FOR EDITOR" has 18
  // characters, so the box is 22 wide.
  unsigned int bw = len + 4, bh = 3;
  // A screen too small for the box gets no notice. The test must come before the next line, where
  // the unsigned subtractions would wrap to huge positions.
  if (sx < bw || sy <= 2)
    return;
  // On an 80 by 24 screen the box of 22 starts at column 29, row 10, and the text at column 31,
  // row 11.
  unsigned int bx = (sx - bw) / 2, by = (sy - bh) / 2;

  struct screen_write_ctx ctx;
  screen_write_start(&ctx, s);
  screen_write_cursormove(&ctx, (int)bx, (int)by, 0);
  screen_write_box(&ctx, bw, bh, BOX_LINES_DEFAULT, &grid_default_cell, nullptr);
  screen_write_cursormove(&ctx, (int)bx + 1, (int)by + 1, 0);
  // Blanks the inside of the box, that is the text and the blank on either side of it, so the
  // tree's own text does not show through.
  screen_write_clearcharacter(&ctx, len + 2, 8);
  screen_write_cursormove(&ctx, (int)(bx + (bw - len) / 2), (int)by + 1, 0);
  screen_write_puts(&ctx, &grid_default_cell, "%s", text);
  screen_write_stop(&ctx);
}
