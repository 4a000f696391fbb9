// A format tree: its making and freeing, and its entries (a value, a time or a callback by key),
// kept sorted by key so that a lookup is a binary search.
#include "helper/format/format_tree.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/format/format_services.h"

// Room made for a tree's entries when the first is added (a loop item has about a dozen).
#define FORMAT_ENTRIES_FIRST 16

struct format_tree *format_create(struct client *c, struct cmdq_item *item, unsigned int tag,
                                  int flags) {
  struct format_tree *ft = new format_tree();
  ft->kind = FORMAT_TYPE_UNKNOWN;
  ft->client = c;
  if (c != nullptr)
    format_services.hold_client(c);
  ft->tag = tag;
  ft->flags = flags;
  if (item != nullptr) {
    ft->item = item;
    format_services.merge_item(ft, item);
  }
  return ft;
}

// An entry and its key are one block (see format_entry_get).
static void format_entry_clear(struct format_entry *fe) {
  if (fe->value != fe->small)
    free(fe->value);
  fe->value = nullptr;
}

// The value becomes a copy of n bytes of s (which may be the old value).
static void format_entry_set(struct format_entry *fe, const char *s, size_t n) {
  char *value = n < sizeof fe->small ? fe->small : (char *)xmalloc(n + 1);
  char *old = fe->value != fe->small ? fe->value : nullptr;
  memmove(value, s, n);
  value[n] = '\0';
  fe->value = value;
  free(old);
}

static void format_free_entry(struct format_entry *fe) {
  format_entry_clear(fe);
  free(fe);
}

void format_free(struct format_tree *ft) {
  for (struct format_entry *fe : ft->entries)
    format_free_entry(fe);
  ft->entries.clear();
  if (ft->client != nullptr)
    format_services.release_client(ft->client);
  delete ft;
}

// Where the entry named key is or would be in the tree's order.
static std::vector<struct format_entry *>::iterator format_entry_find(struct format_tree *ft,
                                                                      const char *key) {
  return std::lower_bound(ft->entries.begin(), ft->entries.end(), key,
                          [](const struct format_entry *fe, const char *k) {
                            return strcmp(fe->key, k) < 0;
                          });
}

struct format_entry *format_entry_lookup(struct format_tree *ft, const char *key) {
  auto it = format_entry_find(ft, key);
  if (it != ft->entries.end() && strcmp((*it)->key, key) == 0)
    return *it;
  return nullptr;
}

static struct format_entry *format_entry_get(struct format_tree *ft, const char *key) {
  if (ft->entries.capacity() == 0)
    ft->entries.reserve(FORMAT_ENTRIES_FIRST);
  auto it = format_entry_find(ft, key);
  if (it != ft->entries.end() && strcmp((*it)->key, key) == 0)
    return *it;
  // Loops make a tree per item: the entry and its key are allocated together.
  size_t keylen = strlen(key);
  auto *fe = (struct format_entry *)xmalloc(sizeof(struct format_entry) + keylen + 1);
  fe->key = (char *)(fe + 1);
  memcpy(fe->key, key, keylen + 1);
  fe->value = nullptr;
  fe->time = 0;
  fe->cb = nullptr;
  ft->entries.insert(it, fe);
  return fe;
}

void format_add(struct format_tree *ft, const char *key, const char *fmt, ...) {
  struct format_entry *fe = format_entry_get(ft, key);
  fe->cb = nullptr;
  fe->time = 0;
  va_list ap;
  va_start(ap, fmt);
  // Every loop item adds a handful of numbers and copies: these skip the general printf.
  if (strchr(fmt, '%') == nullptr)
    format_entry_set(fe, fmt, strlen(fmt));
  else if (strcmp(fmt, "%s") == 0) {
    const char *value = va_arg(ap, const char *);
    format_entry_set(fe, value, strlen(value));
  } else if (strcmp(fmt, "%d") == 0 || strcmp(fmt, "%u") == 0) {
    char number[16];
    char *at = number + sizeof number;
    long long v = fmt[1] == 'd' ? (long long)va_arg(ap, int) : (long long)va_arg(ap, unsigned int);
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    *--at = '\0';
    do {
      *--at = (char)('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0)
      *--at = '-';
    format_entry_set(fe, at, strlen(at));
  } else {
    char *value;
    xvasprintf(&value, fmt, ap);
    format_entry_clear(fe);
    fe->value = value;
  }
  va_end(ap);
}

void format_add_tv(struct format_tree *ft, const char *key, struct timeval *tv) {
  struct format_entry *fe = format_entry_get(ft, key);
  format_entry_clear(fe);
  fe->cb = nullptr;
  fe->time = tv->tv_sec;
}

void format_add_cb(struct format_tree *ft, const char *key, format_cb cb) {
  struct format_entry *fe = format_entry_get(ft, key);
  format_entry_clear(fe);
  fe->cb = cb;
  fe->time = 0;
}

void format_merge(struct format_tree *ft, struct format_tree *from) {
  for (struct format_entry *fe : from->entries) {
    if (fe->value != nullptr)
      format_add(ft, fe->key, "%s", fe->value);
  }
}

struct window_pane *format_get_pane(struct format_tree *ft) {
  return ft->wp;
}
