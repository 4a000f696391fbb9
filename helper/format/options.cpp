#include "helper/format/options.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <strings.h>

#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/format/format.h"
#include "helper/format/format_services.h"
#include "helper/format/key_string.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/utf8.h"
#include "helper/format/style.h"
#include "helper/base/xmalloc.h"

bool options_name_less::operator()(const char *a, const char *b) const {
  return strcmp(a, b) < 0;
}

// Array keys are canonical: numeric keys have no leading zeros, so comparing digit strings by
// length and then bytes orders them by value.
static bool options_key_is_number(const char *key) {
  return *key != '\0' && strspn(key, "0123456789") == strlen(key);
}

bool options_array_key_less::operator()(const char *a, const char *b) const {
  bool an = options_key_is_number(a), bn = options_key_is_number(b);
  if (an != bn)
    return an;
  if (an) {
    size_t al = strlen(a), bl = strlen(b);
    if (al != bl)
      return al < bl;
  }
  return strcmp(a, b) < 0;
}

// Canonical form of an array key or index: a number up to 4294967295 without leading zeros, or
// any other non-empty text unchanged. None for an empty key or a number out of range.
static char *options_canonical_key(const char *key) {
  if (*key == '\0')
    return nullptr;
  if (!options_key_is_number(key))
    return xstrdup(key);
  const char *errstr;
  long long n = strtonum(key, 0, 4294967295LL, &errstr);
  if (errstr != nullptr)
    return nullptr;
  char *canonical;
  xasprintf(&canonical, "%lld", n);
  return canonical;
}

static const char *options_map_name(const char *name) {
  for (const struct options_name_map *map = options_other_names; map->from != nullptr; map++) {
    if (strcmp(map->from, name) == 0)
      return map->to;
  }
  return name;
}

static const struct options_table_entry *options_parent_table_entry(struct options *oo,
                                                                    const char *s) {
  if (oo->parent == nullptr)
    fatalx("no parent options for %s", s);
  struct options_entry *o = options_get(oo->parent, s);
  if (o == nullptr)
    fatalx("%s not in parent options", s);
  return o->tableentry;
}

static void options_value_free(struct options_entry *o, union options_value *ov) {
  if (OPTIONS_IS_STRING(o))
    free(ov->string);
  if (OPTIONS_IS_COMMAND(o) && ov->cmdlist != nullptr)
    format_services.free_commands(ov->cmdlist);
}

static char *options_value_to_string(struct options_entry *o, union options_value *ov,
                                     int numeric) {
  char *s;
  if (OPTIONS_IS_COMMAND(o))
    return ov->cmdlist != nullptr ? format_services.print_commands(ov->cmdlist, 0) : xstrdup("");
  if (OPTIONS_IS_NUMBER(o)) {
    switch (o->tableentry->type) {
    case OPTIONS_TABLE_NUMBER:
      xasprintf(&s, "%lld", ov->number);
      break;
    case OPTIONS_TABLE_KEY:
      s = xstrdup(key_string_lookup_key((key_code)ov->number, 0));
      break;
    case OPTIONS_TABLE_COLOUR:
      s = xstrdup(colour_tostring((int)ov->number));
      break;
    case OPTIONS_TABLE_FLAG:
      if (numeric)
        xasprintf(&s, "%lld", ov->number);
      else
        s = xstrdup(ov->number ? "on" : "off");
      break;
    case OPTIONS_TABLE_CHOICE:
      s = xstrdup(o->tableentry->choices[ov->number]);
      break;
    default:
      fatalx("not a number option type");
    }
    return s;
  }
  if (OPTIONS_IS_STRING(o))
    return xstrdup(ov->string);
  return xstrdup("");
}

struct options *options_create(struct options *parent) {
  options_generation++;
  auto *oo = new struct options;
  oo->parent = parent;
  return oo;
}

static void options_remove(struct options_entry *o) {
  options_generation++;
  struct options *oo = o->owner;
  if (o->monitor != nullptr)
    format_services.free_hooks_monitor(o->monitor);
  if (OPTIONS_IS_ARRAY(o))
    options_array_clear(o);
  else
    options_value_free(o, &o->value);
  oo->tree.erase(o->name);
  free(o->name);
  delete o->style;
  delete o;
}

