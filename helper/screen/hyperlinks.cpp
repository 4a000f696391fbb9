#include "helper/screen/hyperlinks.h"

#include <cstdlib>
#include <cstring>
#include <endian.h>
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
  uint64_t hash;      // of external_id and uri, for links with an id
  char *external_id;  // the id the program gave, visibly encoded; empty when anonymous
  char *internal_id;  // "vesk%llX"
  char *uri;
};

namespace {

// Eight bytes at a time, the last few read as a short word; only this table reads it, and a
// link is compared whole once its tag matches, so it need only spread links well.
uint64_t hyperlinks_hash_bytes(uint64_t h, std::string_view s) {
  const char *p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    memcpy(&w, p, sizeof w);
    h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
  }
  // The last few bytes: the last eight read at once and the ones already taken shifted out; in
  // text shorter than eight, its first four and its last four (which may overlap), or each.
  uint64_t w = 0;
  if (n != 0 && s.size() >= 8) {
    memcpy(&w, s.data() + s.size() - 8, sizeof w);
    w = le64toh(w) >> (8 * (8 - n));
  } else if (n >= 4) {
    uint32_t first, last;
    memcpy(&first, p, sizeof first);
    memcpy(&last, p + n - 4, sizeof last);
    w = (uint64_t)first | (uint64_t)last << 32;
  } else {
    for (size_t i = 0; i < n; i++)
      w |= (uint64_t)(unsigned char)p[i] << (8 * i);
  }
  h = (h ^ w ^ (uint64_t)s.size() << 56) * 0xbf58476d1ce4e5b9ull;
  return h ^ h >> 31;
}

uint64_t hyperlinks_hash(std::string_view external_id, std::string_view uri) {
  uint64_t h = hyperlinks_hash_bytes(0x243f6a8885a308d3ull, external_id);
  h = hyperlinks_hash_bytes(h, uri) * 0x94d049bb133111ebull;
  return h ^ h >> 32;
}

// A link's tag in the table: sixteen bits of its hash not used to place it, never 0 (empty).
uint16_t hyperlinks_tag(uint64_t hash) {
  auto tag = static_cast<uint16_t>(hash >> 48);
  return tag != 0 ? tag : 1;
}

// Whether visible encoding leaves the n bytes of s as they are (printable ASCII but the
// backslash). Eight bytes at a time: a byte below 0x20, less 0x20, borrows into its top bit, a
// byte from 0x7f, plus 1, carries into it, and a backslash, with the backslash's bits flipped,
// is zero and borrows when less 1; a borrow or carry crosses only into later bytes, above a byte
// that is itself found, so none is found in eight good bytes.
template <typename Word>
static inline bool hyperlinks_verbatim_word(const char *p) {
  Word w;
  memcpy(&w, p, sizeof w);
  const Word ones = (Word)0x0101010101010101ull, high = ones * 0x80;
  Word backslash = w ^ (Word)(ones * '\\');
  Word bad = ((w - ones * 0x20) & ~w) | w | (w + ones) | ((backslash - ones) & ~backslash);
  return (bad & high) == 0;
}

bool hyperlinks_verbatim(const char *s, size_t n) {
  if (n < 8) {
    // An id is often shorter: its first four bytes and its last four, which may overlap.
    if (n >= 4)
      return hyperlinks_verbatim_word<uint32_t>(s) && hyperlinks_verbatim_word<uint32_t>(s + n - 4);
    for (size_t i = 0; i < n; i++) {
      if (s[i] < 0x20 || s[i] > 0x7e || s[i] == '\\')
        return false;
    }
    return true;
  }
  // The last eight bytes are looked at whole too, some of them again.
  for (size_t at = 0; at + 8 <= n; at += 8) {
    if (!hyperlinks_verbatim_word<uint64_t>(s + at))
      return false;
  }
  return (n % 8) == 0 || hyperlinks_verbatim_word<uint64_t>(s + n - 8);
}

// "vesk" and n in upper-case hexadecimal, as "vesk%llX" prints it, without the formatting
// machinery: every new link makes one.
char *hyperlinks_make_internal_id(unsigned long long n) {
  static const char digits[] = "0123456789ABCDEF";
  char text[4 + 16 + 1];
  char *at = text + sizeof text;
  *--at = '\0';
  do {
    *--at = digits[n & 0xf];
    n >>= 4;
  } while (n != 0);
  at -= 4;
  memcpy(at, "vesk", 4);
  size_t size = (size_t)(text + sizeof text - at);
  auto *id = static_cast<char *>(xmalloc(size));
  memcpy(id, at, size);
  return id;
}

// The link's own copy of n bytes of s, ended by a NUL.
char *hyperlinks_copy_bytes(const char *s, size_t n) { return static_cast<char *>(xmemdup(s, n)); }

}  // namespace

