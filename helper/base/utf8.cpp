#include "helper/base/utf8.h"
#include "helper/base/utf8_index.h"
#include "helper/base/utf8_widths.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/mman.h>

#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"

int utf8_no_width;

uint32_t utf8_width_generation = 1;
uint8_t utf8_widths[UTF8_WIDTH_TABLE_SIZE];
uint32_t utf8_widths_generation;

// Large characters (four bytes or more) live once in this table and cells hold their index. The
// table only grows; its index is 24 bits wide.
#define UTF8_TABLE_MAX 16777216u

namespace {

struct utf8_item {
  unsigned char data[UTF8_SIZE];
  unsigned char size;
};

// Zeroed memory for the blocks of the table's entries. Past a few megabytes (a flood of
// combining marks makes a million entries or more) it is asked for in huge pages where the system
// gives them: the entries, written once each, then cost the system one fault for two megabytes,
// not one for four kilobytes, and the reads of them at random miss the processor's table of pages
// less.
template <typename T>
class utf8_zeroed_array {
 public:
  static constexpr size_t kHuge = 2u << 20;
  explicit utf8_zeroed_array(size_t n) : n_(n) {
    const size_t bytes = n * sizeof(T);
    if (bytes >= kHuge) {
      void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED)
        fatal("utf8_zeroed_array: allocating %zu bytes", bytes);
      madvise(p, bytes, MADV_HUGEPAGE);
      items_ = static_cast<T *>(p);
      mapped_ = true;
    } else {
      items_ = static_cast<T *>(xcalloc(n, sizeof(T)));
    }
  }
  ~utf8_zeroed_array() {
    if (mapped_)
      munmap(items_, n_ * sizeof(T));
    else
      free(items_);
  }
  utf8_zeroed_array(const utf8_zeroed_array &) = delete;
  utf8_zeroed_array &operator=(const utf8_zeroed_array &) = delete;
  size_t size() const { return n_; }
  T &operator[](size_t i) { return items_[i]; }
  const T &operator[](size_t i) const { return items_[i]; }
  const T *begin() const { return items_; }
  const T *end() const { return items_ + n_; }

 private:
  T *items_;
  size_t n_;
  bool mapped_ = false;
};

// The entries in index order, in blocks that never move, and an open-addressed index of them by
// content: a flood of combining marks makes a new entry for nearly every letter, and a search by
// content must stay one probe or two however many entries there are, at a few bytes an entry
// beyond the entry itself. Each block holds as many entries as all before it and kFirst more: the
// first are small, as most servers hold a few long characters, and a flood's are large enough
// for huge pages.
struct utf8_table {
  static constexpr uint32_t kFirst = 4096;
  // Enough for UTF8_TABLE_MAX entries.
  static constexpr unsigned int kBlocks = 13;
  std::unique_ptr<utf8_zeroed_array<utf8_item>> blocks[kBlocks];
  uint32_t count = 0;
  // Keyed by the top 32 bits of each entry's content hash; at most three quarters full.
  utf8_index index;
  static_assert((uint64_t)kFirst * ((1u << kBlocks) - 1) >= UTF8_TABLE_MAX);

  // The block of an entry and its place there: block b starts at kFirst * (2^b - 1).
  static unsigned int block_of(uint32_t index, uint32_t *at) {
    const unsigned int b = 31 - (unsigned int)__builtin_clz(index / kFirst + 1);
    *at = index - kFirst * ((1u << b) - 1);
    return b;
  }
  const utf8_item &item_at(uint32_t index) const {
    uint32_t at;
    const unsigned int b = block_of(index, &at);
    return (*blocks[b])[at];
  }
};

// The memo of utf8_from_data: the last entry found or added at each of a few slots, picked by the
// top bits of its hash, with the hash, which tells most other characters apart without reading
// the entry: a flood of characters the table has never held then looks in the memo without a read
// of memory at random for each. Entries never go, so an index once in the memo stays good.
#define UTF8_ITEM_MEMO_BITS 10
struct utf8_memo_entry {
  uint32_t hash;
  uint32_t index;  // plus one; 0 for none
};
utf8_memo_entry utf8_item_memo[1u << UTF8_ITEM_MEMO_BITS];