void options_free(struct options *oo) {
  options_generation++;
  while (!oo->tree.empty())
    options_remove(oo->tree.begin()->second);
  delete oo;
}

struct options *options_get_parent(struct options *oo) {
  return oo->parent;
}

void options_set_parent(struct options *oo, struct options *parent) {
  options_generation++;
  oo->parent = parent;
}

struct options_entry *options_first(struct options *oo) {
  auto it = oo->tree.begin();
  return it == oo->tree.end() ? nullptr : it->second;
}

struct options_entry *options_next(struct options_entry *o) {
  struct options *oo = o->owner;
  auto it = oo->tree.upper_bound(o->name);
  return it == oo->tree.end() ? nullptr : it->second;
}

struct options_entry *options_get_only(struct options *oo, const char *name) {
  auto it = oo->tree.find(name);
  if (it != oo->tree.end())
    return it->second;
  const char *mapped = options_map_name(name);
  if (mapped == name)
    return nullptr;
  it = oo->tree.find(mapped);
  return it == oo->tree.end() ? nullptr : it->second;
}

struct options_entry *options_get(struct options *oo, const char *name) {
  for (; oo != nullptr; oo = oo->parent) {
    struct options_entry *o = options_get_only(oo, name);
    if (o != nullptr)
      return o;
  }
  return nullptr;
}

static struct options_entry *options_add(struct options *oo, const char *name) {
  struct options_entry *o = options_get_only(oo, name);
  if (o != nullptr)
    options_remove(o);

  options_generation++;
  o = new options_entry{};
  o->owner = oo;
  o->name = xstrdup(name);
  oo->tree.emplace(o->name, o);
  return o;
}

struct options_entry *options_empty(struct options *oo, const struct options_table_entry *oe) {
  struct options_entry *o = options_add(oo, oe->name);
  o->tableentry = oe;
  if (OPTIONS_IS_STRING(o) && !(oe->flags & OPTIONS_TABLE_IS_ARRAY))
    o->value.string = xstrdup("");
  return o;
}

struct options_entry *options_default(struct options *oo, const struct options_table_entry *oe) {
  struct options_entry *o = options_add(oo, oe->name);
  o->tableentry = oe;
  union options_value *ov = &o->value;

  if (oe->flags & OPTIONS_TABLE_IS_ARRAY) {
    if (oe->default_arr == nullptr) {
      if (oe->default_str != nullptr)
        options_array_assign(o, oe->default_str, nullptr);
      return o;
    }
    for (unsigned int i = 0; oe->default_arr[i] != nullptr; i++) {
      char key[16];
      xsnprintf(key, sizeof key, "%u", i);
      options_array_set(o, key, oe->default_arr[i], 0, nullptr);
    }
    return o;
  }

  switch (oe->type) {
  case OPTIONS_TABLE_STRING:
    ov->string = xstrdup(oe->default_str);
    break;
  case OPTIONS_TABLE_COMMAND: {
    if (format_services.parse_commands(oe->default_str, &ov->cmdlist, nullptr) != 0)
      ov->cmdlist = nullptr;
    break;
  }
  default:
    ov->number = oe->default_num;
    break;
  }
  return o;
}

char *options_default_to_string(const struct options_table_entry *oe) {
  char *s;
  switch (oe->type) {
  case OPTIONS_TABLE_STRING:
  case OPTIONS_TABLE_COMMAND:
    s = xstrdup(oe->default_str);
    break;
  case OPTIONS_TABLE_NUMBER:
    xasprintf(&s, "%lld", oe->default_num);
    break;
  case OPTIONS_TABLE_KEY:
    s = xstrdup(key_string_lookup_key((key_code)oe->default_num, 0));
    break;
  case OPTIONS_TABLE_COLOUR:
    s = xstrdup(colour_tostring((int)oe->default_num));
    break;
  case OPTIONS_TABLE_FLAG:
    s = xstrdup(oe->default_num ? "on" : "off");
    break;
  case OPTIONS_TABLE_CHOICE:
    s = xstrdup(oe->choices[oe->default_num]);
    break;
  default:
    fatalx("unknown option type");
  }
  return s;
}

