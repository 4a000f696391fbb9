// Customize mode's keys and what they start: setting, toggling and stepping options in a chosen
// scope, setting variables, editing bindings, adding user options, hooks, variables and keys,
// renaming array keys, confirmed resets and unsets, and editing a value in an editor pane. Every
// prompt and editor run carries its own copy of the item, and looks its object up again when the
// answer comes, so a rebuild or a removed object in between changes nothing it should not.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/key_bindings.h"
#include "helper/format/key_string.h"
#include "helper/format/environ.h"
#include "helper/ipc/hooks.h"
#include "helper/format/options.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_customize.h"
#include "helper/mode/window_mode.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"
#include "helper/status/prompt.h"
#include "helper/status/status.h"
#include "helper/ipc/options_push.h"

// What an editor run edits.
enum window_customize_edit_kind {
  // Stored by window_customize_store_option, the same way as a prompt's answer.
  WINDOW_CUSTOMIZE_EDIT_OPTION,
  // Replaces the binding's command list, provided the text parses.
  WINDOW_CUSTOMIZE_EDIT_COMMAND,
  // Replaces the binding's note; an empty text takes the note away.
  WINDOW_CUSTOMIZE_EDIT_NOTE,
  // Sets the variable's value and keeps the flags it already has.
  WINDOW_CUSTOMIZE_EDIT_VARIABLE,
};

// What is needed when an editor ends, which may be long after the key that started it. It is the
// callback's argument and is released by window_customize_free_editor.
struct window_customize_editor {
  // An id and not a pointer, because the pane may be closed while the editor runs; looking it up
  // then finds nothing.
  unsigned int wp_id;
  enum window_customize_edit_kind kind;
  // A copy owned by the run, through which the mode's data is reached as well.
  struct window_customize_itemdata *item;
  // Compared with data->editor at the end, to tell whether the mode still has this run on record.
  struct spawn_editor_state *state;
};

void window_customize_free_editor(struct window_customize_editor *ed) {
  if (ed == nullptr)
    return;
  // The data is only reachable through the item, so it is read before the item is freed. The
  // reference is given up last, since that may end the data's life.
  struct window_customize_modedata *data = ed->item->data;
  window_customize_free_item(ed->item);
  free(ed);
  window_customize_unref(data);
}

// Handed to the prompt together with the item, so the answer callbacks must not free the item
// themselves. As with an editor run, the data pointer is taken out before the item goes.
static void window_customize_free_prompt(void *itemdata) {
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  struct window_customize_modedata *data = item->data;
  window_customize_free_item(item);
  window_customize_unref(data);
}

// An error shown on the client's status line, its first letter made upper case.
static void window_customize_error(struct client *c, const char *error) {
  if (c == nullptr || error == nullptr)
    return;
  // The encoded copy can be changed, the message passed in cannot. An empty message is harmless,
  // as its first byte is the closing zero, which toupper leaves alone.
  char *text = window_customize_vis(error);
  // toupper is defined for unsigned char values, so a byte above 127 must not reach it as a
  // negative number.
  text[0] = (char)toupper((unsigned char)text[0]);
  status_message_set(c, -1, 1, 0, 0, "%s", text);
  free(text);
}

// Opens the chooser's inline prompt owning item (a copy made for it).
static void window_customize_prompt(struct window_customize_modedata *data, struct client *c,
                                    const char *msg, const char *input, int flags,
                                    mode_tree_prompt_input_cb cb,
                                    struct window_customize_itemdata *item) {
  mode_tree_set_prompt(data->data, c, msg, input, PROMPT_TYPE_COMMAND, flags, cb,
                       window_customize_free_prompt, item);
}

// The answer of a prompt: none unless it was accepted while the mode is alive.
static const char *window_customize_answer(struct window_customize_itemdata *item,
                                           const char *s, int done) {
  // Final answers count, not the reports of text being typed or a cancelled prompt. The prompt's
  // copy can outlive the mode, hence the look at dead.
  if (done != PROMPT_DONE_FINAL || s == nullptr || item->data->dead)
    return nullptr;
  return s;
}

// What an answer callback returns when there is nothing to store: 0 keeps the prompt open while
// its text is still changing, 1 lets it close in the other cases.
static int window_customize_close(int done) { return done == PROMPT_DONE_CHANGE ? 0 : 1; }

// The first numeric array key with no value, so that a new value is appended.
static char *window_customize_free_key(struct options_entry *o) {
  char key[16];
  // Gaps are filled first: with keys 0, 1 and 3 in use the result is "2". The loop ends because an
  // array holds a finite number of keys.
  for (unsigned int i = 0;; i++) {
    xsnprintf(key, sizeof key, "%u", i);
    if (options_array_get(o, key) == nullptr)
      return xstrdup(key);
  }
}

// Stores value into the item's option: 0 on success, else -1 with the cause.
static int window_customize_store_option(struct window_customize_itemdata *item,
                                         const char *value, char **cause) {
  // The entry is looked up now and not carried in the item, because it may have been replaced or
  // removed while the prompt or editor was open.
  struct options_entry *o = options_get_only(item->oo, item->name);
  if (o != nullptr && options_is_array(o)) {
    // Without a key the value goes to the first free one. Both ways give an allocated string, so
    // one free serves for both.
    char *key = item->array_key != nullptr ? xstrdup(item->array_key)
                                           : window_customize_free_key(o);
    int rv = options_array_set(o, key, value, 0, cause);
    free(key);
    return rv;
  }
  const struct options_table_entry *oe = options_search(item->name);
  // The search may come back with an entry of another name, so the names must match exactly before
  // the table's rules are applied.
  if (*item->name == '@' || oe == nullptr || strcmp(oe->name, item->name) != 0) {
    // A user option may be set in a tree that has none of it yet.
    if (*item->name != '@') {
      *cause = xstrdup("bad option name");
      // The cause is allocated here and belongs to the caller, as with the causes the options
      // functions give back.
      return -1;
    }
    options_set_string(item->oo, item->name, 0, "%s", value);
    return 0;
  }
  // A table option goes through its entry, which turns the text into the option's type or fails
  // with a cause.
  return options_from_string(item->oo, oe, item->name, value, 0, cause);
}