// The last bytes of a long character (four bytes or more) as one word, read as whole words that
// overlap what a hash took already: copied one at a time into a word and read back at once, they
// would wait for the copies to reach memory.
inline uint64_t utf8_last_word(const unsigned char *data, unsigned int size) {
  uint64_t w;
  if (size >= 8) {
    memcpy(&w, data + size - 8, sizeof w);
    return w;
  }
  uint32_t lo, hi;
  memcpy(&lo, data, sizeof lo);
  memcpy(&hi, data + size - 4, sizeof hi);
  return (uint64_t)hi << 32 | lo;
}

// Whether two long characters of the same size (four bytes or more) have the same bytes; those
// of up to eight bytes, one or two code points, as two words that may overlap.
inline bool utf8_same_bytes(const unsigned char *a, const unsigned char *b, unsigned int size) {
  if (size > 8)
    return memcmp(a, b, size) == 0;
  uint32_t a0, a1, b0, b1;
  memcpy(&a0, a, 4);
  memcpy(&b0, b, 4);
  memcpy(&a1, a + size - 4, 4);
  memcpy(&b1, b + size - 4, 4);
  return a0 == b0 && a1 == b1;
}

utf8_table &utf8_items() {
  static utf8_table *table = new utf8_table;
  return *table;
}

// The content hash of a long character, its bytes taken eight at a time.
inline uint64_t utf8_item_hash(const unsigned char *data, unsigned int size) {
  uint64_t h = 0x243f6a8885a308d3ull ^ size, w;
  unsigned int i = 0;
  for (; i + 8 <= size; i += 8) {
    memcpy(&w, data + i, sizeof w);
    h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
  }
  if (i < size)
    h = (h ^ utf8_last_word(data, size)) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 32);
}

struct utf8_width_item {
  int wc;
  unsigned int width;
  int allocated;
};

std::map<int, utf8_width_item *> &utf8_width_cache() {
  static auto *cache = new std::map<int, utf8_width_item *>;
  return *cache;
}

// Built-in widths, inclusive ranges; applied before the option so the option can override them.
struct utf8_default_range {
  int first;
  int last;
  unsigned int width;
};

const utf8_default_range utf8_default_ranges[] = {
    {0x261D, 0x261D, 2},   {0x26F9, 0x26F9, 2},   {0x270A, 0x270D, 2},   {0x1F1E6, 0x1F1FF, 1},
    {0x1F385, 0x1F385, 2}, {0x1F3C2, 0x1F3C4, 2}, {0x1F3C7, 0x1F3C7, 2}, {0x1F3CA, 0x1F3CC, 2},
    {0x1F3FB, 0x1F3FF, 2}, {0x1F442, 0x1F443, 2}, {0x1F446, 0x1F450, 2}, {0x1F466, 0x1F469, 2},
    {0x1F46B, 0x1F46E, 2}, {0x1F470, 0x1F478, 2}, {0x1F47C, 0x1F47C, 2}, {0x1F481, 0x1F483, 2},
    {0x1F485, 0x1F487, 2}, {0x1F48F, 0x1F48F, 2}, {0x1F491, 0x1F491, 2}, {0x1F4AA, 0x1F4AA, 2},
    {0x1F574, 0x1F575, 2}, {0x1F57A, 0x1F57A, 2}, {0x1F590, 0x1F590, 2}, {0x1F595, 0x1F596, 2},
    {0x1F645, 0x1F647, 2}, {0x1F64B, 0x1F64F, 2}, {0x1F6A3, 0x1F6A3, 2}, {0x1F6B4, 0x1F6B6, 2},
    {0x1F6C0, 0x1F6C0, 2}, {0x1F6CC, 0x1F6CC, 2}, {0x1F90C, 0x1F90C, 2}, {0x1F90F, 0x1F90F, 2},
    {0x1F918, 0x1F91F, 2}, {0x1F926, 0x1F926, 2}, {0x1F930, 0x1F939, 2}, {0x1F93D, 0x1F93E, 2},
    {0x1F977, 0x1F977, 2}, {0x1F9B5, 0x1F9B6, 2}, {0x1F9B8, 0x1F9B9, 2}, {0x1F9BB, 0x1F9BB, 2},
    {0x1F9CD, 0x1F9CF, 2}, {0x1F9D1, 0x1F9DD, 2}, {0x1FAC3, 0x1FAC5, 2}, {0x1FAF0, 0x1FAF8, 2},
};