const char *options_name(struct options_entry *o) {
  return o->name;
}

struct options *options_owner(struct options_entry *o) {
  return o->owner;
}

const struct options_table_entry *options_table_entry(struct options_entry *o) {
  return o->tableentry;
}

const struct options_table_entry *options_search(const char *name) {
  for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
    if (strcmp(oe->name, name) == 0)
      return oe;
  }
  return nullptr;
}

static struct options_array_item *options_array_find(struct options_entry *o, const char *key) {
  auto it = o->array.find(key);
  return it == o->array.end() ? nullptr : it->second;
}

static void options_array_free(struct options_entry *o, struct options_array_item *a) {
  options_value_free(o, &a->value);
  o->array.erase(a->key);
  free(a->key);
  delete a;
}

static struct options_array_item *options_array_new(struct options_entry *o, const char *key) {
  auto *a = new options_array_item{};
  a->key = xstrdup(key);
  a->entry = o;
  a->place = o->array.emplace(a->key, a).first;
  return a;
}

void options_array_clear(struct options_entry *o) {
  if (!OPTIONS_IS_ARRAY(o))
    return;
  while (!o->array.empty())
    options_array_free(o, o->array.begin()->second);
}

union options_value *options_array_get(struct options_entry *o, const char *key) {
  if (!OPTIONS_IS_ARRAY(o))
    return nullptr;
  char *canonical = options_canonical_key(key);
  if (canonical == nullptr)
    return nullptr;
  struct options_array_item *a = options_array_find(o, canonical);
  free(canonical);
  return a == nullptr ? nullptr : &a->value;
}

union options_value *options_array_getv(struct options_entry *o, const char *fmt, ...) {
  va_list ap;
  char *key;
  va_start(ap, fmt);
  xvasprintf(&key, fmt, ap);
  va_end(ap);
  union options_value *ov = options_array_get(o, key);
  free(key);
  return ov;
}

int options_array_set(struct options_entry *o, const char *key, const char *value, int append,
                      char **cause) {
  if (!OPTIONS_IS_ARRAY(o)) {
    if (cause != nullptr)
      *cause = xstrdup("not an array");
    return -1;
  }
  char *canonical = options_canonical_key(key);
  if (canonical == nullptr) {
    if (cause != nullptr)
      xasprintf(cause, "bad array key: %s", key);
    return -1;
  }

  struct options_array_item *a = options_array_find(o, canonical);
  if (value == nullptr) {
    if (a != nullptr)
      options_array_free(o, a);
    free(canonical);
    return 0;
  }

  if (o->tableentry->type == OPTIONS_TABLE_COLOUR) {
    int number = colour_fromstring(value);
    if (number == -1) {
      if (cause != nullptr)
        xasprintf(cause, "bad colour: %s", value);
      free(canonical);
      return -1;
    }
    if (a == nullptr)
      a = options_array_new(o, canonical);
    a->value.number = number;
    free(canonical);
    return 0;
  }

  if (OPTIONS_IS_COMMAND(o)) {
    struct cmd_list *cmdlist;
    if (format_services.parse_commands(value, &cmdlist, cause) != 0) {
      free(canonical);
      return -1;
    }
    if (a == nullptr)
      a = options_array_new(o, canonical);
    else if (a->value.cmdlist != nullptr)
      format_services.free_commands(a->value.cmdlist);
    a->value.cmdlist = cmdlist;
    free(canonical);
    return 0;
  }

  if (!OPTIONS_IS_STRING(o)) {
    if (cause != nullptr)
      *cause = xstrdup("wrong array type");
    free(canonical);
    return -1;
  }

  char *new_value;
  if (a != nullptr && append)
    xasprintf(&new_value, "%s%s", a->value.string, value);
  else
    new_value = xstrdup(value);
  if (a == nullptr)
    a = options_array_new(o, canonical);
  else
    free(a->value.string);
  a->value.string = new_value;
  free(canonical);
  return 0;
}

