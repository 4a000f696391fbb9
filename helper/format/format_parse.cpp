#include "helper/format/format_parse.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "helper/format/format.h"

namespace {

// Open addressing over twice as many slots as texts kept, so a probe ends soon.
#define FORMAT_PARSE_SLOTS (FORMAT_PARSE_MAX_TEXTS * 2)
static_assert((FORMAT_PARSE_SLOTS & (FORMAT_PARSE_SLOTS - 1)) == 0, "slots must be a power of 2");

// A text is kept read in one of two ways: as the steps of an expansion level, or as the places
// of its commas (outside nested references) for the conditionals and operators that split it.
enum format_parsed_kind : uint8_t { FORMAT_PARSED_STEPS, FORMAT_PARSED_COMMAS };

struct format_parsed {
  std::string text;
  std::vector<format_step> steps;
  std::vector<uint32_t> commas;
  enum format_parsed_kind kind;
};

// A slot's text is made when the slot is first filled: a server expands a few dozen texts while
// it starts, and a table of every slot made at once would take it some fifty pages of memory to
// fault in.
std::vector<std::unique_ptr<format_parsed>> format_parsed_slots;
// The hash of each slot's text (0 for an empty slot), apart so a probe reads little memory.
std::vector<uint64_t> format_parsed_hashes;
unsigned int format_parsed_count;
size_t format_parsed_bytes;
bool format_parse_on = true;
unsigned int format_parse_holds;

// The texts are looked up at every level of every expansion, so only their length and some
// bytes at each end are mixed: texts alike there are told apart by comparing them whole.
#define FORMAT_PARSE_HASH_ENDS 16
uint64_t format_parse_mix(uint64_t h, const char *s, size_t len) {
  while (len >= 8) {
    uint64_t w;
    memcpy(&w, s, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
    s += 8;
    len -= 8;
  }
  uint64_t w = 0;
  memcpy(&w, s, len);
  return (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
}

uint64_t format_parse_hash(const char *s, size_t len) {
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ len;
  if (len <= 2 * FORMAT_PARSE_HASH_ENDS)
    h = format_parse_mix(h, s, len);
  else {
    h = format_parse_mix(h, s, FORMAT_PARSE_HASH_ENDS);
    h = format_parse_mix(h, s + len - FORMAT_PARSE_HASH_ENDS, FORMAT_PARSE_HASH_ENDS);
  }
  return h ^ (h >> 29);
}

void format_parse_add(std::vector<format_step> &steps, enum format_step_kind kind, size_t at,
                      size_t len, char ch = '\0', uint8_t flags = 0) {
  // Text next to text in the format is one copy.
  if (kind == FORMAT_STEP_TEXT && !steps.empty()) {
    format_step &last = steps.back();
    if (last.kind == FORMAT_STEP_TEXT && last.at + last.len == at) {
      last.len += (uint32_t)len;
      return;
    }
  }
  steps.push_back({kind, flags, ch, (uint32_t)at, (uint32_t)len});
}

// The scan of one expansion level (format_expand1), without acting on what it finds. It stops
// where the expansion would: at a "#" ending the text and at an unmatched "#(" or "#{".
void format_parse(const char *fmt, std::vector<format_step> &steps) {
  size_t pos = 0;
  const char *style_at = nullptr, *style_end = nullptr;
  while (fmt[pos] != '\0') {
    if (fmt[pos] != '#') {
      const char *next = strchr(fmt + pos, '#');
      size_t run = next != nullptr ? (size_t)(next - (fmt + pos)) : strlen(fmt + pos);
      format_parse_add(steps, FORMAT_STEP_TEXT, pos, run);
      pos += run;
      continue;
    }
    if (fmt[pos + 1] == '\0')
      break;
    size_t n = 1;
    while (fmt[pos + n] == '#')
      n++;
    if (fmt[pos + n] == '[') {
      style_at = fmt + pos;
      format_parse_add(steps, FORMAT_STEP_STYLE, pos, n + 1);
      pos += n + 1;
      continue;
    }
    if (n >= 2) {
      format_parse_add(steps, FORMAT_STEP_TEXT, pos, n / 2);
      pos += n - (n % 2);
      continue;
    }
    size_t start = pos;
    char ch = fmt[pos + 1];
    pos += 2;
    if (ch == ',' || ch == '}') {
      format_parse_add(steps, FORMAT_STEP_ESCAPE, start, 2, ch);
      continue;
    }
    if (ch == '(') {
      const char *ptr = format_job_end(fmt + pos);
      if (ptr == nullptr)
        break;
      format_parse_add(steps, FORMAT_STEP_JOB, pos, (size_t)(ptr - (fmt + pos)));
      pos = (size_t)(ptr - fmt) + 1;
      continue;
    }
    if (ch == '{') {
      const char *ptr = format_skip(fmt + start, "}");
      if (ptr == nullptr)
        break;
      format_parse_add(steps, FORMAT_STEP_REF, pos, (size_t)(ptr - (fmt + pos)));
      pos = (size_t)(ptr - fmt) + 1;
      continue;
    }
    if (format_alias(ch) == nullptr) {
      format_parse_add(steps, FORMAT_STEP_TEXT, start, 2);
      continue;
    }
    uint8_t flags = 0;
    if (style_at != nullptr) {
      style_end = format_skip(style_at, "]");
      style_at = nullptr;
      flags |= FORMAT_STEP_FINDS_STYLE_END;
    }
    if (style_end != nullptr && fmt + start <= style_end)
      flags |= FORMAT_STEP_IN_STYLE;
    format_parse_add(steps, FORMAT_STEP_ALIAS, start, 2, ch, flags);
  }
}

// Every comma of the text that format_skip for "," finds, starting at the text and then after
// each comma found (where the scan is outside any reference again).
void format_parse_commas(const char *text, std::vector<uint32_t> &commas) {
  for (const char *cp = text;;) {
    const char *comma = format_skip(cp, ",");
    if (comma == nullptr)
      break;
    commas.push_back((uint32_t)(comma - text));
    cp = comma + 1;
  }
}

// The slot of the text read as kind, filled when it is new; null when it cannot be kept.
format_parsed *format_parse_find(enum format_parsed_kind kind, const char *fmt, size_t len) {
  if (!format_parse_on || len > FORMAT_PARSE_MAX_TEXT)
    return nullptr;
  if (format_parsed_slots.empty()) {
    format_parsed_slots.resize(FORMAT_PARSE_SLOTS);
    format_parsed_hashes.resize(FORMAT_PARSE_SLOTS);
  }
  uint64_t hash = (format_parse_hash(fmt, len) + kind) | 1;
  size_t i = hash & (FORMAT_PARSE_SLOTS - 1);
  for (; format_parsed_hashes[i] != 0; i = (i + 1) & (FORMAT_PARSE_SLOTS - 1)) {
    if (format_parsed_hashes[i] != hash)
      continue;
    format_parsed &p = *format_parsed_slots[i];
    if (p.kind == kind && p.text.size() == len && memcmp(p.text.data(), fmt, len) == 0)
      return &p;
  }
  if (format_parsed_count >= FORMAT_PARSE_MAX_TEXTS ||
      format_parsed_bytes >= FORMAT_PARSE_MAX_BYTES) {
    if (format_parse_holds != 0)
      return nullptr;
    format_parse_cache_clear();
    i = hash & (FORMAT_PARSE_SLOTS - 1);
  }
  if (format_parsed_slots[i] == nullptr)
    format_parsed_slots[i] = std::make_unique<format_parsed>();
  format_parsed *p = format_parsed_slots[i].get();
  format_parsed_hashes[i] = hash;
  p->kind = kind;
  p->text.assign(fmt, len);
  if (kind == FORMAT_PARSED_STEPS) {
    format_parse(fmt, p->steps);
    p->steps.shrink_to_fit();
  } else {
    format_parse_commas(fmt, p->commas);
    p->commas.shrink_to_fit();
  }
  format_parsed_count++;
  format_parsed_bytes += len + p->steps.size() * sizeof p->steps[0] +
                         p->commas.size() * sizeof p->commas[0];
  return p;
}

}  // namespace

const struct format_step *format_parse_get(const char *fmt, size_t len, size_t *n) {
  format_parsed *p = format_parse_find(FORMAT_PARSED_STEPS, fmt, len);
  if (p == nullptr)
    return nullptr;
  static const struct format_step nothing = {};
  *n = p->steps.size();
  return *n != 0 ? p->steps.data() : &nothing;
}

const uint32_t *format_parse_get_commas(const char *text, size_t len, size_t *n) {
  format_parsed *p = format_parse_find(FORMAT_PARSED_COMMAS, text, len);
  if (p == nullptr)
    return nullptr;
  static const uint32_t nothing = 0;
  *n = p->commas.size();
  return *n != 0 ? p->commas.data() : &nothing;
}

void format_parse_hold(void) {
  format_parse_holds++;
}

void format_parse_release(void) {
  format_parse_holds--;
}

void format_parse_cache_enable(int on) {
  format_parse_on = on != 0;
}

void format_parse_cache_clear(void) {
  if (format_parse_holds != 0)
    return;
  for (uint64_t &hash : format_parsed_hashes)
    hash = 0;
  for (std::unique_ptr<format_parsed> &p : format_parsed_slots)
    p.reset();
  format_parsed_count = 0;
  format_parsed_bytes = 0;
}
