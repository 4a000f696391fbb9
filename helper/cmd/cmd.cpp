/*
 * Turns argument values into commands, and gathers commands into reference-counted lists that can
 * be copied, joined, printed and freed. cmd_parse looks up the first value with cmd_find in
 * cmd_table, has args_parse check the values against that entry, and returns a command its caller
 * owns until cmd_list_append hands it to a list. Dropping a list's last reference frees the
 * commands in it. Group numbers come from one shared counter, and copying and printing read a
 * change of number between neighbours as a group boundary. Helpers for argument vectors, template
 * text and mouse positions stand beside this and share no state with it.
 */
#include "helper/cmd/cmd.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "helper/cmd/arguments.h"
#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/screen/input_keys.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"

// Every command, in name order and ended by a null. The commands are the top floor of the helper:
// their own table (cmd_table.cpp) is put here as the program loads, before any command line is
// parsed; until then there are none.
static const struct cmd_entry *cmd_table_none[] = {nullptr};
// Points at a lone null at first, so the loops in cmd_find end at once and report an unknown
// command rather than read a null table.
const struct cmd_entry **cmd_table = cmd_table_none;

// Group numbers: one process-wide counter; every new list and every moved group takes the next.
static unsigned int cmd_list_next_group = 1;

// The message text of an ambiguous lookup is formed in a buffer of this size; names that no
// longer fit are left out.
#define CMD_AMBIGUOUS_SIZE 8192

void cmd_log_argv(int argc, char **argv, const char *fmt, ...) {
  // Leaves before the prefix is formatted, so callers can log whole vectors at no real cost while
  // logging is off.
  if (log_get_level() == 0)
    return;
  char *prefix;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&prefix, fmt, ap);
  va_end(ap);
  for (int i = 0; i < argc; i++)
    log_debug("%s: argv[%d]=%s", prefix, i, argv[i]);
  free(prefix);
}

// The old strings move to the new array by pointer and only the old array is freed. *argv must
// therefore be heap memory, and a second pointer to the old array is dead afterwards.
void cmd_prepend_argv(int *argc, char ***argv, const char *arg) {
  char **new_argv = static_cast<char **>(xreallocarray(nullptr, (size_t)*argc + 1, sizeof *new_argv));
  new_argv[0] = xstrdup(arg);
  for (int i = 0; i < *argc; i++)
    new_argv[1 + i] = (*argv)[i];
  free(*argv);
  *argv = new_argv;
  (*argc)++;
}

// The array ends up with exactly *argc pointers and no closing null, even if it came from
// cmd_copy_argv, which adds one.
void cmd_append_argv(int *argc, char ***argv, const char *arg) {
  *argv = static_cast<char **>(xreallocarray(*argv, (size_t)*argc + 1, sizeof **argv));
  (*argv)[(*argc)++] = xstrdup(arg);
}

// Lays the strings end to end, each with its terminator: "ls" and "-a" take 3 + 3 = 6 bytes. With
// len 5 the second does not fit and the result is -1, with "ls" already written. For argc 0 the
// buffer is not touched.
int cmd_pack_argv(int argc, char **argv, char *buf, size_t len) {
  if (argc == 0)
    return 0;
  cmd_log_argv(argc, argv, "%s", __func__);
  *buf = '\0';
  for (int i = 0; i < argc; i++) {
    size_t arglen = strlen(argv[i]) + 1;
    if (arglen > len)
      return -1;
    memcpy(buf, argv[i], arglen);
    buf += arglen;
    len -= arglen;
  }
  return 0;
}

// Reverses cmd_pack_argv. The strings are copied, so buf can go once this returns; bytes left over
// after argc strings are ignored.
int cmd_unpack_argv(char *buf, size_t len, int argc, char ***argv) {
  if (argc == 0) {
    *argv = nullptr;
    return 0;
  }
  if (argc < 0 || argc > CMD_ARGV_MAX || len == 0)
    return -1;
  // Ends the buffer by force, so that strlen below stops inside it even if the last string came
  // without a terminator.
  buf[len - 1] = '\0';

  *argv = static_cast<char **>(xcalloc((size_t)argc, sizeof **argv));
  for (int i = 0; i < argc; i++) {
    // The buffer held fewer strings than argc claims: "a" and "b" in 4 bytes with argc 3 leave len
    // 0 on the third turn. Slots not yet filled are null from xcalloc, so the whole vector can be
    // freed.
    if (len == 0) {
      cmd_free_argv(argc, *argv);
      *argv = nullptr;
      return -1;
    }
    size_t arglen = strlen(buf) + 1;
    (*argv)[i] = xstrdup(buf);
    buf += arglen;
    len -= arglen;
  }
  cmd_log_argv(argc, *argv, "%s", __func__);
  return 0;
}