// The lowest numeric key from 0 that holds no item, or -1 when there is none.
static long long options_array_free_key(struct options_entry *o) {
  long long next = 0;
  for (auto &[key, a] : o->array) {
    if (!options_key_is_number(key))
      break;
    long long n = strtoll(key, nullptr, 10);
    if (n != next)
      break;
    next++;
  }
  return next < 4294967295LL ? next : -1;
}

int options_array_assign(struct options_entry *o, const char *s, char **cause) {
  // A hook's value is one command line, which holds spaces: it is never split.
  const char *separator = o->tableentry->separator;
  if (separator == nullptr)
    separator = (o->tableentry->flags & OPTIONS_TABLE_IS_HOOK) ? "" : " ,";

  if (*separator == '\0') {
    if (*s == '\0')
      return 0;
    long long i = options_array_free_key(o);
    if (i == -1)
      return 0;
    char key[16];
    xsnprintf(key, sizeof key, "%lld", i);
    return options_array_set(o, key, s, 0, cause);
  }

  if (*s == '\0')
    return 0;
  char *copy = xstrdup(s);
  char *string = copy;
  char *next;
  while ((next = strsep(&string, separator)) != nullptr) {
    if (*next == '\0')
      continue;
    long long i = options_array_free_key(o);
    if (i == -1)
      break;
    char key[16];
    xsnprintf(key, sizeof key, "%lld", i);
    if (options_array_set(o, key, next, 0, cause) != 0) {
      free(copy);
      return -1;
    }
  }
  free(copy);
  return 0;
}

struct options_array_item *options_array_first(struct options_entry *o) {
  if (!OPTIONS_IS_ARRAY(o) || o->array.empty())
    return nullptr;
  return o->array.begin()->second;
}

struct options_array_item *options_array_next(struct options_array_item *a) {
  auto it = std::next(a->place);
  return it == a->entry->array.end() ? nullptr : it->second;
}

const char *options_array_item_key(struct options_array_item *a) {
  return a->key;
}

union options_value *options_array_item_value(struct options_array_item *a) {
  return &a->value;
}

int options_is_array(struct options_entry *o) {
  return OPTIONS_IS_ARRAY(o);
}

int options_is_string(struct options_entry *o) {
  return OPTIONS_IS_STRING(o);
}

char *options_to_string(struct options_entry *o, const char *key, int numeric) {
  if (OPTIONS_IS_ARRAY(o)) {
    if (key != nullptr) {
      union options_value *ov = options_array_get(o, key);
      if (ov == nullptr)
        return xstrdup("");
      return options_value_to_string(o, ov, numeric);
    }
    char *result = nullptr;
    size_t len = 0;
    for (auto &[k, a] : o->array) {
      char *next = options_value_to_string(o, &a->value, numeric);
      size_t nextlen = strlen(next);
      result = static_cast<char *>(xrealloc(result, len + nextlen + 2));
      if (len != 0)
        result[len++] = ' ';
      memcpy(result + len, next, nextlen + 1);
      len += nextlen;
      free(next);
    }
    return result == nullptr ? xstrdup("") : result;
  }
  return options_value_to_string(o, &o->value, numeric);
}

char *options_parse(const char *name, char **index) {
  if (*name == '\0')
    return nullptr;
  *index = nullptr;
  const char *cp = strchr(name, '[');
  if (cp == nullptr)
    return xstrdup(name);
  const char *end = strchr(cp + 1, ']');
  if (end == nullptr || end[1] != '\0' || end == cp + 1)
    return nullptr;
  char *raw = xstrndup(cp + 1, (size_t)(end - cp - 1));
  char *canonical = options_canonical_key(raw);
  free(raw);
  if (canonical == nullptr)
    return nullptr;
  *index = canonical;
  return xstrndup(name, (size_t)(cp - name));
}

struct options_entry *options_parse_get(struct options *oo, const char *s, char **index,
                                        int only) {
  char *name = options_parse(s, index);
  if (name == nullptr)
    return nullptr;
  struct options_entry *o = only ? options_get_only(oo, name) : options_get(oo, name);
  free(name);
  if (o == nullptr) {
    free(*index);
    *index = nullptr;
  }
  return o;
}