// The widths of the characters last looked up, by their bytes: output in any script repeats a
// small set of characters, and each lookup otherwise decodes the bytes and searches the width
// cache. A change to the width cache empties it by moving the generation on.
struct utf8_width_memo_entry {
  uint64_t key;  // the bytes, with the size above them; 0 for none
  uint32_t generation;
  uint8_t width;
};
utf8_width_memo_entry utf8_width_memo[512];

void utf8_width_cache_insert(int wc, unsigned int width, int allocated) {
  utf8_width_generation++;
  auto &cache = utf8_width_cache();
  auto it = cache.find(wc);
  if (it != cache.end()) {
    delete it->second;
    cache.erase(it);
  }
  cache[wc] = new utf8_width_item{wc, width, allocated};
}

void utf8_width_cache_set(int wc, unsigned int width) {
  log_debug("Unicode width cache: %08X=%u", (unsigned int)wc, width);
  utf8_width_cache_insert(wc, width, 1);
}

// One "U+X" or "U+X-U+Y" key; false when it is malformed.
bool utf8_parse_codepoint_range(const char *key, int *first, int *last) {
  const char *cp = key + 2;
  if (*cp == '\0' || !isxdigit((unsigned char)*cp))
    return false;
  char *end;
  errno = 0;
  unsigned long long n1 = strtoull(cp, &end, 16);
  if (errno != 0 || n1 < 1 || n1 > INT_MAX)
    return false;
  unsigned long long n2 = n1;
  if (*end == '-') {
    if (strncmp(end + 1, "U+", 2) != 0 || !isxdigit((unsigned char)end[3]))
      return false;
    errno = 0;
    n2 = strtoull(end + 3, &end, 16);
    if (errno != 0 || n2 < 1 || n2 > INT_MAX || n2 < n1)
      return false;
  }
  if (*end != '\0')
    return false;
  *first = (int)n1;
  *last = (int)n2;
  return true;
}

void utf8_add_option_item(const char *item) {
  char *copy = xstrdup(item);
  char *equals = strchr(copy, '=');
  if (equals == nullptr) {
    free(copy);
    return;
  }
  *equals = '\0';
  const char *errstr;
  long long width = strtonum(equals + 1, 0, 2, &errstr);
  if (errstr != nullptr) {
    free(copy);
    return;
  }
  if (strncmp(copy, "U+", 2) == 0) {
    int first, last;
    if (utf8_parse_codepoint_range(copy, &first, &last)) {
      for (int wc = first;; wc++) {
        utf8_width_cache_set(wc, (unsigned int)width);
        if (wc == last)
          break;
      }
    }
    free(copy);
    return;
  }

  utf8_no_width = 1;
  struct utf8_data *ud = utf8_fromcstr(copy);
  utf8_no_width = 0;
  if (ud[0].size != 0 && ud[1].size == 0) {
    wchar_t wc;
    mbtowc(nullptr, nullptr, 0);
    if (mbtowc(&wc, (const char *)ud[0].data, ud[0].size) > 0)
      utf8_width_cache_set((int)wc, (unsigned int)width);
    else
      mbtowc(nullptr, nullptr, 0);
  }
  free(ud);
  free(copy);
}

}  // namespace

void utf8_reset_width_cache(void) {
  utf8_width_generation++;
  auto &cache = utf8_width_cache();
  for (auto &[wc, item] : cache)
    delete item;
  cache.clear();

  for (const auto &r : utf8_default_ranges) {
    for (int wc = r.first; wc <= r.last; wc++)
      utf8_width_cache_insert(wc, r.width, 0);
  }
}

void utf8_add_width_override(const char *item) { utf8_add_option_item(item); }

