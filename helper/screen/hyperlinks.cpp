#include "helper/screen/hyperlinks.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "helper/base/compat.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"

// Longest URI kept, after visible encoding; longer links are refused.
#define MAX_HYPERLINK_URI_LENGTH 1024
// Links one set keeps: far more than a screen and its history show at once, and small enough that
// a program printing a new anonymous link for every character cannot grow the server without end.
#define MAX_HYPERLINKS 16384

// Internal ids are unique across every set of the process.
static unsigned long long hyperlinks_next_internal_id = 1;

struct hyperlinks_uri {
  struct hyperlinks *tree;
  unsigned int inner;
  char *external_id;  // the id the program gave, visibly encoded; empty when anonymous
  char *internal_id;  // "vesk%llX"
  char *uri;
};

// The slot of a link with an id, in an open-addressed table of links by id and URI: a program
// that gives every link an id of its own fills the set, and from then on each new link is looked
// up and refused, so a lookup that misses reads one slot, mostly, and no link. Outside the
// anonymous namespace: struct hyperlinks, which holds a table of them, is not file-private.
struct hyperlinks_slot {
  uint64_t hash;
  hyperlinks_uri *hlu;  // none for an empty slot
};

namespace {

uint64_t hyperlinks_hash(const char *external_id, const char *uri) {
  std::hash<std::string_view> hash;
  return hash(external_id) * 0x9e3779b97f4a7c15ull ^ hash(uri);
}

// Whether visible encoding leaves s as it is: printable ASCII but the backslash.
bool hyperlinks_verbatim(const char *s) {
  for (; *s != '\0'; s++) {
    if (*s < 0x20 || *s > 0x7e || *s == '\\')
      return false;
  }
  return true;
}

}  // namespace

struct hyperlinks {
  unsigned int next_inner;
  std::map<unsigned int, hyperlinks_uri *> by_inner;
  std::vector<hyperlinks_slot> by_uri;  // a power of two long, at most half full; or empty
  size_t keyed;
  unsigned int references;
};

static hyperlinks_uri *hyperlinks_find(struct hyperlinks *hl, uint64_t hash,
                                       const char *external_id, const char *uri) {
  if (hl->by_uri.empty())
    return nullptr;
  size_t mask = hl->by_uri.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const hyperlinks_slot &slot = hl->by_uri[i];
    if (slot.hlu == nullptr)
      return nullptr;
    if (slot.hash == hash && strcmp(slot.hlu->external_id, external_id) == 0 &&
        strcmp(slot.hlu->uri, uri) == 0)
      return slot.hlu;
  }
}

static void hyperlinks_slot_in(std::vector<hyperlinks_slot> &slots, uint64_t hash,
                               hyperlinks_uri *hlu) {
  size_t mask = slots.size() - 1;
  size_t i = hash & mask;
  while (slots[i].hlu != nullptr)
    i = (i + 1) & mask;
  slots[i] = {hash, hlu};
}

static void hyperlinks_key_in(struct hyperlinks *hl, uint64_t hash, hyperlinks_uri *hlu) {
  if ((hl->keyed + 1) * 2 > hl->by_uri.size()) {
    std::vector<hyperlinks_slot> grown(hl->by_uri.empty() ? 64 : hl->by_uri.size() * 2);
    for (const hyperlinks_slot &slot : hl->by_uri) {
      if (slot.hlu != nullptr)
        hyperlinks_slot_in(grown, slot.hash, slot.hlu);
    }
    hl->by_uri.swap(grown);
  }
  hyperlinks_slot_in(hl->by_uri, hash, hlu);
  hl->keyed++;
}

// Only a reset removes links, all of them, and it empties the table of keys itself.
static void hyperlinks_remove(struct hyperlinks_uri *hlu) {
  struct hyperlinks *hl = hlu->tree;
  hl->by_inner.erase(hlu->inner);
  free(hlu->external_id);
  free(hlu->internal_id);
  free(hlu->uri);
  delete hlu;
}

struct hyperlinks *hyperlinks_init(void) {
  auto *hl = new hyperlinks;
  hl->next_inner = 1;
  hl->keyed = 0;
  hl->references = 1;
  return hl;
}

struct hyperlinks *hyperlinks_copy(struct hyperlinks *hl) {
  hl->references++;
  return hl;
}

void hyperlinks_reset(struct hyperlinks *hl) {
  std::vector<hyperlinks_slot>().swap(hl->by_uri);
  hl->keyed = 0;
  while (!hl->by_inner.empty())
    hyperlinks_remove(hl->by_inner.begin()->second);
}

void hyperlinks_free(struct hyperlinks *hl) {
  if (--hl->references == 0) {
    hyperlinks_reset(hl);
    delete hl;
  }
}

unsigned int hyperlinks_put(struct hyperlinks *hl, const char *uri_in,
                            const char *external_id_in) {
  if (external_id_in == nullptr)
    external_id_in = "";
  // Most links are plain text, which visible encoding leaves as it is: they are looked up as
  // they came and copied only to be kept.
  char *uri = nullptr, *external_id = nullptr;
  const char *uri_key = uri_in, *external_id_key = external_id_in;
  if (!hyperlinks_verbatim(uri_in) || !hyperlinks_verbatim(external_id_in)) {
    utf8_stravis(&uri, uri_in, VIS_OCTAL | VIS_CSTYLE);
    utf8_stravis(&external_id, external_id_in, VIS_OCTAL | VIS_CSTYLE);
    uri_key = uri;
    external_id_key = external_id;
  }
  if (strlen(uri_key) > MAX_HYPERLINK_URI_LENGTH) {
    free(uri);
    free(external_id);
    return 0;
  }

  uint64_t hash = 0;
  if (*external_id_key != '\0') {
    hash = hyperlinks_hash(external_id_key, uri_key);
    if (hyperlinks_uri *found = hyperlinks_find(hl, hash, external_id_key, uri_key)) {
      free(uri);
      free(external_id);
      return found->inner;
    }
  }

  if (hl->by_inner.size() >= MAX_HYPERLINKS) {
    free(uri);
    free(external_id);
    return 0;
  }
  auto *hlu = new hyperlinks_uri;
  hlu->tree = hl;
  hlu->inner = hl->next_inner++;
  hlu->external_id = external_id != nullptr ? external_id : xstrdup(external_id_key);
  xasprintf(&hlu->internal_id, "vesk%llX", hyperlinks_next_internal_id++);
  hlu->uri = uri != nullptr ? uri : xstrdup(uri_key);
  hl->by_inner[hlu->inner] = hlu;
  if (*hlu->external_id != '\0')
    hyperlinks_key_in(hl, hash, hlu);
  return hlu->inner;
}

int hyperlinks_get(struct hyperlinks *hl, unsigned int inner, const char **uri_out,
                   const char **external_id_out, const char **internal_id_out) {
  auto it = hl->by_inner.find(inner);
  if (it == hl->by_inner.end())
    return 0;
  *uri_out = it->second->uri;
  if (external_id_out != nullptr)
    *external_id_out = it->second->external_id;
  if (internal_id_out != nullptr)
    *internal_id_out = it->second->internal_id;
  return 1;
}