char *options_match(const char *s, char **index, int *ambiguous) {
  char *parsed = options_parse(s, index);
  if (parsed == nullptr)
    return nullptr;
  if (*parsed == '@') {
    *ambiguous = 0;
    return parsed;
  }

  const char *name = options_map_name(parsed);
  size_t namelen = strlen(name);
  const struct options_table_entry *found = nullptr;
  for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
    if (strcmp(oe->name, name) == 0) {
      found = oe;
      break;
    }
    if (strncmp(oe->name, name, namelen) == 0) {
      if (found != nullptr) {
        *ambiguous = 1;
        free(parsed);
        free(*index);
        *index = nullptr;
        return nullptr;
      }
      found = oe;
    }
  }
  free(parsed);
  if (found == nullptr) {
    *ambiguous = 0;
    free(*index);
    *index = nullptr;
    return nullptr;
  }
  return xstrdup(found->name);
}

struct options_entry *options_match_get(struct options *oo, const char *s, char **index, int only,
                                        int *ambiguous) {
  char *name = options_match(s, index, ambiguous);
  if (name == nullptr)
    return nullptr;
  *ambiguous = 0;
  struct options_entry *o = only ? options_get_only(oo, name) : options_get(oo, name);
  free(name);
  if (o == nullptr) {
    free(*index);
    *index = nullptr;
  }
  return o;
}

const char *options_get_string(struct options *oo, const char *name) {
  struct options_entry *o = options_get(oo, name);
  if (o == nullptr)
    fatalx("missing option %s", name);
  if (!OPTIONS_IS_STRING(o))
    fatalx("option %s is not a string", name);
  return o->value.string;
}

long long options_get_number(struct options *oo, const char *name) {
  struct options_entry *o = options_get(oo, name);
  if (o == nullptr)
    fatalx("missing option %s", name);
  if (!OPTIONS_IS_NUMBER(o))
    fatalx("option %s is not a number", name);
  return o->value.number;
}

long long options_cache_number(struct options_number_cache *cache, struct options *oo,
                               const char *name) {
  struct options_entry *o = options_get(oo, name);
  if (o == nullptr)
    fatalx("missing option %s", name);
  if (!OPTIONS_IS_NUMBER(o))
    fatalx("option %s is not a number", name);
  cache->oo = oo;
  cache->generation = options_generation;
  cache->number = &o->value.number;
  return o->value.number;
}

struct cmd_list *options_get_command(struct options *oo, const char *name) {
  struct options_entry *o = options_get(oo, name);
  if (o == nullptr)
    fatalx("missing option %s", name);
  if (!OPTIONS_IS_COMMAND(o))
    fatalx("option %s is not a command", name);
  return o->value.cmdlist;
}

struct options_entry *options_set_string(struct options *oo, const char *name, int append,
                                         const char *fmt, ...) {
  va_list ap;
  char *s;
  va_start(ap, fmt);
  xvasprintf(&s, fmt, ap);
  va_end(ap);

  struct options_entry *o = options_get_only(oo, name);
  char *value;
  if (o != nullptr && append && OPTIONS_IS_STRING(o)) {
    const char *separator = "";
    if (*name != '@') {
      separator = o->tableentry->separator;
      if (separator == nullptr)
        separator = "";
    }
    xasprintf(&value, "%s%s%s", o->value.string, separator, s);
    free(s);
  } else {
    value = s;
  }

  if (o == nullptr && *name == '@') {
    o = options_add(oo, name);
  } else if (o == nullptr) {
    o = options_default(oo, options_parent_table_entry(oo, name));
  }

  if (!OPTIONS_IS_STRING(o))
    fatalx("option %s is not a string", name);
  free(o->value.string);
  o->value.string = value;
  o->cached = 0;
  return o;
}

struct options_entry *options_set_number(struct options *oo, const char *name, long long value) {
  if (*name == '@')
    fatalx("user option %s must be a string", name);

  struct options_entry *o = options_get_only(oo, name);
  if (o == nullptr)
    o = options_default(oo, options_parent_table_entry(oo, name));
  if (!OPTIONS_IS_NUMBER(o))
    fatalx("option %s is not a number", name);
  o->value.number = value;
  return o;
}

