/*
 * Turns the words of a command into a set of flags and positional arguments, and prints, copies
 * and reads that set. args_parse reads flag words first, through args_parse_flags and args_set,
 * then copies the remaining words into an array, asking an optional callback what type each may
 * be. A set owns its values, and strings handed out by args_get and args_string stay its property
 * until args_free. args_print together with args_escape goes the other way and builds text that
 * can be parsed again. The number readers at the end report failure through *cause, not through
 * their result.
 */
#include "helper/cmd/arguments.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/command_services.h"
#include "helper/base/compat.h"
#include "helper/format/format.h"
#include "helper/tty/client_record.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"

// One flag and its occurrences: count goes up each time the flag is given, while the list holds
// only the occurrences that came with a value, so count can be larger than the list is long.
struct args_entry {
  u_char flag;
  unsigned int count;
  int flags;
  TAILQ_HEAD(args_value_list, args_value) values;
  struct args_entry *next;
};

// The flags given are kept as a list in flag byte order, so walking them is byte order. A
// command has a few flags at most, and every command parsed keeps its arguments (a server holds
// some seven hundred for its default key bindings alone), so a table by flag byte would cost far
// more memory to clear and free than finding a flag in the list costs.
struct args {
  struct args_entry *entries;
  // The positional arguments as one array, null when there are none; count is the number of slots
  // in use.
  struct args_value *values;
  unsigned int count;
};

// The list is sorted, so the search ends at the first flag that is not smaller: looking for c
// among a, b and d stops at d and returns null.
static struct args_entry *args_find(struct args *args, u_char flag) {
  struct args_entry *entry = args->entries;
  while (entry != nullptr && entry->flag < flag)
    entry = entry->next;
  return entry != nullptr && entry->flag == flag ? entry : nullptr;
}

struct args *args_create(void) {
  return static_cast<struct args *>(xcalloc(1, sizeof(struct args)));
}

// Strings are duplicated, but a command list is shared by raising its reference count. The cached
// text is not carried over or cleared, so the target must be zeroed beforehand.
static void args_copy_value(struct args_value *to, struct args_value *from) {
  to->type = from->type;
  switch (from->type) {
  case ARGS_NONE:
    break;
  case ARGS_COMMANDS:
    to->cmdlist = from->cmdlist;
    to->cmdlist->references++;
    break;
  case ARGS_STRING:
    to->string = xstrdup(from->string);
    break;
  }
}

static const char *args_value_as_string(struct args_value *value) {
  switch (value->type) {
  case ARGS_NONE:
    return "";
  // The printed list is kept in the value, so the caller gets a string it must not free, and
  // asking again costs nothing.
  case ARGS_COMMANDS:
    if (value->cached == nullptr)
      value->cached = cmd_list_print(value->cmdlist, 0);
    return value->cached;
  case ARGS_STRING:
    return value->string;
  }
  fatalx("unexpected argument type");
}

// Takes over value, which must be a heap allocation of its own: it is either linked into the entry
// or freed here. A null value records the flag alone.
void args_set(struct args *args, u_char flag, struct args_value *value, int flags) {
  // Walking the links instead of the entries makes insertion at the head, in the middle and at the
  // end the same assignment, and keeps the byte order that args_find relies on.
  struct args_entry **at = &args->entries;
  while (*at != nullptr && (*at)->flag < flag)
    at = &(*at)->next;
  struct args_entry *entry = *at;
  if (entry == nullptr || entry->flag != flag) {
    entry = static_cast<struct args_entry *>(xcalloc(1, sizeof *entry));
    entry->flag = flag;
    entry->count = 1;
    entry->flags = flags;
    TAILQ_INIT(&entry->values);
    entry->next = *at;
    *at = entry;
  } else {
    entry->count++;
  }
  // A value of type ARGS_NONE carries nothing, so it is dropped and the occurrence counts as one
  // without a value.
  if (value != nullptr && value->type != ARGS_NONE)
    TAILQ_INSERT_TAIL(&entry->values, value, entry);
  else if (value != nullptr)
    free(value);
}

static struct args_value *args_new_string(const char *s) {
  struct args_value *value = static_cast<struct args_value *>(xcalloc(1, sizeof *value));
  value->type = ARGS_STRING;
  value->string = xstrdup(s);
  return value;
}