static void window_customize_option_changed(struct window_customize_itemdata *item) {
  // A user hook has no table entry, so its name is registered as an event here. That comes before
  // the push, so the hook is known by the time the change is acted on.
  if (item->hook && *item->name == '@')
    hooks_add_event(item->name);
  options_push_changes(item->name);
}

static int window_customize_set_option_callback(struct client *c, void *itemdata, const char *s,
                                                int done) {
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  struct window_customize_modedata *data = item->data;
  const char *text = window_customize_answer(item, s, done);
  // An empty answer leaves the option alone. The item is checked again because the tree it points
  // to may have gone since the prompt was opened.
  if (text == nullptr || *text == '\0' || !window_customize_check_item(data, item, nullptr))
    return window_customize_close(done);
  char *cause = nullptr;
  // On failure nothing is refreshed; the cause is shown on the status line and the prompt closes.
  if (window_customize_store_option(item, text, &cause) != 0) {
    window_customize_error(c, cause);
    free(cause);
    return 1;
  }
  window_customize_option_changed(item);
  window_customize_refresh(data);
  return 1;
}

// Moves between the global and the local scope of the same kind. A global window option with
// global 0 and pane 1 becomes a pane option, with pane 0 a window option; a pane option with
// global 1 becomes a global window option. The pane argument has no effect on session scopes.
static enum window_customize_scope window_customize_choose_scope(
    enum window_customize_scope scope, int global, int pane) {
  switch (scope) {
  case WINDOW_CUSTOMIZE_GLOBAL_SESSION:
    return global ? scope : WINDOW_CUSTOMIZE_SESSION;
  case WINDOW_CUSTOMIZE_SESSION:
    return global ? WINDOW_CUSTOMIZE_GLOBAL_SESSION : scope;
  case WINDOW_CUSTOMIZE_GLOBAL_WINDOW:
    if (global)
      return scope;
    return pane ? WINDOW_CUSTOMIZE_PANE : WINDOW_CUSTOMIZE_WINDOW;
  case WINDOW_CUSTOMIZE_WINDOW:
  case WINDOW_CUSTOMIZE_PANE:
    if (global)
      return WINDOW_CUSTOMIZE_GLOBAL_WINDOW;
    return pane ? WINDOW_CUSTOMIZE_PANE : WINDOW_CUSTOMIZE_WINDOW;
  // The remaining scopes, the server among them, have no counterpart to switch to.
  default:
    return scope;
  }
}

// Flags and choices change at once; other options open a prompt whose answer goes to
// window_customize_set_option_callback. The global and pane arguments say which scope the key
// asked for.
static void window_customize_set_option(struct window_customize_modedata *data,
                                        struct client *c,
                                        struct window_customize_itemdata *item, int global,
                                        int pane) {
  struct cmd_find_state *fs = window_customize_get_fs(data);
  struct options_entry *o = window_customize_item_option(data, item, fs);
  if (o == nullptr)
    return;
  const struct options_table_entry *oe = options_table_entry(o);
  // A user option has no table entry to rule the pane out, so it may be set on the pane.
  if (oe != nullptr && !(oe->scope & OPTIONS_TABLE_PANE))
    pane = 0;

  enum window_customize_scope scope = item->scope;
  struct options *oo = item->oo;
  // An array keeps the item's own scope and tree, because the element being changed lives there.
  if (!options_is_array(o)) {
    scope = window_customize_choose_scope(item->scope, global, pane);
    // The tree needs looking up only when the scope differs. There may be none for the new scope,
    // in which case nothing is changed.
    if (scope != item->scope)
      oo = window_customize_get_tree(scope, fs);
  }
  if (oo == nullptr)
    return;

  if (oe != nullptr && !options_is_array(o) &&
      (oe->type == OPTIONS_TABLE_FLAG || oe->type == OPTIONS_TABLE_CHOICE)) {
    // Read through the chosen tree and not the item's, so the step starts from the value in force
    // in the scope that is about to be set.
    long long value = options_get_number(oo, item->name);
    if (oe->type == OPTIONS_TABLE_FLAG) {
      value = !value;
    } else {
      // The choices end with a null pointer, so stepping past the last one returns to the first:
      // with three choices, 2 becomes 3, finds the null and turns into 0. The sign is tested
      // before the value is used as an index.
      value++;
      if (value < 0 || oe->choices[value] == nullptr)
        value = 0;
    }
    options_set_number(oo, item->name, value);
    options_push_changes(item->name);
    return;
  }

  char *scope_text = window_customize_scope_text(scope, fs);
  // Gives "(name, for ...) " when the scope has a text and "(name, global) " when it has none; a
  // server option shows just "(name) ", as it has no other scope to be told from.
  const char *space = "";
  if (*scope_text != '\0')
    space = ", for ";
  else if (scope != WINDOW_CUSTOMIZE_SERVER)
    space = ", global";
  char *name = window_customize_vis(item->name);
  char *msg;
  if (options_is_array(o)) {
    if (item->array_key != nullptr) {
      char *key = window_customize_vis(item->array_key);
      xasprintf(&msg, "(%s[%s]%s%s) ", name, key, space, scope_text);
      free(key);
    } else {
      // The [+] stands for a new element, whose key is picked when the answer is stored.
      xasprintf(&msg, "(%s[+]%s%s) ", name, space, scope_text);
    }
  } else {
    xasprintf(&msg, "(%s%s%s) ", name, space, scope_text);
  }
  free(name);
  free(scope_text);

  char *value = options_to_string(o, item->array_key, 0);
  struct window_customize_itemdata *copy = window_customize_copy_item(data, item);
  // The copy is pointed at the chosen scope and tree; otherwise the answer would go back to where
  // the shown value was found.
  copy->scope = scope;
  copy->oo = oo;
  window_customize_prompt(data, c, msg, value, PROMPT_NOFORMAT,
                          window_customize_set_option_callback, copy);
  free(value);
  free(msg);
}

