// Options: the static table of every option (options_table.cpp) and the trees that hold values
// (options.cpp). A tree holds only what is set at its level and falls back to its parent on a
// lookup: pane -> window -> global window tree, session -> global session tree.
#pragma once

#include <cstdint>
#include <map>

#include "helper/vesk.h"

enum options_table_type {
  OPTIONS_TABLE_STRING,
  OPTIONS_TABLE_NUMBER,
  OPTIONS_TABLE_KEY,
  OPTIONS_TABLE_COLOUR,
  OPTIONS_TABLE_FLAG,
  OPTIONS_TABLE_CHOICE,
  OPTIONS_TABLE_COMMAND
};

#define OPTIONS_TABLE_NONE 0
#define OPTIONS_TABLE_SERVER 0x1
#define OPTIONS_TABLE_SESSION 0x2
#define OPTIONS_TABLE_WINDOW 0x4
#define OPTIONS_TABLE_PANE 0x8

#define OPTIONS_TABLE_IS_ARRAY 0x1
#define OPTIONS_TABLE_IS_HOOK 0x2
#define OPTIONS_TABLE_IS_STYLE 0x4
#define OPTIONS_TABLE_IS_COLOUR 0x8

struct options_table_entry {
  const char *name = nullptr;
  const char *alternative_name = nullptr;
  enum options_table_type type = OPTIONS_TABLE_STRING;
  int scope = OPTIONS_TABLE_NONE;
  int flags = 0;
  unsigned int minimum = 0;
  unsigned int maximum = 0;
  const char **choices = nullptr;
  const char *default_str = nullptr;
  long long default_num = 0;
  const char **default_arr = nullptr;
  const char *separator = nullptr;
  const char *pattern = nullptr;
  const char *text = nullptr;
  const char *unit = nullptr;
};

struct options_name_map {
  const char *from;
  const char *to;
};

// Byte-wise ordering of names, as strcmp.
struct options_name_less {
  bool operator()(const char *a, const char *b) const;
};
// Array keys: canonical numbers first by value, then other keys byte-wise.
struct options_array_key_less {
  bool operator()(const char *a, const char *b) const;
};

union options_value {
  char *string;
  long long number;
  struct cmd_list *cmdlist;
};

struct options_array_item;
typedef std::map<const char *, struct options_array_item *, options_array_key_less> options_array;

struct options_array_item {
  char *key;  // owned; also the key of the array's map
  union options_value value;
  struct options_entry *entry;  // the array option holding the item
  // The item's place in the array, so the next item is one step on: comparing keys (numbers
  // by length first) made finding it again from the top cost a command alias lookup hundreds of
  // instructions per item.
  options_array::iterator place;
};

struct options_entry {
  struct options *owner;
  char *name;  // owned; also the key of the owner's map
  const struct options_table_entry *tableentry;
  union options_value value;  // not for arrays
  options_array array;        // arrays only
  int cached;                 // non-zero while style is valid
  struct style *style;        // cached style, owned (made on first use)
  struct hooks_monitor *monitor;
  unsigned int fire_count;
  uint64_t fire_time;
};

// What an entry holds, by its table entry (one of no table holds a string).
#define OPTIONS_IS_STRING(o)                                                                      \
  ((o)->tableentry == nullptr || (o)->tableentry->type == OPTIONS_TABLE_STRING)
#define OPTIONS_IS_NUMBER(o)                                                                      \
  ((o)->tableentry != nullptr &&                                                                  \
   ((o)->tableentry->type == OPTIONS_TABLE_NUMBER || (o)->tableentry->type == OPTIONS_TABLE_KEY ||\
    (o)->tableentry->type == OPTIONS_TABLE_COLOUR || (o)->tableentry->type == OPTIONS_TABLE_FLAG ||\
    (o)->tableentry->type == OPTIONS_TABLE_CHOICE))
#define OPTIONS_IS_COMMAND(o)                                                                     \
  ((o)->tableentry != nullptr && (o)->tableentry->type == OPTIONS_TABLE_COMMAND)
#define OPTIONS_IS_ARRAY(o)                                                                       \
  ((o)->tableentry != nullptr && ((o)->tableentry->flags & OPTIONS_TABLE_IS_ARRAY))

struct options {
  std::map<const char *, struct options_entry *, options_name_less> tree;
  struct options *parent;
};

extern const struct options_table_entry options_table[];
extern const struct options_name_map options_other_names[];