// Reads the flags of one word (after its "-"); returns 0 to go on, 1 when the next word is to be
// read as positional, -1 on error.
static int args_parse_flags(const struct args_parse *parse, struct args_value *values,
                            unsigned int count, char **cause, struct args *args, unsigned int *i) {
  struct args_value *value = &values[*i];
  // A command list in braces can never be a flag word, so the positional arguments begin with it.
  if (value->type != ARGS_STRING)
    return 1;
  const char *string = value->string;
  // A word without a leading dash, or a dash alone, is positional too. The index has not moved
  // yet, so the word is kept.
  if (*string++ != '-' || *string == '\0')
    return 1;
  (*i)++;
  // The word "--" ends the flags and is itself dropped, because the index has already moved past
  // it.
  if (string[0] == '-' && string[1] == '\0')
    return 1;

  for (;;) {
    u_char flag = (u_char)*string++;
    if (flag == '\0')
      return 0;
    // This leaves *cause null, so the caller of args_parse can tell a request for usage from an
    // error that has a message.
    if (flag == '?')
      return -1;
    if (!isalnum(flag)) {
      xasprintf(cause, "invalid flag -%c", flag);
      return -1;
    }
    // In the template a letter followed by one colon takes a value, and by two colons an optional
    // one. The isalnum test above keeps a colon from being looked up as a flag.
    const char *found = parse->template_ != nullptr ? strchr(parse->template_, flag) : nullptr;
    if (found == nullptr) {
      xasprintf(cause, "unknown flag -%c", flag);
      return -1;
    }
    if (found[1] != ':') {
      log_debug("%s: -%c", __func__, flag);
      args_set(args, flag, nullptr, 0);
      continue;
    }
    bool optional = found[2] == ':';

    // The rest of the word is the value. With the template "ab:", the word -abfoo sets a alone and
    // then b to "foo".
    if (*string != '\0') {
      log_debug("%s: -%c = %s", __func__, flag, string);
      args_set(args, flag, args_new_string(string), 0);
      return 0;
    }
    // The index already points at the word after this one, so reaching count means that no word is
    // left to serve as the value.
    if (*i == count) {
      if (optional) {
        log_debug("%s: -%c (optional)", __func__, flag);
        args_set(args, flag, nullptr, ARGS_ENTRY_OPTIONAL_VALUE);
        return 0;
      }
      xasprintf(cause, "-%c expects an argument", flag);
      return -1;
    }
    struct args_value *next = &values[*i];
    if (next->type != ARGS_STRING) {
      xasprintf(cause, "-%c argument must be a string", flag);
      return -1;
    }
    const char *s = next->string;
    // An optional value is not taken from a word that looks like flags: after such a flag, -x or
    // -- is left for the next round, while -5 is taken as the value because 5 is not a letter.
    if (optional && s[0] == '-' && (isalpha((u_char)s[1]) || s[1] == '-')) {
      log_debug("%s: -%c (optional)", __func__, flag);
      args_set(args, flag, nullptr, ARGS_ENTRY_OPTIONAL_VALUE);
      return 0;
    }
    log_debug("%s: -%c = %s", __func__, flag, s);
    args_set(args, flag, args_new_string(s), 0);
    (*i)++;
    return 0;
  }
}