// The table's index of a long character not in its memo slot, found or added and put in the slot;
// false when the table is full. Apart from utf8_from_data, whose memo hits (nearly every long
// character of a screen of text) then need nothing of it.
static __attribute__((noinline)) bool utf8_put_item(const struct utf8_data *ud, uint32_t hash,
                                                    utf8_memo_entry *memo, uint32_t *index) {
  auto &table = utf8_items();
  uint64_t *slot = table.index.find(hash, [&](uint32_t entry) {
    const utf8_item &item = table.item_at(entry);
    return item.size == ud->size && utf8_same_bytes(item.data, ud->data, ud->size);
  });
  if (*slot != 0) {
    *index = (uint32_t)*slot - 1;
    *memo = {hash, *index + 1};
    if (log_get_level() != 0)
      log_debug("%s: found %.*s = %u", "utf8_put_item", (int)ud->size, ud->data, *index);
    return true;
  }
  if (table.count >= UTF8_TABLE_MAX)
    return false;
  *index = table.count++;
  uint32_t at;
  const unsigned int b = utf8_table::block_of(*index, &at);
  if (at == 0)
    table.blocks[b].reset(new utf8_zeroed_array<utf8_item>((size_t)utf8_table::kFirst << b));
  utf8_item &item = (*table.blocks[b])[at];
  // All the bytes a record holds, copied at once: a copy of the size alone is a loop for each
  // entry, and nothing reads an entry past its size.
  memcpy(item.data, ud->data, sizeof item.data);
  item.size = ud->size;
  *slot = utf8_index::slot(hash, *index);
  if (4 * (size_t)table.count > 3 * table.index.size())
    table.index.grow();
  *memo = {hash, *index + 1};
  log_debug("%s: added %.*s = %u", "utf8_put_item", (int)ud->size, ud->data, *index);
  return true;
}

// The hash the table finds a long character by: the top 32 bits of its content hash.
static inline uint32_t utf8_item_key(const unsigned char *data, unsigned int size) {
  return (uint32_t)(utf8_item_hash(data, size) >> 32);
}

uint32_t utf8_prefetch(const unsigned char *data, unsigned int size) {
  if (size < 4 || size > UTF8_SIZE)
    return 0;
  const uint32_t key = utf8_item_key(data, size);
  utf8_items().index.prefetch(key);
  return key;
}

// A character of 32 bytes fits the table but not the 5-bit size field: long characters keep
// their exact size in the table entry and the field holds at most 31, so unpacking returns what
// packing stored.
static enum utf8_result utf8_from_data_as(const struct utf8_data *ud, bool have_key, uint32_t key,
                                          utf8_char *uc) {
  if (ud->width > 2)
    fatalx("invalid UTF-8 width: %u", ud->width);

  if (ud->size <= 3) {
    *uc = utf8_pack_small(ud->data, ud->size, ud->width);
    if (log_get_level() != 0)
      log_debug("%s: (%d %d %.*s) -> %08x", "utf8_from_data", ud->width, ud->size, (int)ud->size,
                ud->data, *uc);
    return UTF8_RESULT_DONE;
  }
  uint32_t index = 0;
  bool ok = ud->size <= UTF8_SIZE;
  if (ok) {
    if (!have_key)
      key = utf8_item_key(ud->data, ud->size);
    // Text repeats its characters: the last entry seen at each of a few slots is checked first.
    utf8_memo_entry &memo = utf8_item_memo[key >> (32 - UTF8_ITEM_MEMO_BITS)];
    const utf8_item *item = nullptr;
    if (memo.hash == key && memo.index != 0)
      item = &utf8_items().item_at(memo.index - 1);
    if (item != nullptr && item->size == ud->size &&
        utf8_same_bytes(item->data, ud->data, ud->size))
      index = memo.index - 1;
    else
      ok = utf8_put_item(ud, key, &memo, &index);
  }

  if (!ok) {
    if (ud->width == 0)
      *uc = (((utf8_char)1) << 29);
    else if (ud->width == 1)
      *uc = (((utf8_char)2) << 29) | (((utf8_char)1) << 24) | 0x20;
    else
      *uc = (((utf8_char)3) << 29) | (((utf8_char)2) << 24) | 0x2020;
    return UTF8_RESULT_ERROR;
  }
  unsigned int field = ud->size > 31 ? 31 : ud->size;
  *uc = index | ((utf8_char)field << 24) | ((utf8_char)(ud->width + 1) << 29);
  if (log_get_level() != 0)
    log_debug("%s: (%d %d %.*s) -> %08x", "utf8_from_data", ud->width, ud->size, (int)ud->size,
              ud->data, *uc);
  return UTF8_RESULT_DONE;
}