struct options_entry *options_set_command(struct options *oo, const char *name,
                                          struct cmd_list *cmdlist) {
  if (*name == '@')
    fatalx("user option %s must be a string", name);

  struct options_entry *o = options_get_only(oo, name);
  if (o == nullptr)
    o = options_default(oo, options_parent_table_entry(oo, name));
  if (!OPTIONS_IS_COMMAND(o))
    fatalx("option %s is not a command", name);
  if (o->value.cmdlist != nullptr)
    format_services.free_commands(o->value.cmdlist);
  o->value.cmdlist = cmdlist;
  return o;
}

static int options_from_string_check(const struct options_table_entry *oe, const char *value,
                                     char **cause) {
  struct style sy;
  if (oe == nullptr)
    return 0;
  if (strcmp(oe->name, "default-shell") == 0 && !checkshell(value)) {
    xasprintf(cause, "not a suitable shell: %s", value);
    return -1;
  }
  if (oe->pattern != nullptr && fnmatch(oe->pattern, value, 0) != 0) {
    xasprintf(cause, "value is invalid: %s", value);
    return -1;
  }
  if ((oe->flags & OPTIONS_TABLE_IS_STYLE) && strstr(value, "#{") == nullptr) {
    style_set(&sy, &style_default_cell);
    if (style_parse(&sy, &style_default_cell, value) != 0) {
      xasprintf(cause, "invalid style: %s", value);
      return -1;
    }
  }
  if ((oe->flags & OPTIONS_TABLE_IS_COLOUR) && strstr(value, "#{") == nullptr) {
    if (style_parse_colour(&sy, &style_default_cell, value) != 0) {
      xasprintf(cause, "invalid colour: %s", value);
      return -1;
    }
  }
  return 0;
}

static int options_from_string_flag(struct options *oo, const char *name, const char *value,
                                    char **cause) {
  int flag;
  if (value == nullptr || *value == '\0')
    flag = !options_get_number(oo, name);
  else if (strcmp(value, "1") == 0 || strcasecmp(value, "on") == 0 || strcasecmp(value, "yes") == 0)
    flag = 1;
  else if (strcmp(value, "0") == 0 || strcasecmp(value, "off") == 0 || strcasecmp(value, "no") == 0)
    flag = 0;
  else {
    if (cause != nullptr)
      xasprintf(cause, "bad value: %s", value);
    return -1;
  }
  options_set_number(oo, name, flag);
  return 0;
}

int options_find_choice(const struct options_table_entry *oe, const char *value, char **cause) {
  for (int n = 0; oe->choices[n] != nullptr; n++) {
    if (strcmp(oe->choices[n], value) == 0)
      return n;
  }
  if (cause != nullptr)
    xasprintf(cause, "unknown value: %s", value);
  return -1;
}

static int options_from_string_choice(const struct options_table_entry *oe, struct options *oo,
                                      const char *name, const char *value, char **cause) {
  long long choice;
  if (value == nullptr) {
    choice = options_get_number(oo, name);
    if (choice < 2)
      choice = !choice;
  } else {
    choice = options_find_choice(oe, value, cause);
    if (choice < 0)
      return -1;
  }
  options_set_number(oo, name, choice);
  return 0;
}