// Scopes answered by options_scope_from_name and options_scope_from_flags.
#define OPTIONS_SCOPE_NONE 0
#define OPTIONS_SCOPE_SERVER 1
#define OPTIONS_SCOPE_SESSION 2
#define OPTIONS_SCOPE_WINDOW 4
#define OPTIONS_SCOPE_PANE 8

const struct options_table_entry *options_search(const char *name);
char *options_default_to_string(const struct options_table_entry *oe);

struct options *options_create(struct options *parent);
void options_free(struct options *oo);
struct options *options_get_parent(struct options *oo);
void options_set_parent(struct options *oo, struct options *parent);
struct options_entry *options_first(struct options *oo);
struct options_entry *options_next(struct options_entry *o);
struct options_entry *options_empty(struct options *oo, const struct options_table_entry *oe);
struct options_entry *options_default(struct options *oo, const struct options_table_entry *oe);
const char *options_name(struct options_entry *o);
struct options *options_owner(struct options_entry *o);
const struct options_table_entry *options_table_entry(struct options_entry *o);
struct options_entry *options_get_only(struct options *oo, const char *name);
struct options_entry *options_get(struct options *oo, const char *name);
void options_array_clear(struct options_entry *o);
union options_value *options_array_get(struct options_entry *o, const char *key);
union options_value *options_array_getv(struct options_entry *o, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
int options_array_set(struct options_entry *o, const char *key, const char *value, int append,
                      char **cause);
int options_array_assign(struct options_entry *o, const char *s, char **cause);
struct options_array_item *options_array_first(struct options_entry *o);
struct options_array_item *options_array_next(struct options_array_item *a);
const char *options_array_item_key(struct options_array_item *a);
union options_value *options_array_item_value(struct options_array_item *a);
int options_is_array(struct options_entry *o);
int options_is_string(struct options_entry *o);
char *options_to_string(struct options_entry *o, const char *key, int numeric);
char *options_parse(const char *name, char **index);
struct options_entry *options_parse_get(struct options *oo, const char *s, char **index, int only);
char *options_match(const char *s, char **index, int *ambiguous);
struct options_entry *options_match_get(struct options *oo, const char *s, char **index, int only,
                                        int *ambiguous);
const char *options_get_string(struct options *oo, const char *name);
long long options_get_number(struct options *oo, const char *name);
// A number option that a hot path reads again and again (struct options_number_cache, vesk.h):
// the entry stands until some tree gains or loses an entry, or a tree is made, freed or given
// another parent; each moves options_generation on, and the next read looks it up again.
long long options_cache_number(struct options_number_cache *cache, struct options *oo,
                               const char *name);
inline long long options_get_number_cached(struct options_number_cache *cache,
                                           struct options *oo, const char *name) {
  if (cache->oo == oo && cache->generation == options_generation)
    return *cache->number;
  return options_cache_number(cache, oo, name);
}
struct cmd_list *options_get_command(struct options *oo, const char *name);
struct options_entry *options_set_string(struct options *oo, const char *name, int append,
                                         const char *fmt, ...) __attribute__((format(printf, 4, 5)));
struct options_entry *options_set_number(struct options *oo, const char *name, long long value);
struct options_entry *options_set_command(struct options *oo, const char *name,
                                          struct cmd_list *cmdlist);
// The style the option holds, its formats expanded with ft (option_style.cpp); none when the
// option is not a string or does not parse.
struct style *options_string_to_style(struct options *oo, const char *name,
                                      struct format_tree *ft);
int options_from_string(struct options *oo, const struct options_table_entry *oe,
                        const char *name, const char *value, int append, char **cause);
int options_find_choice(const struct options_table_entry *oe, const char *value, char **cause);
int options_remove_or_default(struct options_entry *o, const char *index, char **cause);

struct hooks_monitor *options_get_monitor_data(struct options_entry *o);
void options_set_monitor_data(struct options_entry *o, struct hooks_monitor *hm);
void options_hook_fired(struct options_entry *o);
unsigned int options_get_fire_count(struct options_entry *o);
uint64_t options_get_fire_time(struct options_entry *o);
// Gives every table entry its default in the global trees its scope names.
void options_set_defaults_from_table(void);
// Replaces the defaults that come from the environment: default-shell from SHELL (or the user's
// login shell), and editor, status-keys and mode-keys from VISUAL or EDITOR.
void options_set_defaults_from_environment(void);

// An option's values pushed into the state below the options: a pane's default palette from
// "pane-colours", and the character widths from the global "codepoint-widths".
struct colour_palette;
void colour_palette_from_option(struct colour_palette *p, struct options *oo);
void utf8_update_width_cache(void);