enum utf8_result utf8_from_data(const struct utf8_data *ud, utf8_char *uc) {
  return utf8_from_data_as(ud, false, 0, uc);
}

enum utf8_result utf8_from_data_keyed(const struct utf8_data *ud, uint32_t key, utf8_char *uc) {
  return utf8_from_data_as(ud, true, key, uc);
}

void utf8_to_data(utf8_char uc, struct utf8_data *ud) {
  memset(ud, 0, sizeof *ud);
  ud->size = ud->have = (uc >> 24) & 0x1f;
  ud->width = (unsigned char)((uc >> 29) - 1);

  if (ud->size <= 3) {
    ud->data[2] = (uc >> 16) & 0xff;
    ud->data[1] = (uc >> 8) & 0xff;
    ud->data[0] = uc & 0xff;
  } else {
    uint32_t index = uc & 0xffffff;
    auto &table = utf8_items();
    if (index < table.count) {
      const utf8_item &item = table.item_at(index);
      ud->size = ud->have = item.size;
      memcpy(ud->data, item.data, item.size);
    } else {
      memset(ud->data, ' ', ud->size);
    }
  }
  if (log_get_level() != 0)
    log_debug("%s: %08x -> (%d %d %.*s)", "utf8_to_data", uc, ud->width, ud->size,
              (int)ud->size, ud->data);
}

unsigned int utf8_table_size(void) {
  return utf8_items().count;
}

bool utf8_table_has_room(size_t n) {
  return utf8_items().count + n <= UTF8_TABLE_MAX;
}

enum utf8_result utf8_open(struct utf8_data *ud, unsigned char ch) {
  memset(ud, 0, sizeof *ud);
  if (ch >= 0xc2 && ch <= 0xdf)
    ud->size = 2;
  else if (ch >= 0xe0 && ch <= 0xef)
    ud->size = 3;
  else if (ch >= 0xf0 && ch <= 0xf4)
    ud->size = 4;
  else
    return UTF8_RESULT_ERROR;
  ud->data[0] = ch;
  ud->have = 1;
  return UTF8_RESULT_MORE;
}

enum utf8_result utf8_append(struct utf8_data *ud, unsigned char ch) {
  if (ud->have >= ud->size)
    fatalx("UTF-8 character overflow");
  if (ud->size > UTF8_SIZE)
    fatalx("UTF-8 character size too large");

  if (ud->have != 0 && (ch & 0xc0) != 0x80)
    ud->width = 0xff;
  ud->data[ud->have++] = ch;
  if (ud->have != ud->size)
    return UTF8_RESULT_MORE;

  if (utf8_no_width)
    return UTF8_RESULT_DONE;
  if (ud->width == 0xff)
    return UTF8_RESULT_ERROR;
  unsigned int width;
  if (utf8_lookup_width(ud, &width) != UTF8_RESULT_DONE)
    return UTF8_RESULT_ERROR;
  ud->width = (unsigned char)width;
  return UTF8_RESULT_DONE;
}

enum utf8_result utf8_towc(const struct utf8_data *ud, wchar_t *wc) {
  int value = mbtowc(wc, (const char *)ud->data, ud->size);
  if (value == -1) {
    log_debug("UTF-8 %.*s, mbtowc() %d", (int)ud->size, ud->data, errno);
    mbtowc(nullptr, nullptr, 0);
    return UTF8_RESULT_ERROR;
  }
  if (value == 0)
    return UTF8_RESULT_ERROR;
  if (log_get_level() != 0)
    log_debug("UTF-8 %.*s is U+%06X", (int)ud->size, ud->data, (unsigned int)*wc);
  return UTF8_RESULT_DONE;
}