// Allocates one slot more than argc, which stays null and ends the vector. Null entries stay null
// in the copy, and an empty vector gives null.
char **cmd_copy_argv(int argc, char **argv) {
  if (argc == 0)
    return nullptr;
  char **new_argv = static_cast<char **>(xcalloc((size_t)argc + 1, sizeof *new_argv));
  for (int i = 0; i < argc; i++) {
    if (argv[i] != nullptr)
      new_argv[i] = xstrdup(argv[i]);
  }
  return new_argv;
}

// Does nothing for argc 0, matching the null that cmd_copy_argv and cmd_unpack_argv give for an
// empty vector.
void cmd_free_argv(int argc, char **argv) {
  if (argc == 0)
    return;
  for (int i = 0; i < argc; i++)
    free(argv[i]);
  free(argv);
}

// Appends n bytes to a growing string of *len bytes in a buffer of *size; the string stays
// terminated. Growth past what can be addressed ends the process with `what`.
static void cmd_buf_add(char **buf, size_t *len, size_t *size, const char *s, size_t n,
                        const char *what) {
  // Subtracting from SIZE_MAX keeps the test itself from wrapping; past it, *len + n + 1 is a size
  // that can be represented, terminator included.
  if (n > SIZE_MAX - *len - 1)
    fatalx("%s", what);
  *buf = static_cast<char *>(xgrowarray(*buf, size, *len + n + 1, 1));
  memcpy(*buf + *len, s, n);
  *len += n;
  (*buf)[*len] = '\0';
}

// Escapes each argument with args_escape and joins them with single spaces. The buffer may start
// null because argc is not 0 past the first test: the first cmd_buf_add allocates and terminates
// it, even for an empty string. The caller frees the result.
char *cmd_stringify_argv(int argc, char **argv) {
  if (argc == 0)
    return xstrdup("");
  char *buf = nullptr;
  size_t len = 0, size = 0;
  for (int i = 0; i < argc; i++) {
    char *s = args_escape(argv[i]);
    log_debug("%s: %u %s = %s", __func__, i, argv[i], s);
    if (i != 0)
      cmd_buf_add(&buf, &len, &size, " ", 1, "argument too long");
    cmd_buf_add(&buf, &len, &size, s, strlen(s), "argument too long");
    free(s);
  }
  return buf;
}

const struct cmd_entry *cmd_get_entry(struct cmd *cmd) { return cmd->entry; }
struct args *cmd_get_args(struct cmd *cmd) { return cmd->args; }
unsigned int cmd_get_group(struct cmd *cmd) { return cmd->group; }
int cmd_get_parse_flags(struct cmd *cmd) { return cmd->parse_flags; }

void cmd_get_source(struct cmd *cmd, const char **file, unsigned int *line) {
  if (file != nullptr)
    *file = cmd->file;
  if (line != nullptr)
    *line = cmd->line;
}

// Reads command-alias entries of the form name=text and returns a heap copy of what follows the
// first "=", or null when no entry fits. Entries without "=" are passed over.
char *cmd_get_alias(const char *name) {
  struct options_entry *o = options_get_only(global_options, "command-alias");
  if (o == nullptr)
    return nullptr;
  size_t wanted = strlen(name);
  for (struct options_array_item *a = options_array_first(o); a != nullptr;
       a = options_array_next(a)) {
    union options_value *ov = options_array_item_value(a);
    const char *equals = strchr(ov->string, '=');
    if (equals == nullptr)
      continue;
    size_t n = (size_t)(equals - ov->string);
    // Lengths are compared first so that a mere prefix does not match: for "zoom=x", n is 4, and
    // the name "zo" with length 2 is refused.
    if (n == wanted && strncmp(name, ov->string, n) == 0)
      return xstrdup(equals + 1);
  }
  return nullptr;
}