// The first of the values is skipped, and the rest are only read: what the set keeps is copied or
// referenced, so the caller still has to free the values. On failure the half-built set is freed
// and null is returned.
struct args *args_parse(const struct args_parse *parse, struct args_value *values,
                        unsigned int count, char **cause) {
  *cause = nullptr;
  // Parsing starts at index 1, so with no words at all the subtraction count - i further down
  // would wrap to a huge number.
  if (count == 0)
    return args_create();

  struct args *args = args_create();
  unsigned int i = 1;
  while (i < count) {
    int stop = args_parse_flags(parse, values, count, cause, args, &i);
    if (stop == -1) {
      args_free(args);
      return nullptr;
    }
    if (stop == 1)
      break;
  }
  log_debug("%s: flags end at %u of %u", __func__, i, count);

  // The count is known before anything is copied: a command given far too many words fails
  // at once instead of after building them all.
  if (parse->upper != -1 && count - i > (unsigned int)parse->upper) {
    xasprintf(cause, "too many arguments (need at most %u)", parse->upper);
    args_free(args);
    return nullptr;
  }
  if (count > i)
    args->values = static_cast<struct args_value *>(xcalloc(count - i, sizeof *args->values));
  for (; i < count; i++) {
    struct args_value *value = &values[i];
    enum args_parse_type type = ARGS_PARSE_STRING;
    if (parse->cb != nullptr) {
      // The callback sees the flags complete and the positional arguments before this one, so its
      // answer can depend on them; args->count is the index of the argument being asked about.
      type = parse->cb(args, args->count, cause);
      if (type == ARGS_PARSE_INVALID) {
        args_free(args);
        return nullptr;
      }
    }
    // Counting the slot first makes the messages below number the arguments from 1.
    struct args_value *new_value = &args->values[args->count++];
    switch (type) {
    case ARGS_PARSE_INVALID:
    case ARGS_PARSE_STRING:
      if (value->type != ARGS_STRING) {
        xasprintf(cause, "argument %u must be \"string\"", args->count);
        args_free(args);
        return nullptr;
      }
      args_copy_value(new_value, value);
      break;
    case ARGS_PARSE_COMMANDS_OR_STRING:
      args_copy_value(new_value, value);
      break;
    case ARGS_PARSE_COMMANDS:
      if (value->type != ARGS_COMMANDS) {
        xasprintf(cause, "argument %u must be { commands }", args->count);
        args_free(args);
        return nullptr;
      }
      args_copy_value(new_value, value);
      break;
    }
  }

  if (parse->lower != -1 && args->count < (unsigned int)parse->lower) {
    xasprintf(cause, "too few arguments (need at least %u)", parse->lower);
    args_free(args);
    return nullptr;
  }
  if (parse->upper != -1 && args->count > (unsigned int)parse->upper) {
    xasprintf(cause, "too many arguments (need at most %u)", parse->upper);
    args_free(args);
    return nullptr;
  }
  return args;
}

// Each pass works on the result of the one before, so text put in by one argument is seen by the
// passes for later ones. argv[0] goes with number 1, and an argc of zero gives a plain copy.
char *args_copy_string(const char *s, int argc, char **argv) {
  char *new_s = xstrdup(s);
  for (int i = 0; i < argc; i++) {
    char *expanded = cmd_template_replace(new_s, argv[i], i + 1);
    free(new_s);
    new_s = expanded;
  }
  return new_s;
}

// Unlike args_copy_value, this makes a new command list instead of sharing the old one, since
// replacing the arguments in a shared list would change it for its other holders.
static void args_copy_copy_value(struct args_value *to, struct args_value *from, int argc,
                                 char **argv) {
  to->type = from->type;
  switch (from->type) {
  case ARGS_NONE:
    break;
  case ARGS_STRING:
    to->string = args_copy_string(from->string, argc, argv);
    break;
  case ARGS_COMMANDS:
    to->cmdlist = cmd_list_copy(from->cmdlist, argc, argv);
    break;
  }
}

struct args *args_copy(struct args *args, int argc, char **argv) {
  cmd_log_argv(argc, argv, "%s", __func__);
  struct args *new_args = args_create();
  for (struct args_entry *entry = args->entries; entry != nullptr; entry = entry->next) {
    if (TAILQ_EMPTY(&entry->values)) {
      // One call for each occurrence builds up the same count, so args_has answers alike for the
      // copy.
      for (unsigned int i = 0; i < entry->count; i++)
        args_set(new_args, entry->flag, nullptr, 0);
      continue;
    }
    struct args_value *value;
    TAILQ_FOREACH(value, &entry->values, entry) {
      struct args_value *new_value =
          static_cast<struct args_value *>(xcalloc(1, sizeof *new_value));
      args_copy_copy_value(new_value, value, argc, argv);
      args_set(new_args, entry->flag, new_value, 0);
    }
  }
  // xcalloc ends the process on a zero count, so a set without positional arguments must return
  // before the array is allocated.
  if (args->count == 0)
    return new_args;
  new_args->count = args->count;
  new_args->values =
      static_cast<struct args_value *>(xcalloc(args->count, sizeof *new_args->values));
  for (unsigned int i = 0; i < args->count; i++)
    args_copy_copy_value(&new_args->values[i], &args->values[i], argc, argv);
  return new_args;
}

// Frees what the value holds but not the value itself: positional values are members of one array,
// while those of flags are separate allocations that args_free releases one by one.
void args_free_value(struct args_value *value) {
  switch (value->type) {
  case ARGS_NONE:
    break;
  case ARGS_STRING:
    free(value->string);
    break;
  case ARGS_COMMANDS:
    cmd_list_free(value->cmdlist);
    break;
  }
  free(value->cached);
}