int options_from_string(struct options *oo, const struct options_table_entry *oe,
                        const char *name, const char *value, int append, char **cause) {
  enum options_table_type type;
  if (oe == nullptr) {
    if (*name != '@') {
      if (cause != nullptr)
        *cause = xstrdup("bad option name");
      return -1;
    }
    type = OPTIONS_TABLE_STRING;
  } else {
    type = oe->type;
  }

  if (value == nullptr && type != OPTIONS_TABLE_FLAG && type != OPTIONS_TABLE_CHOICE) {
    if (cause != nullptr)
      *cause = xstrdup("empty value");
    return -1;
  }

  long long number;
  const char *errstr;
  key_code key;
  switch (type) {
  case OPTIONS_TABLE_STRING: {
    struct options_entry *o = options_get(oo, name);
    if (o == nullptr)
      fatalx("missing option %s", name);
    if (!OPTIONS_IS_STRING(o))
      fatalx("option %s is not a string", name);
    char *old = xstrdup(o->value.string);
    o = options_set_string(oo, name, append, "%s", value);
    char *checked_cause = nullptr;
    if (options_from_string_check(oe, o->value.string, &checked_cause) != 0) {
      options_set_string(oo, name, 0, "%s", old);
      free(old);
      if (cause != nullptr)
        *cause = checked_cause;
      else
        free(checked_cause);
      return -1;
    }
    free(old);
    return 0;
  }
  case OPTIONS_TABLE_NUMBER:
    number = strtonum(value, oe->minimum, oe->maximum, &errstr);
    if (errstr != nullptr) {
      if (cause != nullptr)
        xasprintf(cause, "value is %s: %s", errstr, value);
      return -1;
    }
    options_set_number(oo, name, number);
    return 0;
  case OPTIONS_TABLE_KEY:
    key = key_string_lookup_string(value);
    if (key == KEYC_UNKNOWN) {
      if (cause != nullptr)
        xasprintf(cause, "bad key: %s", value);
      return -1;
    }
    options_set_number(oo, name, (long long)key);
    return 0;
  case OPTIONS_TABLE_COLOUR:
    number = colour_fromstring(value);
    if (number == -1) {
      if (cause != nullptr)
        xasprintf(cause, "bad colour: %s", value);
      return -1;
    }
    options_set_number(oo, name, number);
    return 0;
  case OPTIONS_TABLE_FLAG:
    return options_from_string_flag(oo, name, value, cause);
  case OPTIONS_TABLE_CHOICE:
    return options_from_string_choice(oe, oo, name, value, cause);
  case OPTIONS_TABLE_COMMAND: {
    struct cmd_list *cmdlist;
    if (format_services.parse_commands(value, &cmdlist, cause) != 0)
      return -1;
    options_set_command(oo, name, cmdlist);
    return 0;
  }
  }
  return -1;
}

int options_remove_or_default(struct options_entry *o, const char *index, char **cause) {
  struct options *oo = o->owner;
  if (index != nullptr)
    return options_array_set(o, index, nullptr, 0, cause);
  if (o->tableentry != nullptr &&
      (oo == global_options || oo == global_s_options || oo == global_w_options))
    options_default(oo, o->tableentry);
  else
    options_remove(o);
  return 0;
}

struct hooks_monitor *options_get_monitor_data(struct options_entry *o) {
  return o->monitor;
}

void options_set_monitor_data(struct options_entry *o, struct hooks_monitor *hm) {
  o->monitor = hm;
}

void options_hook_fired(struct options_entry *o) {
  o->fire_count++;
  o->fire_time = current_time;
}

unsigned int options_get_fire_count(struct options_entry *o) {
  return o->fire_count;
}

uint64_t options_get_fire_time(struct options_entry *o) {
  return o->fire_time;
}

void colour_palette_from_option(struct colour_palette *p, struct options *oo) {
  if (p == nullptr)
    return;
  struct options_entry *o = options_get(oo, "pane-colours");
  struct options_array_item *a = options_array_first(o);
  if (a == nullptr) {
    free(p->default_palette);
    p->default_palette = nullptr;
    return;
  }
  if (p->default_palette == nullptr)
    p->default_palette = static_cast<int *>(xcalloc(256, sizeof *p->default_palette));
  for (int i = 0; i < 256; i++)
    p->default_palette[i] = -1;
  for (; a != nullptr; a = options_array_next(a)) {
    const char *errstr;
    long long n = strtonum(options_array_item_key(a), 0, 255, &errstr);
    if (errstr != nullptr)
      continue;
    p->default_palette[n] = (int)options_array_item_value(a)->number;
  }
}

// The widths of the "codepoint-widths" overrides on top of the built-in ones.
void utf8_update_width_cache(void) {
  utf8_reset_width_cache();
  if (global_options == nullptr)
    return;
  struct options_entry *o = options_get(global_options, "codepoint-widths");
  for (struct options_array_item *a = options_array_first(o); a != nullptr;
       a = options_array_next(a))
    utf8_add_width_override(options_array_item_value(a)->string);
}