// Accepts a full alias, a full name or a prefix that fits one name only. With choose-tree and
// customize-mode in the table, "c" fits both and is ambiguous unless an entry has it as its alias.
// On failure the result is null and *cause is a heap string for the caller to free.
const struct cmd_entry *cmd_find(const char *name, char **cause) {
  // Every name begins with the empty string: it names no command rather than all of them.
  if (*name == '\0') {
    xasprintf(cause, "unknown command: %s", name);
    return nullptr;
  }
  const struct cmd_entry *found = nullptr;
  int ambiguous = 0;
  // A server finds a thousand names while it parses its default key bindings, and nearly every
  // entry differs from the name in its first byte, which is compared before any library call.
  size_t len = strlen(name);
  for (const struct cmd_entry **loop = cmd_table; *loop != nullptr; loop++) {
    const struct cmd_entry *entry = *loop;
    // A full alias settles the search, even if several names have already matched as prefixes.
    if (entry->alias != nullptr && entry->alias[0] == name[0] && strcmp(entry->alias, name) == 0) {
      ambiguous = 0;
      found = entry;
      break;
    }
    if (entry->name[0] != name[0] || strncmp(entry->name, name, len) != 0)
      continue;
    if (found != nullptr)
      ambiguous = 1;
    found = entry;
    // Nothing further on can beat a full name, so longer names that begin with it are not counted
    // against it.
    if (strcmp(entry->name, name) == 0)
      break;
  }
  // In name order a full name comes before the longer names it begins, so this matters only if the
  // table is kept in another order.
  if (ambiguous && found != nullptr && strcmp(found->name, name) == 0)
    ambiguous = 0;

  if (ambiguous) {
    char s[CMD_AMBIGUOUS_SIZE];
    *s = '\0';
    for (const struct cmd_entry **loop = cmd_table; *loop != nullptr; loop++) {
      const struct cmd_entry *entry = *loop;
      if (strncmp(entry->name, name, strlen(name)) != 0)
        continue;
      // The 3 leaves room for the ", " in front and the terminator.
      if (strlen(s) + strlen(entry->name) + 3 > sizeof s)
        break;
      if (*s != '\0')
        strlcat(s, ", ", sizeof s);
      strlcat(s, entry->name, sizeof s);
    }
    xasprintf(cause, "ambiguous command: %s, could be: %s", name, s);
    return nullptr;
  }
  if (found == nullptr) {
    xasprintf(cause, "unknown command: %s", name);
    return nullptr;
  }
  return found;
}

// The whole array goes to args_parse, with the command name still in values[0]. On success *cause
// is null and the caller owns the command; on failure the result is null and *cause holds a
// message to free.
struct cmd *cmd_parse(struct args_value *values, unsigned int count, const char *file,
                      unsigned int line, int parse_flags, char **cause) {
  *cause = nullptr;
  if (count == 0 || values[0].type != ARGS_STRING) {
    xasprintf(cause, "no command");
    return nullptr;
  }
  const struct cmd_entry *entry = cmd_find(values[0].string, cause);
  if (entry == nullptr)
    return nullptr;

  char *error = nullptr;
  struct args *args = args_parse(&entry->args, values, count, &error);
  // Null from args_parse without an error text asks for the usage line; with one, that text is
  // passed on and freed here.
  if (args == nullptr && error == nullptr) {
    xasprintf(cause, "usage: %s %s", entry->name, entry->usage);
    return nullptr;
  }
  if (args == nullptr) {
    xasprintf(cause, "command %s: %s", entry->name, error);
    free(error);
    return nullptr;
  }

  // Zeroed memory leaves group at 0 until cmd_list_append sets it. The file name is copied because
  // the caller's string may not last as long as the command.
  struct cmd *cmd = static_cast<struct cmd *>(xcalloc(1, sizeof *cmd));
  cmd->entry = entry;
  cmd->args = args;
  cmd->parse_flags = parse_flags;
  if (file != nullptr)
    cmd->file = xstrdup(file);
  cmd->line = line;
  return cmd;
}

// The command must already be off its list, since the list's links lie inside the memory freed
// here.
void cmd_free(struct cmd *cmd) {
  free(cmd->file);
  args_free(cmd->args);
  free(cmd);
}

// The entry is shared and the arguments are copied through args_copy with argc and argv. Group and
// list links are not carried over: the copy belongs to no list until it is appended.
struct cmd *cmd_copy(struct cmd *cmd, int argc, char **argv) {
  struct cmd *copy = static_cast<struct cmd *>(xcalloc(1, sizeof *copy));
  copy->entry = cmd->entry;
  copy->args = args_copy(cmd->args, argc, argv);
  copy->parse_flags = cmd->parse_flags;
  if (cmd->file != nullptr)
    copy->file = xstrdup(cmd->file);
  copy->line = cmd->line;
  return copy;
}