// The array itself stays with the caller, who frees it afterwards.
void args_free_values(struct args_value *values, unsigned int count) {
  for (unsigned int i = 0; i < count; i++)
    args_free_value(&values[i]);
}

void args_free(struct args *args) {
  if (args == nullptr)
    return;
  args_free_values(args->values, args->count);
  free(args->values);
  struct args_entry *next;
  for (struct args_entry *entry = args->entries; entry != nullptr; entry = next) {
    // The link is read before the entry that holds it is freed.
    next = entry->next;
    struct args_value *value;
    while ((value = TAILQ_FIRST(&entry->values)) != nullptr) {
      TAILQ_REMOVE(&entry->values, value, entry);
      args_free_value(value);
      free(value);
    }
    free(entry);
  }
  free(args);
}

// The strings and the array belong to the caller. Values of type ARGS_NONE are left out, so *argc
// can be lower than the count of the set, and command lists are printed without braces around
// them.
void args_to_vector(struct args *args, int *argc, char ***argv) {
  *argc = 0;
  *argv = nullptr;
  if (args->count == 0)
    return;
  *argv = static_cast<char **>(xcalloc(args->count, sizeof **argv));
  for (unsigned int i = 0; i < args->count; i++) {
    switch (args->values[i].type) {
    case ARGS_NONE:
      break;
    case ARGS_STRING:
      (*argv)[(*argc)++] = xstrdup(args->values[i].string);
      break;
    case ARGS_COMMANDS:
      (*argv)[(*argc)++] = cmd_list_print(args->values[i].cmdlist, 0);
      break;
    }
  }
  // When nothing was stored the array is given back, so an *argc of zero comes with a null *argv
  // in both cases.
  if (*argc == 0) {
    free(*argv);
    *argv = nullptr;
  }
}

// Room for at least one member is requested because xcalloc refuses zero, so the result is not
// null even for an empty vector. The caller releases it with args_free_values and then free.
struct args_value *args_from_vector(int argc, char **argv) {
  struct args_value *values =
      static_cast<struct args_value *>(xcalloc(argc > 0 ? (size_t)argc : 1, sizeof *values));
  for (int i = 0; i < argc; i++) {
    values[i].type = ARGS_STRING;
    values[i].string = xstrdup(argv[i]);
  }
  return values;
}

// The printed text as it grows: appending never rescans or recopies what is already there.
struct args_print_buf {
  char *buf;
  size_t len;
  size_t size;
};