static int window_customize_set_environ_callback(struct client *, void *itemdata, const char *s,
                                                 int done) {
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  struct window_customize_modedata *data = item->data;
  const char *text = window_customize_answer(item, s, done);
  // Unlike an option, a variable accepts an empty answer and is then set to an empty value.
  if (text == nullptr || !window_customize_check_item(data, item, nullptr))
    return window_customize_close(done);
  struct environ_entry *envent = environ_find(item->env, item->name);
  // Setting a value must not lose flags such as hidden. They are taken from the entry as it is
  // now, or from the item if the entry has gone.
  int flags = envent != nullptr ? envent->flags : item->env_flags;
  environ_set(item->env, item->name, flags, "%s", text);
  window_customize_refresh(data);
  return 1;
}

static void window_customize_set_environ(struct window_customize_modedata *data,
                                         struct client *c,
                                         struct window_customize_itemdata *item, int global) {
  struct cmd_find_state *fs = window_customize_get_fs(data);
  // The variable must exist under the item's own scope, since its value is offered for editing,
  // even if the answer is then stored in the global environment.
  struct environ_entry *envent = window_customize_item_variable(data, item, fs);
  if (envent == nullptr)
    return;
  enum window_customize_scope scope =
      global ? WINDOW_CUSTOMIZE_GLOBAL_ENVIRONMENT : item->scope;
  struct environ *env = window_customize_get_environ(scope, fs);
  if (env == nullptr)
    return;

  char *scope_text = window_customize_scope_text(scope, fs);
  const char *space = "";
  if (*scope_text != '\0')
    space = ", for ";
  else if (scope == WINDOW_CUSTOMIZE_GLOBAL_ENVIRONMENT)
    space = ", global";
  char *name = window_customize_vis(item->name);
  char *msg;
  xasprintf(&msg, "(%s%s%s) ", name, space, scope_text);
  free(name);
  free(scope_text);

  struct window_customize_itemdata *copy = window_customize_copy_item(data, item);
  // The answer goes to the chosen environment: for a session variable with global set, the
  // session's own entry is left alone.
  copy->scope = scope;
  copy->env = env;
  // A removed variable has no value, so its prompt starts empty; accepting it sets the variable
  // again.
  window_customize_prompt(data, c, msg, envent->value != nullptr ? envent->value : "",
                          PROMPT_NOFORMAT, window_customize_set_environ_callback, copy);
  free(msg);
}

static struct key_binding *window_customize_get_binding(struct window_customize_itemdata *item,
                                                        struct key_table **tablep) {
  if (item->type != WINDOW_CUSTOMIZE_BINDING)
    return nullptr;
  // Found by name and without creating it, because the table may have gone since the item was
  // made. Callers get null for a missing table and for a missing key alike.
  struct key_table *table = key_bindings_get_table(item->table, 0);
  if (table == nullptr)
    return nullptr;
  if (tablep != nullptr)
    *tablep = table;
  return key_bindings_get(table, item->key);
}

// The key binding line an editing key acts on: "Command", "Note", "Repeat" or the key itself.
static const char *window_customize_binding_line(struct window_customize_modedata *data) {
  const char *name = mode_tree_get_current_name(data->data);
  return name != nullptr ? name : "";
}

static int window_customize_binding_callback(struct client *c, void *itemdata, const char *s,
                                             int done) {
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  struct window_customize_modedata *data = item->data;
  const char *text = window_customize_answer(item, s, done);
  struct key_binding *bd;
  // The binding is looked up afresh, since it may have been removed while the prompt was open.
  // Empty answers are dropped, so a note cannot be cleared from the prompt, though it can be in
  // the editor.
  if (text == nullptr || *text == '\0' || (bd = window_customize_get_binding(item, nullptr)) ==
                                               nullptr)
    return window_customize_close(done);
  // The prompt remembers which line it edits in the item's array key.
  if (strcmp(item->array_key, "Command") == 0) {
    // Parsing comes before the old list is touched, so a mistake in the text leaves the binding as
    // it was. On failure the error string has to be freed here.
    struct cmd_parse_result *pr = cmd_parse_from_string(text, nullptr);
    if (pr->status != CMD_PARSE_SUCCESS) {
      window_customize_error(c, pr->error);
      free(pr->error);
      return 1;
    }
    cmd_list_free(bd->cmdlist);
    // The parsed list now belongs to the binding and must not be freed here.
    bd->cmdlist = pr->cmdlist;
  } else {
    free(bd->note);
    bd->note = xstrdup(text);
  }
  window_customize_refresh(data);
  return 1;
}

static void window_customize_edit_binding(struct window_customize_modedata *data,
                                          struct client *c,
                                          struct window_customize_itemdata *item) {
  struct key_binding *bd = window_customize_get_binding(item, nullptr);
  if (bd == nullptr)
    return;
  const char *line = window_customize_binding_line(data);
  // Repeat is a single bit, so it is flipped on the spot without a prompt.
  if (strcmp(line, "Repeat") == 0) {
    bd->flags ^= KEY_BINDING_REPEAT;
    return;
  }
  char *input;
  if (strcmp(line, "Command") == 0)
    input = cmd_list_print(bd->cmdlist, 0);
  else if (strcmp(line, "Note") == 0)
    input = xstrdup(bd->note != nullptr ? bd->note : "");
  else
    return;
  char *name = window_customize_vis(item->name);
  char *msg;
  xasprintf(&msg, "(%s) ", name);
  free(name);
  struct window_customize_itemdata *copy = window_customize_copy_item(data, item);
  // The line's name takes the place of the array key, which a binding does not use, so that the
  // callback knows what to store. The copy's old key is freed first so it does not leak.
  free(copy->array_key);
  copy->array_key = xstrdup(line);
  window_customize_prompt(data, c, msg, input, PROMPT_NOFORMAT,
                          window_customize_binding_callback, copy);
  free(msg);
  free(input);
}