char *cmd_print(struct cmd *cmd) {
  char *s = args_print(cmd->args);
  char *out;
  if (*s != '\0')
    xasprintf(&out, "%s %s", cmd->entry->name, s);
  else
    out = xstrdup(cmd->entry->name);
  free(s);
  return out;
}

// The single reference belongs to the caller, who gives it up with cmd_list_free.
struct cmd_list *cmd_list_new(void) {
  struct cmd_list *cmdlist = static_cast<struct cmd_list *>(xcalloc(1, sizeof *cmdlist));
  cmdlist->references = 1;
  cmdlist->group = cmd_list_next_group++;
  cmdlist->list = static_cast<struct cmds *>(xcalloc(1, sizeof *cmdlist->list));
  TAILQ_INIT(cmdlist->list);
  return cmdlist;
}

// Takes over the command and overwrites its group with the list's current one.
void cmd_list_append(struct cmd_list *cmdlist, struct cmd *cmd) {
  cmd->group = cmdlist->group;
  TAILQ_INSERT_TAIL(cmdlist->list, cmd, qentry);
}

// Renumbers first, because TAILQ_CONCAT leaves from empty. The commands merge into the group of
// cmdlist; the emptied from still has to be freed by its owner.
void cmd_list_append_all(struct cmd_list *cmdlist, struct cmd_list *from) {
  struct cmd *cmd;
  TAILQ_FOREACH(cmd, from->list, qentry)
    cmd->group = cmdlist->group;
  TAILQ_CONCAT(cmdlist->list, from->list, qentry);
}

// Unlike cmd_list_append_all, moved commands keep their groups. The list then takes a fresh
// number, so a command appended later starts a new group instead of joining an earlier one.
void cmd_list_move(struct cmd_list *cmdlist, struct cmd_list *from) {
  TAILQ_CONCAT(cmdlist->list, from->list, qentry);
  cmdlist->group = cmd_list_next_group++;
}

void cmd_list_free(struct cmd_list *cmdlist) {
  if (--cmdlist->references != 0)
    return;
  struct cmd *cmd;
  // Each command is unlinked before it is freed, so the loop never follows a link in freed memory.
  while ((cmd = TAILQ_FIRST(cmdlist->list)) != nullptr) {
    TAILQ_REMOVE(cmdlist->list, cmd, qentry);
    cmd_free(cmd);
  }
  free(cmdlist->list);
  free(cmdlist);
}

// Keeps the group boundaries but gives them fresh numbers. If the list is in group 7, its commands
// in 5, 5 and 6, and the counter at 8, the copy starts as 8 and its commands get 9, 9 and 10.
struct cmd_list *cmd_list_copy(struct cmd_list *cmdlist, int argc, char **argv) {
  if (log_get_level() != 0) {
    char *s = cmd_list_print(cmdlist, 0);
    log_debug("%s: %s", __func__, s);
    free(s);
  }

  struct cmd_list *copy = cmd_list_new();
  unsigned int group = cmdlist->group;
  struct cmd *cmd;
  TAILQ_FOREACH(cmd, cmdlist->list, qentry) {
    if (cmd->group != group) {
      copy->group = cmd_list_next_group++;
      group = cmd->group;
    }
    cmd_list_append(copy, cmd_copy(cmd, argc, argv));
  }

  if (log_get_level() != 0) {
    char *s = cmd_list_print(copy, 0);
    log_debug("%s: %s", __func__, s);
    free(s);
  }
  return copy;
}

// Commands with groups 3, 3, 4 print as "a ; b ;; c", or with " ; " throughout under
// CMD_LIST_PRINT_NO_GROUPS. The one zero byte allocated first makes an empty list print as an
// empty string.
char *cmd_list_print(struct cmd_list *cmdlist, int flags) {
  int escaped = flags & CMD_LIST_PRINT_ESCAPED;
  size_t len = 0, size = 1;
  char *buf = static_cast<char *>(xcalloc(1, size));
  struct cmd *cmd;
  TAILQ_FOREACH(cmd, cmdlist->list, qentry) {
    char *this_ = cmd_print(cmd);
    cmd_buf_add(&buf, &len, &size, this_, strlen(this_), "command too long");

    struct cmd *next = TAILQ_NEXT(cmd, qentry);
    if (next != nullptr) {
      const char *separator;
      if (cmd->group != next->group && !(flags & CMD_LIST_PRINT_NO_GROUPS))
        separator = escaped ? " \\;\\; " : " ;; ";
      else
        separator = escaped ? " \\; " : " ; ";
      cmd_buf_add(&buf, &len, &size, separator, strlen(separator), "command too long");
    }
    free(this_);
  }
  return buf;
}