enum utf8_result utf8_fromwc(wchar_t wc, struct utf8_data *ud) {
  memset(ud, 0, sizeof *ud);
  char buf[MB_LEN_MAX > UTF8_SIZE ? MB_LEN_MAX : UTF8_SIZE];
  int size = wctomb(buf, wc);
  if (size < 0) {
    log_debug("UTF-8 %d, wctomb() %d", (int)wc, errno);
    wctomb(nullptr, 0);
    return UTF8_RESULT_ERROR;
  }
  if (size == 0)
    return UTF8_RESULT_ERROR;
  memcpy(ud->data, buf, (size_t)size);
  ud->size = ud->have = (unsigned char)size;
  unsigned int width;
  if (utf8_lookup_width(ud, &width) != UTF8_RESULT_DONE)
    return UTF8_RESULT_ERROR;
  ud->width = (unsigned char)width;
  return UTF8_RESULT_DONE;
}

static enum utf8_result utf8_lookup_width_uncached(const struct utf8_data *ud,
                                                   unsigned int *width) {
  wchar_t wc;
  if (utf8_towc(ud, &wc) != UTF8_RESULT_DONE)
    return UTF8_RESULT_ERROR;

  auto &cache = utf8_width_cache();
  auto it = cache.find((int)wc);
  if (it != cache.end()) {
    *width = it->second->width;
    log_debug("cached width for %08X is %d", (unsigned int)wc, (int)*width);
    return UTF8_RESULT_DONE;
  }

  int value = wcwidth(wc);
  log_debug("wcwidth(%05X) returned %d", (unsigned int)wc, value);
  if (value < 0)
    value = (wc >= 0x80 && wc <= 0x9f) ? 0 : 1;
  if (value >= 256)
    return UTF8_RESULT_ERROR;
  *width = (unsigned int)value;
  return UTF8_RESULT_DONE;
}