// Links with an id sit in an open-addressed table by id and URI: a program that gives every link
// an id of its own fills the set, and from then on each new link is looked up and refused. The
// probe reads only two-byte tags, so a full set's table (32,768 slots) is 64 KB that stays in the
// cache beside the grid, where slots of hash and pointer were 512 KB and a lookup that missed
// mostly waited on memory; a link is read only when its tag matches.
struct hyperlinks {
  unsigned int next_inner;
  std::map<unsigned int, hyperlinks_uri *> by_inner;
  std::vector<uint16_t> tags;            // a power of two long, at most half full; or empty
  std::vector<hyperlinks_uri *> tagged;  // the link of each slot that has a tag
  size_t keyed;
  unsigned int references;
};

// Whether the link's text is the n bytes of s, which hold no NUL.
static bool hyperlinks_same(const char *text, const char *s, size_t n) {
  return strncmp(text, s, n) == 0 && text[n] == '\0';
}

static hyperlinks_uri *hyperlinks_find(struct hyperlinks *hl, uint64_t hash,
                                       std::string_view external_id, std::string_view uri) {
  if (hl->tags.empty())
    return nullptr;
  const uint16_t tag = hyperlinks_tag(hash);
  const uint16_t *tags = hl->tags.data();
  size_t mask = hl->tags.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    if (tags[i] == 0)
      return nullptr;
    if (tags[i] != tag)
      continue;
    hyperlinks_uri *hlu = hl->tagged[i];
    if (hlu->hash == hash &&
        hyperlinks_same(hlu->external_id, external_id.data(), external_id.size()) &&
        hyperlinks_same(hlu->uri, uri.data(), uri.size()))
      return hlu;
  }
}

static void hyperlinks_slot_in(struct hyperlinks *hl, hyperlinks_uri *hlu) {
  size_t mask = hl->tags.size() - 1;
  size_t i = hlu->hash & mask;
  while (hl->tags[i] != 0)
    i = (i + 1) & mask;
  hl->tags[i] = hyperlinks_tag(hlu->hash);
  hl->tagged[i] = hlu;
}

static void hyperlinks_key_in(struct hyperlinks *hl, hyperlinks_uri *hlu) {
  if ((hl->keyed + 1) * 2 > hl->tags.size()) {
    std::vector<hyperlinks_uri *> old;
    old.swap(hl->tagged);
    const size_t size = old.empty() ? 64 : old.size() * 2;
    std::vector<uint16_t>(size).swap(hl->tags);
    hl->tagged.assign(size, nullptr);
    for (hyperlinks_uri *moved : old) {
      if (moved != nullptr)
        hyperlinks_slot_in(hl, moved);
    }
  }
  hyperlinks_slot_in(hl, hlu);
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
  std::vector<uint16_t>().swap(hl->tags);
  std::vector<hyperlinks_uri *>().swap(hl->tagged);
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
  return hyperlinks_put_text(hl, uri_in, strlen(uri_in), external_id_in, strlen(external_id_in));
}

unsigned int hyperlinks_put_text(struct hyperlinks *hl, const char *uri_in, size_t uri_len,
                                 const char *external_id_in, size_t external_id_len) {
  // Most links are plain text, which visible encoding leaves as it is: they are looked up as
  // they came and copied only to be kept.
  char *uri = nullptr, *external_id = nullptr;
  std::string_view uri_key(uri_in, uri_len), external_id_key(external_id_in, external_id_len);
  if (!hyperlinks_verbatim(uri_in, uri_len) ||
      !hyperlinks_verbatim(external_id_in, external_id_len)) {
    char *uri_text = hyperlinks_copy_bytes(uri_in, uri_len);
    char *external_id_text = hyperlinks_copy_bytes(external_id_in, external_id_len);
    utf8_stravis(&uri, uri_text, VIS_OCTAL | VIS_CSTYLE);
    utf8_stravis(&external_id, external_id_text, VIS_OCTAL | VIS_CSTYLE);
    free(uri_text);
    free(external_id_text);
    uri_key = uri;
    external_id_key = external_id;
  }
  if (uri_key.size() > MAX_HYPERLINK_URI_LENGTH) {
    free(uri);
    free(external_id);
    return 0;
  }

  uint64_t hash = 0;
  if (!external_id_key.empty()) {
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
  hlu->hash = hash;
  hlu->external_id = external_id != nullptr
                         ? external_id
                         : hyperlinks_copy_bytes(external_id_key.data(), external_id_key.size());
  hlu->internal_id = hyperlinks_make_internal_id(hyperlinks_next_internal_id++);
  hlu->uri = uri != nullptr ? uri : hyperlinks_copy_bytes(uri_key.data(), uri_key.size());
  hl->by_inner[hlu->inner] = hlu;
  if (*hlu->external_id != '\0')
    hyperlinks_key_in(hl, hlu);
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