// Splits "word blanks rest": the word (owned) and where the rest starts; without a word and a
// rest, usage is shown on the client and there is no word.
static char *window_customize_split(struct client *c, const char *text, const char **rest,
                                    const char *usage) {
  // For "@name  two words" the word is "@name" and the rest "two words": blanks after the word are
  // skipped, later ones stay. A text that starts with a blank has no word and gets the usage
  // message.
  size_t n = strcspn(text, " \t");
  const char *cp = text + n;
  cp += strspn(cp, " \t");
  if (*cp == '\0' || n == 0) {
    if (c != nullptr)
      status_message_set(c, -1, 1, 0, 0, "%s", usage);
    return nullptr;
  }
  *rest = cp;
  // rest is set only on success, so callers must test the word before using it.
  return xstrndup(text, n);
}

static int window_customize_new_option_callback(struct client *c, void *itemdata, const char *s,
                                                int done) {
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  struct window_customize_modedata *data = item->data;
  const char *text = window_customize_answer(item, s, done);
  if (text == nullptr || *text == '\0')
    return window_customize_close(done);
  const char *value;
  char *word = window_customize_split(c, text, &value, "User option must be @name value");
  if (word == nullptr)
    return 1;
  char *index = nullptr;
  int ambiguous = 0;
  // options_match also splits off an array index, which has no use here, so it is freed unread.
  char *name = options_match(word, &index, &ambiguous);
  free(word);
  free(index);
  // Refusing names without @ keeps this prompt from setting a built-in option as if it were a user
  // one.
  if (name == nullptr || *name != '@') {
    if (c != nullptr)
      status_message_set(c, -1, 1, 0, 0, "User %s name must start with @",
                         item->hook ? "hook" : "option");
    free(name);
    return 1;
  }
  // The tree is found from the scope now, because the item was made from a section line and
  // carries none.
  struct options *oo = window_customize_get_tree(item->scope, window_customize_get_fs(data));
  if (oo != nullptr) {
    options_set_string(oo, name, 0, "%s", value);
    // As in window_customize_option_changed, the event is registered before the change is pushed.
    if (item->hook)
      hooks_add_event(name);
    options_push_changes(name);
    window_customize_refresh(data);
  }
  free(name);
  return 1;
}

// Takes two forms: "NAME=value" sets a variable, "-NAME" clears one.
static int window_customize_new_environ_callback(struct client *c, void *itemdata,
                                                 const char *s, int done) {
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  struct window_customize_modedata *data = item->data;
  const char *text = window_customize_answer(item, s, done);
  if (text == nullptr || *text == '\0')
    return window_customize_close(done);
  struct environ *env = window_customize_get_environ(item->scope, window_customize_get_fs(data));
  if (env == nullptr)
    return 1;
  if (*text == '-') {
    const char *name = text + 1;
    // An equals sign cannot be part of a name, so "-A=b" is refused like a lone "-".
    if (*name == '\0' || strchr(name, '=') != nullptr) {
      if (c != nullptr) {
        char *shown = window_customize_vis(text);
        status_message_set(c, -1, 1, 0, 0, "Bad environment variable: %s", shown);
        free(shown);
      }
      return 1;
    }
    // Uses environ_clear, while unsetting a variable with the u key goes through environ_unset.
    environ_clear(env, name);
  } else {
    // The first equals sign divides the text, so "A=b=c" sets A to "b=c" and "A=" sets it to an
    // empty value. With nothing before the sign there is no name, and the text is refused.
    const char *eq = strchr(text, '=');
    if (eq == nullptr || eq == text) {
      if (c != nullptr)
        status_message_set(c, -1, 1, 0, 0, "Environment variable must be NAME=value");
      return 1;
    }
    char *name = xstrndup(text, (size_t)(eq - text));
    environ_set(env, name, 0, "%s", eq + 1);
    free(name);
  }
  window_customize_refresh(data);
  return 1;
}

static int window_customize_new_key_callback(struct client *c, void *itemdata, const char *s,
                                             int done) {
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  struct window_customize_modedata *data = item->data;
  const char *text = window_customize_answer(item, s, done);
  if (text == nullptr || *text == '\0')
    return window_customize_close(done);
  const char *command;
  char *word = window_customize_split(c, text, &command, "Key binding must be key command");
  if (word == nullptr)
    return 1;
  // The word is turned into a key code before the command is parsed, so when both are wrong the
  // user is told about the key.
  key_code key = key_string_lookup_string(word);
  if (key == KEYC_NONE || key == KEYC_UNKNOWN) {
    if (c != nullptr) {
      char *shown = window_customize_vis(word);
      status_message_set(c, -1, 1, 0, 0, "Unknown key: %s", shown);
      free(shown);
    }
    free(word);
    return 1;
  }
  free(word);
  struct cmd_parse_result *pr = cmd_parse_from_string(command, nullptr);
  if (pr->status != CMD_PARSE_SUCCESS) {
    window_customize_error(c, pr->error);
    free(pr->error);
    return 1;
  }
  // Reached only with a valid key and a parsed command. The new binding starts without a note and
  // without repeat, and takes over the command list.
  key_bindings_add(item->table, key, nullptr, 0, pr->cmdlist);
  window_customize_refresh(data);
  return 1;
}