struct cmd *cmd_list_first(struct cmd_list *cmdlist) {
  return TAILQ_FIRST(cmdlist->list);
}

struct cmd *cmd_list_next(struct cmd *cmd) {
  return TAILQ_NEXT(cmd, qentry);
}

// Every bit of flag must be set in each entry; an empty list passes.
int cmd_list_all_have(struct cmd_list *cmdlist, int flag) {
  struct cmd *cmd;
  TAILQ_FOREACH(cmd, cmdlist->list, qentry) {
    if ((cmd->entry->flags & flag) != flag)
      return 0;
  }
  return 1;
}

// One shared bit in one entry is enough; an empty list gives 0.
int cmd_list_any_have(struct cmd_list *cmdlist, int flag) {
  struct cmd *cmd;
  TAILQ_FOREACH(cmd, cmdlist->list, qentry) {
    if (cmd->entry->flags & flag)
      return 1;
  }
  return 0;
}

// Appends to a growing result; growth past what can be addressed ends the process.
static void cmd_template_add(char **buf, size_t *len, size_t *size, const char *s, size_t n) {
  cmd_buf_add(buf, len, size, s, n, "argument too long");
}

// Puts s in place of each "%" followed by the digit idx, and of the first "%%". A further "%"
// right after the marker asks for escaping: with idx 1 and s as a$b, "%1 %1%" becomes "a$b a\$b".
char *cmd_template_replace(const char *template_, const char *s, int idx) {
  if (strchr(template_, '%') == nullptr)
    return xstrdup(template_);

  size_t len = 0, size = 1;
  char *buf = static_cast<char *>(xcalloc(1, size));
  int replaced = 0;
  const char *ptr = template_;
  while (*ptr != '\0') {
    char ch = *ptr++;
    if (ch == '%') {
      bool marker = false;
      // Once the first "%%" is replaced, a later one is copied as plain text, one "%" at a time;
      // so with idx 1, a later "%%1" gives "%" and then s.
      if (*ptr >= '1' && *ptr <= '9' && *ptr - '0' == idx)
        marker = true;
      else if (*ptr == '%' && !replaced)
        marker = true;
      if (marker) {
        bool double_percent = *ptr == '%';
        if (double_percent)
          replaced = 1;
        ptr++;
        bool quoted = *ptr == '%';
        if (quoted)
          ptr++;
        for (const char *cp = s; *cp != '\0'; cp++) {
          if (quoted && strchr("\"\\$;~", *cp) != nullptr)
            cmd_template_add(&buf, &len, &size, "\\", 1);
          // Lets "%%" stand inside single quotes in the template: a quote in s closes the quoting,
          // adds an escaped quote and opens it again, so it's becomes it'\''s.
          if (double_percent && !quoted && *cp == '\'') {
            cmd_template_add(&buf, &len, &size, "'\\''", 4);
            continue;
          }
          cmd_template_add(&buf, &len, &size, cp, 1);
        }
        continue;
      }
    }
    cmd_template_add(&buf, &len, &size, &ch, 1);
  }
  return buf;
}

// The position in the window, less a status line at the top, must fall inside the pane.
int cmd_mouse_at(struct window_pane *wp, struct mouse_event *m, unsigned int *xp,
                 unsigned int *yp, int last) {
  unsigned int x = (last ? m->lx : m->x) + m->ox;
  unsigned int y = (last ? m->ly : m->y) + m->oy;
  // With one status line on top, row 5 of the terminal is row 4 of the window area.
  if (m->statusat == 0 && y >= m->statuslines)
    y -= m->statuslines;
  // Negative offsets are turned away before the casts below could make them huge. A pane at xoff
  // 10 with sx 40 covers columns 10 to 49, and column 12 gives *xp 2.
  if (wp->xoff < 0 || wp->yoff < 0)
    return -1;
  if (x < (unsigned int)wp->xoff || x >= (unsigned int)wp->xoff + wp->sx)
    return -1;
  if (y < (unsigned int)wp->yoff || y >= (unsigned int)wp->yoff + wp->sy)
    return -1;
  *xp = x - (unsigned int)wp->xoff;
  *yp = y - (unsigned int)wp->yoff;
  return 0;
}