static void args_print_add(struct args_print_buf *b, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// Formats into a temporary string first to learn its length, then copies it with its terminator,
// so the buffer is a complete string after each call. The first "-" needs 2 bytes where 1 is
// there, and xgrowarray makes that 8.
static void args_print_add(struct args_print_buf *b, const char *fmt, ...) {
  char *s;
  va_list ap;
  va_start(ap, fmt);
  int n = xvasprintf(&s, fmt, ap);
  va_end(ap);
  b->buf = static_cast<char *>(xgrowarray(b->buf, &b->size, b->len + (size_t)n + 1, 1));
  memcpy(b->buf + b->len, s, (size_t)n + 1);
  b->len += (size_t)n;
  free(s);
}

static void args_print_add_value(struct args_print_buf *b, struct args_value *value) {
  // The separator depends on text being there already, so a positional argument that comes first
  // gets no leading space.
  if (b->len != 0)
    args_print_add(b, " ");
  switch (value->type) {
  case ARGS_NONE:
    break;
  case ARGS_COMMANDS: {
    char *expanded = cmd_list_print(value->cmdlist, 0);
    args_print_add(b, "{ %s }", expanded);
    free(expanded);
    break;
  }
  case ARGS_STRING: {
    char *expanded = args_escape(value->string);
    args_print_add(b, "%s", expanded);
    free(expanded);
    break;
  }
  }
}

// Builds text in the order flags alone, flags with values, positional arguments. With a alone, b
// given "x y" and the argument -c, the result is -a -b "x y" -- -c. The caller frees it.
char *args_print(struct args *args) {
  // One zeroed byte makes an empty set print as an empty string and not as null.
  struct args_print_buf b = {static_cast<char *>(xcalloc(1, 1)), 0, 1};

  // Flags without values, run together after one "-".
  for (struct args_entry *entry = args->entries; entry != nullptr; entry = entry->next) {
    if (!TAILQ_EMPTY(&entry->values) || (entry->flags & ARGS_ENTRY_OPTIONAL_VALUE))
      continue;
    if (b.len == 0)
      args_print_add(&b, "-");
    // A flag given three times is printed three times, so that parsing the text gives the same
    // count.
    for (unsigned int j = 0; j < entry->count; j++)
      args_print_add(&b, "%c", entry->flag);
  }

  // Flags given without their optional value, and flags with values.
  struct args_entry *last = nullptr;
  for (struct args_entry *entry = args->entries; entry != nullptr; entry = entry->next) {
    if (entry->flags & ARGS_ENTRY_OPTIONAL_VALUE) {
      args_print_add(&b, b.len != 0 ? " -%c" : "-%c", entry->flag);
      last = entry;
      continue;
    }
    if (TAILQ_EMPTY(&entry->values))
      continue;
    struct args_value *value;
    TAILQ_FOREACH(value, &entry->values, entry) {
      // The flag is repeated before each of its values, as in -t a -t b.
      args_print_add(&b, b.len != 0 ? " -%c" : "-%c", entry->flag);
      args_print_add_value(&b, value);
    }
    last = entry;
  }
  // Keeps a flag that may take a value apart from a positional argument after it, and a first
  // positional argument that looks like flags from being read as flags.
  const char *first = args->count > 0 && args->values[0].type == ARGS_STRING
                          ? args->values[0].string
                          : nullptr;
  if (last != nullptr && (last->flags & ARGS_ENTRY_OPTIONAL_VALUE))
    args_print_add(&b, " --");
  else if (first != nullptr && first[0] == '-' && first[1] != '\0')
    args_print_add(&b, b.len != 0 ? " --" : "--");

  for (unsigned int i = 0; i < args->count; i++)
    args_print_add_value(&b, &args->values[i]);
  return b.buf;
}

// vis encoding that keeps whole UTF-8 characters as they are.
static char *args_stravis(const char *src, int flag) {
  size_t n = strlen(src);
  const char *end = src + n;
  // vis can turn one byte into four characters, such as a backslash and three octal digits, so
  // four bytes for each one, and for the terminator, are enough. Going through xreallocarray also
  // catches a product that overflows.
  char *dst = static_cast<char *>(xreallocarray(nullptr, 4, n + 1));
  char *out = dst;
  mbstate_t ps;
  memset(&ps, 0, sizeof ps);
  while (*src != '\0') {
    if ((u_char)*src >= 0x80) {
      wchar_t wc;
      size_t len = mbrtowc(&wc, src, (size_t)(end - src), &ps);
      // An invalid or cut off sequence is not copied whole; its first byte is escaped below, and
      // decoding starts again at the next one.
      if (len != (size_t)-1 && len != (size_t)-2 && len > 1) {
        memcpy(out, src, len);
        out += len;
        src += len;
        continue;
      }
      // After a failed conversion the state is no longer usable and would spoil the characters
      // that follow.
      memset(&ps, 0, sizeof ps);
    }
    // Inside double quotes "$" would expand a variable when the text is parsed again.
    if (*src == '$' && (flag & VIS_DQ)) {
      *out++ = '\\';
      *out++ = '$';
    } else {
      out = vis(out, (u_char)*src, flag, (u_char)src[1]);
    }
    src++;
  }
  *out = '\0';
  return dst;
}

// Quotes as little as the text needs: abc stays as it is, a b becomes "a b", and text whose only
// special character is a double quote goes into single quotes. The caller frees the result.
char *args_escape(const char *s) {
  static const char dquoted[] = " #';${}%";
  static const char squoted[] = " \"";

  // Without the quotes an empty argument would disappear from the printed command.
  if (*s == '\0')
    return xstrdup("''");
  int quotes;
  // strcspn gives the index of the first listed character, or of the terminator when there is
  // none, so a nonzero byte there means that one was found.
  if (s[strcspn(s, dquoted)] != '\0')
    quotes = '"';
  else if (s[strcspn(s, squoted)] != '\0')
    quotes = '\'';
  else
    quotes = 0;

  char *escaped;
  // A single special character is shorter with a backslash than in quotes, as \; for a semicolon.
  // A space is left out here and goes into double quotes.
  if (s[0] != ' ' && s[1] == '\0' && (quotes != 0 || s[0] == '~')) {
    xasprintf(&escaped, "\\%c", s[0]);
    return escaped;
  }

  int flags = VIS_OCTAL | VIS_CSTYLE | VIS_TAB | VIS_NL;
  if (quotes == '"')
    flags |= VIS_DQ;
  escaped = args_stravis(s, flags);
  // Escapes mean nothing inside single quotes: text that needed any is double-quoted instead.
  if (quotes == '\'' && strcmp(escaped, s) != 0) {
    free(escaped);
    quotes = '"';
    escaped = args_stravis(s, flags | VIS_DQ);
  }

  char *result;
  if (quotes == '\'')
    xasprintf(&result, "'%s'", escaped);
  else if (quotes == '"') {
    // A leading tilde gets a backslash within the quotes as well, so ~ x is printed as "\~ x".
    if (*escaped == '~')
      xasprintf(&result, "\"\\%s\"", escaped);
    else
      xasprintf(&result, "\"%s\"", escaped);
  } else {
    if (*escaped == '~')
      xasprintf(&result, "\\%s", escaped);
    else
      result = xstrdup(escaped);
  }
  free(escaped);
  return result;
}

// Returns how many times the flag was given, which also serves as a yes or no.
int args_has(struct args *args, u_char flag) {
  struct args_entry *entry = args_find(args, flag);
  return entry == nullptr ? 0 : (int)entry->count;
}

// The last value given wins. Null means that the flag is absent or has no value, and args_has
// tells the two apart.
const char *args_get(struct args *args, u_char flag) {
  struct args_entry *entry = args_find(args, flag);
  if (entry == nullptr || TAILQ_EMPTY(&entry->values))
    return nullptr;
  // The type of the list head is declared inside args_entry, so C++ needs the qualified name here.
  struct args_value *last = TAILQ_LAST(&entry->values, args_entry::args_value_list);
  if (last == nullptr)
    return nullptr;
  return last->type == ARGS_STRING ? last->string : args_value_as_string(last);
}

// Starts a walk over the flags in byte order, with *entry as the position. A result of 0 means the
// end, after which args_next must not be called, as it reads through *entry.
u_char args_first(struct args *args, struct args_entry **entry) {
  *entry = args->entries;
  return *entry != nullptr ? (*entry)->flag : 0;
}

u_char args_next(struct args_entry **entry) {
  *entry = (*entry)->next;
  return *entry != nullptr ? (*entry)->flag : 0;
}

unsigned int args_count(struct args *args) {
  return args->count;
}

struct args_value *args_values(struct args *args) {
  return args->values;
}

struct args_value *args_value(struct args *args, unsigned int idx) {
  if (idx >= args->count)
    return nullptr;
  return &args->values[idx];
}

// Null for an index out of range. A command list is printed on first use and kept, so the string
// belongs to the set in either case.
const char *args_string(struct args *args, unsigned int idx) {
  if (idx >= args->count)
    return nullptr;
  return args_value_as_string(&args->values[idx]);
}

// Null both for an absent flag and for one without values; args_next_value goes on from here in
// the order the values were given.
struct args_value *args_first_value(struct args *args, u_char flag) {
  struct args_entry *entry = args_find(args, flag);
  if (entry == nullptr)
    return nullptr;
  return TAILQ_FIRST(&entry->values);
}

struct args_value *args_next_value(struct args_value *value) {
  return TAILQ_NEXT(value, entry);
}

static struct args_value *args_last_value(struct args *args, u_char flag) {
  struct args_entry *entry = args_find(args, flag);
  if (entry == nullptr || TAILQ_EMPTY(&entry->values))
    return nullptr;
  return TAILQ_LAST(&entry->values, args_entry::args_value_list);
}

// A result of 0 can be a number or a failure, so callers must look at *cause: null on success,
// otherwise a message for them to free. strtonum's own message is constant text, hence the copy.
static long long args_read_number(const char *value, long long minval, long long maxval,
                                  char **cause) {
  const char *errstr;
  long long ll = strtonum(value, minval, maxval, &errstr);
  if (errstr != nullptr) {
    *cause = xstrdup(errstr);
    return 0;
  }
  *cause = nullptr;
  return ll;
}

long long args_strtonum(struct args *args, u_char flag, long long minval, long long maxval,
                        char **cause) {
  struct args_value *value = args_last_value(args, flag);
  // A command list cannot be read as a number, so it is reported like an absent value.
  if (value == nullptr || value->type != ARGS_STRING) {
    *cause = xstrdup("missing");
    return 0;
  }
  return args_read_number(value->string, minval, maxval, cause);
}

long long args_strtonum_and_expand(struct args *args, u_char flag, long long minval,
                                   long long maxval, struct cmdq_item *, char **cause) {
  struct args_value *value = args_last_value(args, flag);
  if (value == nullptr || value->type != ARGS_STRING) {
    *cause = xstrdup("missing");
    return 0;
  }
  char *formatted = format_expand(nullptr, value->string);
  long long ll = args_read_number(formatted, minval, maxval, cause);
  // args_read_number copies its message, so nothing still points into the expanded text.
  free(formatted);
  return ll;
}

// The text of a percentage flag's last value; none, with "missing" or "empty" as the cause, when
// the flag is absent or has no value.
static const char *args_percentage_text(struct args *args, u_char flag, char **cause) {
  if (args_find(args, flag) == nullptr) {
    *cause = xstrdup("missing");
    return nullptr;
  }
  struct args_value *value = args_last_value(args, flag);
  if (value == nullptr) {
    *cause = xstrdup("empty");
    return nullptr;
  }
  return args_value_as_string(value);
}

// percent of curval, which must lie between minval and maxval.
static long long args_scale_percentage(long long percent, long long minval, long long maxval,
                                       long long curval, char **cause) {
  // Multiplying first keeps the precision: 50 percent of 81 is 4050 / 100, so 40, where 50 / 100
  // would already be 0. The fraction is dropped.
  long long ll = (curval * percent) / 100;
  if (ll < minval) {
    *cause = xstrdup("too small");
    return 0;
  }
  if (ll > maxval) {
    *cause = xstrdup("too large");
    return 0;
  }
  *cause = nullptr;
  return ll;
}

long long args_percentage(struct args *args, u_char flag, long long minval, long long maxval,
                          long long curval, char **cause) {
  const char *value = args_percentage_text(args, flag, cause);
  if (value == nullptr)
    return 0;
  return args_string_percentage(value, minval, maxval, curval, cause);
}

// A plain number must lie within the limits itself. With a percent sign the limits apply to the
// scaled result, so 50% of a curval of 80 is checked as 40.
long long args_string_percentage(const char *value, long long minval, long long maxval,
                                 long long curval, char **cause) {
  size_t valuelen = strlen(value);
  if (valuelen == 0) {
    *cause = xstrdup("empty");
    return 0;
  }
  if (value[valuelen - 1] != '%')
    return args_read_number(value, minval, maxval, cause);

  char *copy = xstrdup(value);
  copy[valuelen - 1] = '\0';
  // The percentage has its own range, up to ten times curval; whether the result fits is decided
  // after scaling.
  long long ll = args_read_number(copy, 0, 1000, cause);
  free(copy);
  // args_read_number sets *cause on success too, so this test does not depend on what the caller
  // left in it.
  if (*cause != nullptr)
    return 0;
  return args_scale_percentage(ll, minval, maxval, curval, cause);
}

long long args_percentage_and_expand(struct args *args, u_char flag, long long minval,
                                     long long maxval, long long curval, struct cmdq_item *item,
                                     char **cause) {
  const char *value = args_percentage_text(args, flag, cause);
  if (value == nullptr)
    return 0;
  return args_string_percentage_and_expand(value, minval, maxval, curval, item, cause);
}

long long args_string_percentage_and_expand(const char *value, long long minval,
                                            long long maxval, long long curval,
                                            struct cmdq_item *, char **cause) {
  size_t valuelen = strlen(value);
  if (valuelen == 0) {
    *cause = xstrdup("empty");
    return 0;
  }
  // The unexpanded text decides, so a percentage has to end in a literal percent sign outside the
  // format.
  if (value[valuelen - 1] != '%') {
    char *f = format_expand(nullptr, value);
    long long ll = args_read_number(f, minval, maxval, cause);
    free(f);
    return ll;
  }
  char *copy = xstrdup(value);
  copy[valuelen - 1] = '\0';
  char *f = format_expand(nullptr, copy);
  free(copy);
  // The expansion can be empty although the value was not, and that is reported as empty instead
  // of as a bad number.
  if (*f == '\0') {
    free(f);
    *cause = xstrdup("empty");
    return 0;
  }
  long long ll = args_read_number(f, 0, 1000, cause);
  free(f);
  if (*cause != nullptr)
    return 0;
  return args_scale_percentage(ll, minval, maxval, curval, cause);
}