// Enter on a section line: a prompt for a new entry of that section.
static void window_customize_add_new(struct window_customize_modedata *data, struct client *c) {
  struct mode_tree *mtd = data->data;
  // The current line is used as an index just below, so it must lie inside a list that is not
  // empty.
  if (mtd->line_list.empty() || mtd->current >= mtd->line_list.size())
    return;
  uint64_t tag = mtd->line_list[mtd->current].item->tag;

  // A zeroed item on the stack that is filled in for the section and then copied for the prompt;
  // it owns nothing and is not freed.
  struct window_customize_itemdata proto = {};
  proto.type = WINDOW_CUSTOMIZE_OPTION;
  const char *msg = nullptr, *input = "";
  mode_tree_prompt_input_cb cb = window_customize_new_option_callback;
  // Declared outside the switch because msg may point into it until the prompt has been opened.
  std::string owned;
  switch (tag) {
  case WINDOW_CUSTOMIZE_TAG_SERVER:
  case WINDOW_CUSTOMIZE_TAG_SESSION:
  case WINDOW_CUSTOMIZE_TAG_WINDOW:
    // New options go to the local scope: the session section to the session, the window section to
    // the pane.
    proto.scope = tag == WINDOW_CUSTOMIZE_TAG_SERVER    ? WINDOW_CUSTOMIZE_SERVER
                  : tag == WINDOW_CUSTOMIZE_TAG_SESSION ? WINDOW_CUSTOMIZE_SESSION
                                                        : WINDOW_CUSTOMIZE_PANE;
    msg = "New user option: ";
    input = "@";
    break;
  case WINDOW_CUSTOMIZE_TAG_SESSION_HOOKS:
  case WINDOW_CUSTOMIZE_TAG_WINDOW_HOOKS:
    proto.scope = tag == WINDOW_CUSTOMIZE_TAG_SESSION_HOOKS ? WINDOW_CUSTOMIZE_SESSION
                                                            : WINDOW_CUSTOMIZE_PANE;
    // Makes the callback register the name as a hook event and word its error for a hook.
    proto.hook = 1;
    msg = "New user hook: ";
    input = "@";
    break;
  case WINDOW_CUSTOMIZE_TAG_GLOBAL_ENVIRONMENT:
  case WINDOW_CUSTOMIZE_TAG_SESSION_ENVIRONMENT:
    proto.type = WINDOW_CUSTOMIZE_VARIABLE;
    proto.scope = tag == WINDOW_CUSTOMIZE_TAG_GLOBAL_ENVIRONMENT
                      ? WINDOW_CUSTOMIZE_GLOBAL_ENVIRONMENT
                      : WINDOW_CUSTOMIZE_SESSION_ENVIRONMENT;
    msg = "New environment: ";
    cb = window_customize_new_environ_callback;
    break;
  default:
    // A key table's section is tagged with the table itself.
    for (struct key_table *table = key_bindings_first_table(); table != nullptr;
         table = key_bindings_next_table(table)) {
      // The tag is compared as a number and not turned back into a pointer, so the tag of a table
      // no longer in the list finds no match here.
      if ((uint64_t)(uintptr_t)table != tag)
        continue;
      proto.type = WINDOW_CUSTOMIZE_BINDING;
      proto.scope = WINDOW_CUSTOMIZE_KEY;
      proto.table = table->name;
      char *shown = window_customize_vis(table->name);
      owned = std::string("New key in ") + shown + ": ";
      free(shown);
      msg = owned.c_str();
      cb = window_customize_new_key_callback;
      break;
    }
    break;
  }
  // No message means the section takes no new entries, and Enter does nothing there.
  if (msg == nullptr)
    return;
  struct window_customize_itemdata *copy = window_customize_copy_item(data, &proto);
  window_customize_prompt(data, c, msg, input, PROMPT_NOFORMAT, cb, copy);
}

static int window_customize_rename_callback(struct client *c, void *itemdata, const char *s,
                                            int done) {
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  struct window_customize_modedata *data = item->data;
  const char *text = window_customize_answer(item, s, done);
  if (text == nullptr || *text == '\0' || !window_customize_check_item(data, item, nullptr))
    return window_customize_close(done);
  struct options_entry *o = options_get_only(item->oo, item->name);
  // The old element must still exist and the new key must be free, so a rename cannot overwrite
  // another element. Keeping the same key ends here too, as that key is taken.
  if (o == nullptr || options_array_get(o, item->array_key) == nullptr ||
      options_array_get(o, text) != nullptr)
    return 1;
  char *value = options_to_string(o, item->array_key, 0);
  char *cause = nullptr;
  // The value is stored under the new key before the old one is removed, so a failure leaves the
  // array as it was.
  if (options_array_set(o, text, value, 0, &cause) != 0) {
    window_customize_error(c, cause);
    free(cause);
    free(value);
    return 1;
  }
  free(value);
  // A null value removes the element.
  options_array_set(o, item->array_key, nullptr, 0, nullptr);
  options_push_changes(item->name);
  window_customize_refresh(data);
  return 1;
}

static void window_customize_rename(struct window_customize_modedata *data, struct client *c,
                                    struct window_customize_itemdata *item) {
  // Only array keys can be renamed here; an option as a whole keeps its name.
  if (item->type != WINDOW_CUSTOMIZE_OPTION || item->array_key == nullptr ||
      !window_customize_check_item(data, item, nullptr))
    return;
  char *name = window_customize_vis(item->name);
  char *key = window_customize_vis(item->array_key);
  char *msg;
  xasprintf(&msg, "(%s[%s]) ", name, key);
  free(name);
  free(key);
  window_customize_prompt(data, c, msg, item->array_key, PROMPT_NOFORMAT,
                          window_customize_rename_callback,
                          window_customize_copy_item(data, item));
  free(msg);
}

static void window_customize_reset_option(struct window_customize_itemdata *item) {
  // Goes from the item's tree up through its parents and handles each entry found on the way.
  // Resetting the item's tree alone could bring a changed parent value into view instead of the
  // default. Changes are pushed once, after the last tree.
  for (struct options *oo = item->oo; oo != nullptr; oo = options_get_parent(oo)) {
    struct options_entry *o = options_get_only(oo, item->name);
    if (o != nullptr)
      options_remove_or_default(o, nullptr, nullptr);
  }
  options_push_changes(item->name);
}