// The code point of a well-formed character of two to four bytes in its shortest form, or -1:
// anything else is left to mbtowc, which rejects it as before.
static int32_t utf8_decode_valid(const unsigned char *data, unsigned int size) {
  uint32_t c0 = data[0], cp, min;
  if (size == 2 && c0 >= 0xc2 && c0 <= 0xdf) {
    cp = c0 & 0x1f;
    min = 0x80;
  } else if (size == 3 && (c0 & 0xf0) == 0xe0) {
    cp = c0 & 0x0f;
    min = 0x800;
  } else if (size == 4 && c0 >= 0xf0 && c0 <= 0xf4) {
    cp = c0 & 0x07;
    min = 0x10000;
  } else {
    return -1;
  }
  for (unsigned int i = 1; i < size; i++) {
    if ((data[i] & 0xc0) != 0x80)
      return -1;
    cp = cp << 6 | (data[i] & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
    return -1;
  return (int32_t)cp;
}

// The table of widths by code point (utf8_widths.h) is filled from the same lookup as the memo
// and emptied with it.
enum utf8_result utf8_width_of(const unsigned char *data, unsigned int size, unsigned int *width) {
  int32_t cp = size >= 2 ? utf8_decode_valid(data, size) : -1;
  if (cp >= UTF8_WIDTH_TABLE_SIZE)
    cp = -1;
  if (cp >= 0) {
    if (utf8_widths_generation != utf8_width_generation) {
      memset(utf8_widths, 0, sizeof utf8_widths);
      utf8_widths_generation = utf8_width_generation;
    }
    uint8_t known = utf8_widths[cp];
    if (known != 0) {
      *width = known - 1u;
      return UTF8_RESULT_DONE;
    }
  }
  struct utf8_data ud;
  memcpy(ud.data, data, size);
  ud.size = ud.have = (unsigned char)size;
  ud.width = 0;
  if (utf8_lookup_width(&ud, width) != UTF8_RESULT_DONE)
    return UTF8_RESULT_ERROR;
  if (cp >= 0 && *width < 255)
    utf8_widths[cp] = (uint8_t)(*width + 1);
  return UTF8_RESULT_DONE;
}

enum utf8_result utf8_lookup_width(const struct utf8_data *ud, unsigned int *width) {
  if (ud->size == 0 || ud->size > 4)
    return utf8_lookup_width_uncached(ud, width);
  uint32_t bytes = 0;
  for (unsigned int i = 0; i < ud->size; i++)
    bytes |= (uint32_t)ud->data[i] << (8 * i);
  uint64_t key = (uint64_t)ud->size << 32 | bytes;
  utf8_width_memo_entry &e = utf8_width_memo[(bytes * 2654435761u) >> 23];
  if (e.key == key && e.generation == utf8_width_generation) {
    *width = e.width;
    return UTF8_RESULT_DONE;
  }
  if (utf8_lookup_width_uncached(ud, width) != UTF8_RESULT_DONE)
    return UTF8_RESULT_ERROR;
  e = {key, utf8_width_generation, (uint8_t)*width};
  return UTF8_RESULT_DONE;
}

int utf8_has_whitespace(const struct utf8_data *ud) {
  size_t off = 0;
  while (off < ud->size) {
    unsigned char lead = ud->data[off];
    size_t n = lead < 0x80 ? 1 : (lead >= 0xc2 && lead <= 0xdf) ? 2 : (lead >= 0xe0 && lead <= 0xef) ? 3
               : (lead >= 0xf0 && lead <= 0xf4)                 ? 4
                                                                : 0;
    if (n == 0 || off + n > ud->size)
      return 0;
    for (size_t i = 1; i < n; i++) {
      if ((ud->data[off + i] & 0xc0) != 0x80)
        return 0;
    }
    wchar_t wc;
    mbtowc(nullptr, nullptr, 0);
    if (mbtowc(&wc, (const char *)ud->data + off, n) != (int)n) {
      mbtowc(nullptr, nullptr, 0);
      return 0;
    }
    if ((wc >= 0x9 && wc <= 0xd) || wc == 0x20 || wc == 0x85 || wc == 0xa0 || wc == 0x1680 ||
        (wc >= 0x2000 && wc <= 0x200a) || wc == 0x2028 || wc == 0x2029 || wc == 0x202f ||
        wc == 0x205f || wc == 0x3000)
      return 1;
    off += n;
  }
  return 0;
}

// Collects the multi-byte character starting at *s; on success *s points past it. A malformed,
// cut-off or width-less character leaves *s alone.
static bool utf8_collect(const unsigned char **s, const unsigned char *end, struct utf8_data *ud) {
  const unsigned char *cp = *s;
  if (cp >= end || utf8_open(ud, *cp) != UTF8_RESULT_MORE)
    return false;
  enum utf8_result more = UTF8_RESULT_MORE;
  while (++cp < end && more == UTF8_RESULT_MORE)
    more = utf8_append(ud, *cp);
  if (more != UTF8_RESULT_DONE)
    return false;
  *s = cp;
  return true;
}

int utf8_strvis(char *dst, const char *src, size_t len, int flag) {
  const char *start = dst;
  const auto *cp = (const unsigned char *)src;
  const unsigned char *end = cp + len;
  struct utf8_data ud;

  while (cp < end) {
    if (*cp >= 0x80 && utf8_collect(&cp, end, &ud)) {
      memcpy(dst, ud.data, ud.size);
      dst += ud.size;
      continue;
    }
    if ((flag & VIS_DQ) && *cp == '$' && cp + 1 < end) {
      unsigned char next = cp[1];
      if (isalpha(next) || next == '_' || next == '{')
        *dst++ = '\\';
      *dst++ = '$';
    } else {
      dst = vis(dst, *cp, flag, cp + 1 < end ? cp[1] : '\0');
    }
    cp++;
  }
  *dst = '\0';
  return (int)(dst - start);
}

int utf8_stravis(char **dst, const char *src, int flag) {
  return utf8_stravisx(dst, src, strlen(src), flag);
}

int utf8_stravisx(char **dst, const char *src, size_t srclen, int flag) {
  char *buf = static_cast<char *>(xreallocarray(nullptr, 4, srclen + 1));
  int len = utf8_strvis(buf, src, srclen, flag);
  *dst = static_cast<char *>(xrealloc(buf, (size_t)len + 1));
  return len;
}

int utf8_isvalid(const char *s) {
  const auto *cp = (const unsigned char *)s;
  const unsigned char *end = cp + strlen(s);
  struct utf8_data ud;
  while (cp < end) {
    if (*cp >= 0xc2 && *cp <= 0xf4) {
      if (!utf8_collect(&cp, end, &ud))
        return 0;
      continue;
    }
    if (*cp < 0x20 || *cp > 0x7e)
      return 0;
    cp++;
  }
  return 1;
}

char *utf8_sanitize(const char *src) {
  const auto *cp = (const unsigned char *)src;
  const unsigned char *end = cp + strlen(src);
  std::string out;
  struct utf8_data ud;
  while (cp < end) {
    if (*cp >= 0x80 && utf8_collect(&cp, end, &ud)) {
      out.append(ud.width, '_');
      continue;
    }
    out.push_back(*cp >= 0x20 && *cp <= 0x7e ? (char)*cp : '_');
    cp++;
  }
  return xstrdup(out.c_str());
}

struct utf8_data *utf8_fromcstr(const char *src) {
  const auto *cp = (const unsigned char *)src;
  const unsigned char *end = cp + strlen(src);
  // The array grows by doubling and is trimmed at the end: a long text is copied a bounded
  // number of times, not once per character.
  size_t n = 0, space = 16;
  auto *dst =
      static_cast<struct utf8_data *>(xreallocarray(nullptr, space, sizeof(struct utf8_data)));
  while (cp < end) {
    if (n + 2 > space) {
      space *= 2;
      dst = static_cast<struct utf8_data *>(xreallocarray(dst, space, sizeof *dst));
    }
    if (*cp >= 0x80 && utf8_collect(&cp, end, &dst[n])) {
      n++;
      continue;
    }
    utf8_set(&dst[n++], *cp);
    cp++;
  }
  memset(&dst[n], 0, sizeof *dst);
  if (n + 1 < space)
    dst = static_cast<struct utf8_data *>(xreallocarray(dst, n + 1, sizeof *dst));
  return dst;
}

char *utf8_tocstr(struct utf8_data *src) {
  std::string out;
  for (; src->size != 0; src++)
    out.append((const char *)src->data, src->size);
  return xstrdup(out.c_str());
}

size_t utf8_strlen(const struct utf8_data *s) {
  size_t n = 0;
  while (s[n].size != 0)
    n++;
  return n;
}

unsigned int utf8_strwidth(const struct utf8_data *s, ssize_t n) {
  unsigned int width = 0;
  for (ssize_t i = 0; s[i].size != 0; i++) {
    if (n != -1 && n == i)
      break;
    width += s[i].width;
  }
  return width;
}

unsigned int utf8_cstrwidth(const char *s) {
  const auto *cp = (const unsigned char *)s;
  const unsigned char *end = cp + strlen(s);
  unsigned int width = 0;
  struct utf8_data ud;
  while (cp < end) {
    if (*cp >= 0x80 && utf8_collect(&cp, end, &ud)) {
      width += ud.width;
      continue;
    }
    if (*cp >= 0x20 && *cp <= 0x7e)
      width++;
    cp++;
  }
  return width;
}

char *utf8_padcstr(const char *s, unsigned int width) {
  unsigned int n = utf8_cstrwidth(s);
  if (n >= width)
    return xstrdup(s);
  std::string out(s);
  out.append(width - n, ' ');
  return xstrdup(out.c_str());
}

char *utf8_rpadcstr(const char *s, unsigned int width) {
  unsigned int n = utf8_cstrwidth(s);
  if (n >= width)
    return xstrdup(s);
  std::string out(width - n, ' ');
  out.append(s);
  return xstrdup(out.c_str());
}

int utf8_cstrhas(const char *s, const struct utf8_data *ud) {
  struct utf8_data *copy = utf8_fromcstr(s);
  int found = 0;
  for (struct utf8_data *loop = copy; loop->size != 0; loop++) {
    if (loop->size == ud->size && memcmp(loop->data, ud->data, ud->size) == 0) {
      found = 1;
      break;
    }
  }
  free(copy);
  return found;
}