// Resets or unsets one item; the current line moves up first when its item is about to vanish.
static void window_customize_change_item(struct window_customize_modedata *data,
                                         struct window_customize_itemdata *item,
                                         enum window_customize_change change) {
  // Works out in advance whether this is the selected item. The tree is not rebuilt here; both
  // callers refresh it once they are done, so the item stays usable throughout.
  int current = mode_tree_get_current(data->data) == item;
  struct key_table *table = nullptr;
  switch (item->type) {
  case WINDOW_CUSTOMIZE_BINDING: {
    struct key_binding *bd = window_customize_get_binding(item, &table);
    if (bd == nullptr)
      break;
    if (change == WINDOW_CUSTOMIZE_RESET) {
      // A binding with a default goes back to it and keeps its line. One without a default
      // disappears on reset, so the selection has to move up first.
      struct key_binding *dd = key_bindings_get_default(table, item->key);
      if (dd != nullptr) {
        // Printed text is compared, as the lists are separate objects; an equal binding is left
        // alone.
        char *a = cmd_list_print(bd->cmdlist, 0), *b = cmd_list_print(dd->cmdlist, 0);
        int same = strcmp(a, b) == 0;
        free(a);
        free(b);
        if (same)
          break;
      } else if (current) {
        mode_tree_up(data->data, 0);
      }
      key_bindings_reset(item->table, item->key);
    } else {
      if (current)
        mode_tree_up(data->data, 0);
      key_bindings_remove(item->table, item->key);
    }
    break;
  }
  case WINDOW_CUSTOMIZE_VARIABLE:
    // Variables have no default to go back to, so a reset passes over them, for instance when they
    // are tagged along with options.
    if (change == WINDOW_CUSTOMIZE_RESET || !window_customize_check_item(data, item, nullptr))
      break;
    if (current)
      mode_tree_up(data->data, 0);
    environ_unset(item->env, item->name);
    break;
  case WINDOW_CUSTOMIZE_OPTION: {
    if (!window_customize_check_item(data, item, nullptr))
      break;
    if (change == WINDOW_CUSTOMIZE_RESET) {
      // An array element is not reset on its own; a tagged one is passed over.
      if (item->array_key == nullptr)
        window_customize_reset_option(item);
      break;
    }
    struct options_entry *o = options_get_only(item->oo, item->name);
    if (o == nullptr)
      break;
    // The selection moves up only for an array element, whose line goes away with it.
    if (item->array_key != nullptr && current)
      mode_tree_up(data->data, 0);
    // With a key this takes out one element, without one it applies to the option as a whole.
    options_remove_or_default(o, item->array_key, nullptr);
    options_push_changes(item->name);
    break;
  }
  }
}

// Nothing but "y" or "Y" agrees; other answers, an empty one included, leave things unchanged.
static int window_customize_yes(struct window_customize_itemdata *item, const char *s, int done) {
  const char *text = window_customize_answer(item, s, done);
  return text != nullptr && (strcmp(text, "y") == 0 || strcmp(text, "Y") == 0);
}

static int window_customize_change_current_callback(struct client *, void *itemdata,
                                                    const char *s, int done) {
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  struct window_customize_modedata *data = item->data;
  if (!window_customize_yes(item, s, done))
    return window_customize_close(done);
  // The prompt's own item is blank and only leads to the data; the entry to change is the one on
  // the current line, if that line has one.
  auto *current = static_cast<struct window_customize_itemdata *>(
      mode_tree_get_current(data->data));
  if (current != nullptr)
    window_customize_change_item(data, current, data->change);
  window_customize_refresh(data);
  return 1;
}

static void window_customize_change_each(void *modedata, void *itemdata, struct client *,
                                         key_code) {
  auto *data = static_cast<struct window_customize_modedata *>(modedata);
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  // A tagged line may have no item, and there is nothing to change on it.
  if (item != nullptr)
    window_customize_change_item(data, item, data->change);
}

static int window_customize_change_tagged_callback(struct client *c, void *itemdata,
                                                   const char *s, int done) {
  auto *item = static_cast<struct window_customize_itemdata *>(itemdata);
  struct window_customize_modedata *data = item->data;
  if (!window_customize_yes(item, s, done))
    return window_customize_close(done);
  mode_tree_each_tagged(data->data, window_customize_change_each, c, KEYC_NONE, 0);
  // One refresh after the walk, so the list is not rebuilt while it is still being gone through.
  window_customize_refresh(data);
  return 1;
}

static void window_customize_confirm(struct window_customize_modedata *data, struct client *c,
                                     const char *msg, enum window_customize_change change,
                                     mode_tree_prompt_input_cb cb) {
  // The kind of change is kept in the mode's data, where the callbacks read it, as the blank item
  // has no room for it. It must be set before the answer can arrive.
  data->change = change;
  struct window_customize_itemdata proto = {};
  window_customize_prompt(data, c, msg, "",
                          data->prompt_flags | PROMPT_SINGLE | PROMPT_NOFORMAT, cb,
                          window_customize_copy_item(data, &proto));
}

// Runs once the editor has ended. It owns buf and the editor record, so both must be freed on
// every way out.
static void window_customize_finish_edit(char *buf, size_t len, void *arg) {
  auto *ed = static_cast<struct window_customize_editor *>(arg);
  struct window_customize_itemdata *item = ed->item;
  struct window_customize_modedata *data = item->data;
  struct window_pane *wp = window_pane_find_by_id(ed->wp_id);
  // The pane must still exist and have this very mode, with the same data, at the front; otherwise
  // the text is dropped.
  int in_mode = wp != nullptr && !wp->modes.empty() &&
                wp->modes.front()->mode == &window_customize_mode &&
                wp->modes.front()->data == data;
  // The mode is alive (ending it cancels this callback) but another mode may be on top of it:
  // it forgets the editor all the same, since the editor's state goes away after this call.
  if (data->editor == ed->state) {
    data->editor = nullptr;
    data->editor_data = nullptr;
  }
  // A file that comes back empty counts as no edit. To store an empty value the file has to hold a
  // lone newline, which is stripped below.
  if (!in_mode || buf == nullptr || len == 0 || data->dead) {
    free(buf);
    window_customize_free_editor(ed);
    return;
  }

  // The value is text: it ends at the first zero byte, less one final newline.
  std::string text(buf, strnlen(buf, len));
  free(buf);
  // One newline is taken off, since editors add one at the end of a file: "a\n\n" becomes "a\n"
  // and a lone "\n" becomes empty.
  if (!text.empty() && text.back() == '\n')
    text.pop_back();

  int changed = 0;
  struct key_binding *bd;
  switch (ed->kind) {
  case WINDOW_CUSTOMIZE_EDIT_OPTION: {
    if (!window_customize_check_item(data, item, nullptr))
      break;
    char *cause = nullptr;
    if (window_customize_store_option(item, text.c_str(), &cause) == 0) {
      window_customize_option_changed(item);
      changed = 1;
    }
    // There is no client at hand to show the cause to, so a value that is refused is dropped
    // silently and the old one stays.
    free(cause);
    break;
  }
  case WINDOW_CUSTOMIZE_EDIT_COMMAND:
    if ((bd = window_customize_get_binding(item, nullptr)) != nullptr) {
      struct cmd_parse_result *pr = cmd_parse_from_string(text.c_str(), nullptr);
      // As with the prompt, the old list is freed only once the new text has parsed.
      if (pr->status == CMD_PARSE_SUCCESS) {
        cmd_list_free(bd->cmdlist);
        bd->cmdlist = pr->cmdlist;
        changed = 1;
      } else {
        free(pr->error);
      }
    }
    break;
  case WINDOW_CUSTOMIZE_EDIT_NOTE:
    if ((bd = window_customize_get_binding(item, nullptr)) != nullptr) {
      free(bd->note);
      // An empty text leaves the binding without a note, and the preview then shows its standard
      // sentence for that.
      bd->note = text.empty() ? nullptr : xstrdup(text.c_str());
      changed = 1;
    }
    break;
  case WINDOW_CUSTOMIZE_EDIT_VARIABLE:
    if (window_customize_check_item(data, item, nullptr)) {
      struct environ_entry *envent = environ_find(item->env, item->name);
      // Keeps the flags of the entry as it is now, falling back to those copied with the item.
      int flags = envent != nullptr ? envent->flags : item->env_flags;
      environ_set(item->env, item->name, flags, "%s", text.c_str());
      changed = 1;
    }
    break;
  }
  if (changed)
    window_customize_refresh(data);
  // Comes after the refresh, because it gives up this run's reference to the data.
  window_customize_free_editor(ed);
}

static void window_customize_edit(struct window_customize_modedata *data, struct client *c,
                                  struct window_customize_itemdata *item) {
  // One editor at a time: data->editor has room for a single run.
  if (data->editor != nullptr || item == nullptr)
    return;
  char *text = nullptr;
  enum window_customize_edit_kind kind = WINDOW_CUSTOMIZE_EDIT_OPTION;
  struct key_binding *bd;
  switch (item->type) {
  case WINDOW_CUSTOMIZE_VARIABLE: {
    struct environ_entry *envent = window_customize_item_variable(data, item, nullptr);
    // A removed variable has no value to put into the editor; it can still be set from the prompt.
    if (envent == nullptr || envent->value == nullptr)
      return;
    kind = WINDOW_CUSTOMIZE_EDIT_VARIABLE;
    text = xstrdup(envent->value);
    break;
  }
  case WINDOW_CUSTOMIZE_OPTION: {
    struct options_entry *o = window_customize_item_option(data, item, nullptr);
    if (o == nullptr)
      return;
    const struct options_table_entry *oe = options_table_entry(o);
    // Flags and choices are stepped by the set keys and have no text worth editing.
    if (oe != nullptr && (oe->type == OPTIONS_TABLE_FLAG || oe->type == OPTIONS_TABLE_CHOICE))
      return;
    text = options_to_string(o, item->array_key, 0);
    break;
  }
  case WINDOW_CUSTOMIZE_BINDING: {
    if ((bd = window_customize_get_binding(item, nullptr)) == nullptr)
      return;
    const char *line = window_customize_binding_line(data);
    if (strcmp(line, "Command") == 0) {
      kind = WINDOW_CUSTOMIZE_EDIT_COMMAND;
      text = cmd_list_print(bd->cmdlist, 0);
    } else if (strcmp(line, "Note") == 0) {
      kind = WINDOW_CUSTOMIZE_EDIT_NOTE;
      text = xstrdup(bd->note != nullptr ? bd->note : "");
    } else {
      // The repeat line and the key's own line have no text to edit.
      return;
    }
    break;
  }
  }
  // An empty value is handed over as a single newline. Saved untouched, it passes the length test
  // in window_customize_finish_edit, loses the newline there and is stored as empty again.
  if (*text == '\0') {
    free(text);
    text = xstrdup("\n");
  }

  auto *ed = static_cast<struct window_customize_editor *>(
      xcalloc(1, sizeof(struct window_customize_editor)));
  ed->wp_id = data->wp->id;
  ed->kind = kind;
  ed->item = window_customize_copy_item(data, item);
  ed->state = spawn_editor(c, text, strlen(text), window_customize_finish_edit, ed);
  free(text);
  // Without a state the editor did not start, so the record is freed here and the mode carries on
  // as if the key had not been pressed.
  if (ed->state == nullptr) {
    window_customize_free_editor(ed);
    return;
  }
  // From now on window_customize_key holds back ordinary keys, until the callback clears both
  // fields.
  data->editor = ed->state;
  data->editor_data = ed;
}

static int window_customize_is_exit(key_code key) {
  // Control-C can arrive as the raw control byte or as c with the control modifier, so both are
  // accepted, next to Escape and q.
  return key == '\003' || key == ('c' | KEYC_CTRL) || key == '\033' || key == 'q';
}

void window_customize_key(struct window_mode_entry *wme, struct client *c, struct session *,
                          struct winlink *, key_code key, struct mouse_event *m) {
  struct window_pane *wp = wme->wp;
  auto *data = static_cast<struct window_customize_modedata *>(wme->data);
  // While an editor runs, the exit keys work and other keys just redraw the list with the notice,
  // so nothing can be changed underneath the edit.
  if (data->editor != nullptr) {
    if (window_customize_is_exit(key)) {
      // Ending the mode may free its data, so nothing of it is touched afterwards.
      window_pane_reset_mode(wp);
      return;
    }
    mode_tree_draw(data->data);
    window_customize_draw_notice(data);
    wp->flags |= PANE_REDRAW;
    return;
  }

  // The tree sees the key first and may move the selection or change the key, so the current item
  // is fetched after this call.
  int finished = mode_tree_key(data->data, c, &key, m, nullptr, nullptr);
  auto *item = static_cast<struct window_customize_itemdata *>(mode_tree_get_current(data->data));
  char *msg;
  switch (key) {
  case '\r':
  case 's':
    if (item == nullptr) {
      window_customize_add_new(data, c);
      break;
    }
    if (item->type == WINDOW_CUSTOMIZE_OPTION) {
      // Not global, pane allowed: the option is set as locally as its table entry permits.
      window_customize_set_option(data, c, item, 0, 1);
      options_push_changes(item->name);
    } else if (item->type == WINDOW_CUSTOMIZE_VARIABLE) {
      window_customize_set_environ(data, c, item, 0);
    } else {
      window_customize_edit_binding(data, c, item);
    }
    // A flag or choice has already changed by now, so the lines are built anew. The old item must
    // not be used after this.
    mode_tree_build(data->data);
    break;
  case 'S':
  case 'W':
    // Bindings belong to a key table and have no global counterpart.
    if (item == nullptr || item->type == WINDOW_CUSTOMIZE_BINDING)
      break;
    // The same set functions as for s, with global set to 1.
    if (item->type == WINDOW_CUSTOMIZE_OPTION)
      window_customize_set_option(data, c, item, 1, 1);
    else
      window_customize_set_environ(data, c, item, 1);
    mode_tree_build(data->data);
    break;
  case 'w':
    if (item == nullptr || item->type != WINDOW_CUSTOMIZE_OPTION)
      break;
    // With pane 0 a window option is set on the window instead of the pane.
    window_customize_set_option(data, c, item, 0, 0);
    options_push_changes(item->name);
    mode_tree_build(data->data);
    break;
  case 'd':
    // Refuses what window_customize_change_item would skip on a reset, so no question is asked
    // that leads to nothing.
    if (item == nullptr || item->type == WINDOW_CUSTOMIZE_VARIABLE ||
        (item->type == WINDOW_CUSTOMIZE_OPTION && item->array_key != nullptr))
      break;
    msg = window_customize_vis(item->name);
    {
      char *prompt;
      xasprintf(&prompt, "Reset %s to default? ", msg);
      window_customize_confirm(data, c, prompt, WINDOW_CUSTOMIZE_RESET,
                               window_customize_change_current_callback);
      free(prompt);
    }
    free(msg);
    break;
  case 'u':
    if (item == nullptr)
      break;
    {
      char *name = window_customize_vis(item->name);
      char *prompt;
      if (item->array_key != nullptr) {
        char *akey = window_customize_vis(item->array_key);
        xasprintf(&prompt, "Unset %s[%s]? ", name, akey);
        free(akey);
      } else {
        xasprintf(&prompt, "Unset %s? ", name);
      }
      window_customize_confirm(data, c, prompt, WINDOW_CUSTOMIZE_UNSET,
                               window_customize_change_current_callback);
      free(prompt);
      free(name);
    }
    break;
  case 'D':
  case 'U': {
    unsigned int tagged = mode_tree_count_tagged(data->data);
    // Without tagged lines no question is asked; otherwise the count is part of it, so the user
    // sees how much will change.
    if (tagged == 0)
      break;
    char *prompt;
    if (key == 'D')
      xasprintf(&prompt, "Reset %u tagged to default? ", tagged);
    else
      xasprintf(&prompt, "Unset %u tagged? ", tagged);
    window_customize_confirm(data, c, prompt,
                             key == 'D' ? WINDOW_CUSTOMIZE_RESET : WINDOW_CUSTOMIZE_UNSET,
                             window_customize_change_tagged_callback);
    free(prompt);
    break;
  }
  case 'a':
    if (item != nullptr)
      window_customize_rename(data, c, item);
    break;
  case 'e':
    window_customize_edit(data, c, item);
    break;
  case 'C':
    data->changed_only = !data->changed_only;
    // The setting decides which lines exist, so the tree has to be rebuilt and not just redrawn.
    mode_tree_build(data->data);
    break;
  case 'H':
    data->hide_global = !data->hide_global;
    mode_tree_build(data->data);
    break;
  }
  // Checked after the switch, so a key that ends the mode has had its action by then. The mode's
  // data may go with the reset, hence the return before drawing.
  if (finished) {
    window_pane_reset_mode(wp);
    return;
  }
  // The list is drawn before the notice, which would otherwise be painted over. The flag then has
  // the pane itself redrawn.
  mode_tree_draw(data->data);
  window_customize_draw_notice(data);
  wp->flags |= PANE_REDRAW;
}
