// Combining rules: whether a character joins the cell before the cursor. Only looks at records.
#include <cstring>

#include "helper/base/utf8.h"

namespace {

// Emoji that take a skin-tone modifier (inclusive ranges).
const struct {
  wchar_t first, last;
} utf8_modifier_bases[] = {
    {0x1F44B, 0x1F450}, {0x1F466, 0x1F469}, {0x1F46E, 0x1F46E}, {0x1F470, 0x1F478},
    {0x1F47C, 0x1F47C}, {0x1F481, 0x1F483}, {0x1F485, 0x1F487}, {0x1F4AA, 0x1F4AA},
    {0x1F575, 0x1F575}, {0x1F57A, 0x1F57A}, {0x1F590, 0x1F590}, {0x1F595, 0x1F596},
    {0x1F645, 0x1F647}, {0x1F64B, 0x1F64F}, {0x1F6B4, 0x1F6B6}, {0x1F926, 0x1F926},
    {0x1F937, 0x1F939}, {0x1F93D, 0x1F93E}, {0x1F9B5, 0x1F9B6}, {0x1F9B8, 0x1F9B9},
    {0x1F9CD, 0x1F9CF}, {0x1F9D1, 0x1F9DF},
};

bool utf8_is_modifier_base(wchar_t wc) {
  for (const auto &r : utf8_modifier_bases) {
    if (wc >= r.first && wc <= r.last)
      return true;
  }
  return false;
}

bool utf8_is_modifier(wchar_t wc) {
  return wc >= 0x1F3FB && wc <= 0x1F3FF;
}

bool utf8_is_regional_indicator(wchar_t wc) {
  return wc >= 0x1F1E6 && wc <= 0x1F1FF;
}

// Positions where a regional indicator's four bytes start.
unsigned int utf8_count_regional_indicators(const struct utf8_data *ud) {
  unsigned int count = 0;
  for (unsigned int i = 0; i + 4 <= ud->size; i++) {
    if (ud->data[i] == 0xf0 && ud->data[i + 1] == 0x9f && ud->data[i + 2] == 0x87 &&
        ud->data[i + 3] >= 0xa6 && ud->data[i + 3] <= 0xbf)
      count++;
  }
  return count;
}

// The first character of data starting F0 9F (U+1F000 to U+1FFFF), decoded here rather than by
// mbtowc, which gives the same in the UTF-8 locale every helper process runs in, at many times the
// cost; false when it is not well formed.
bool utf8_first_u1f(const struct utf8_data *ud, wchar_t *wc) {
  if ((ud->data[2] & 0xc0) != 0x80 || (ud->data[3] & 0xc0) != 0x80)
    return false;
  *wc = (wchar_t)(0x1f000 | ((ud->data[2] & 0x3f) << 6) | (ud->data[3] & 0x3f));
  return true;
}

}  // namespace

int utf8_should_combine(const struct utf8_data *with, const struct utf8_data *add) {
  // Every character these rules pair (U+1F1E6 to U+1F9DF) starts with these two bytes; anything
  // else needs no conversion to be answered.
  if (with->size < 4 || add->size < 4 || with->data[0] != 0xf0 || with->data[1] != 0x9f ||
      add->data[0] != 0xf0 || add->data[1] != 0x9f)
    return 0;
  wchar_t w, a;
  if (!utf8_first_u1f(with, &w) || !utf8_first_u1f(add, &a))
    return 0;
  if (utf8_is_regional_indicator(w) && utf8_is_regional_indicator(a)) {
    return with->size >= 4 && utf8_count_regional_indicators(with) == 1 && add->size >= 4 &&
           utf8_count_regional_indicators(add) == 1;
  }
  return utf8_is_modifier(w) && utf8_is_modifier_base(a);
}

enum hanguljamo_kind hanguljamo_get_kind(const unsigned char *b) {
  if (b[0] == 0xe1) {
    if (b[1] == 0x84 && b[2] >= 0x80 && b[2] <= 0xbf)
      return HANGULJAMO_KIND_INITIAL;
    if (b[1] == 0x85 && b[2] >= 0x80 && b[2] <= 0x9f)
      return HANGULJAMO_KIND_INITIAL;
    if (b[1] == 0x85 && b[2] >= 0xa0 && b[2] <= 0xbf)
      return HANGULJAMO_KIND_MEDIAL;
    if (b[1] == 0x86 && b[2] >= 0x80 && b[2] <= 0xa7)
      return HANGULJAMO_KIND_MEDIAL;
    if (b[1] == 0x86 && b[2] >= 0xa8 && b[2] <= 0xbf)
      return HANGULJAMO_KIND_FINAL;
    if (b[1] == 0x87 && b[2] >= 0x80 && b[2] <= 0xbf)
      return HANGULJAMO_KIND_FINAL;
  } else if (b[0] == 0xea) {
    if (b[1] == 0xa5 && b[2] >= 0xa0 && b[2] <= 0xbc)
      return HANGULJAMO_KIND_INITIAL;
  } else if (b[0] == 0xed) {
    if (b[1] == 0x9e && b[2] >= 0xb0 && b[2] <= 0xbf)
      return HANGULJAMO_KIND_MEDIAL;
    if (b[1] == 0x9f && b[2] >= 0x80 && b[2] <= 0x86)
      return HANGULJAMO_KIND_MEDIAL;
    if (b[1] == 0x9f && b[2] >= 0x8b && b[2] <= 0xbb)
      return HANGULJAMO_KIND_FINAL;
  }
  return HANGULJAMO_KIND_NOT_JAMO;
}

enum hanguljamo_state hanguljamo_check_state(const struct utf8_data *p_ud,
                                             const struct utf8_data *ud) {
  if (ud->size != 3)
    return HANGULJAMO_STATE_NOT_JAMO;
  switch (hanguljamo_get_kind(ud->data)) {
  case HANGULJAMO_KIND_NOT_JAMO:
    return HANGULJAMO_STATE_NOT_JAMO;
  case HANGULJAMO_KIND_INITIAL:
    return HANGULJAMO_STATE_INITIAL;
  case HANGULJAMO_KIND_MEDIAL:
    if (p_ud->size >= 3 &&
        hanguljamo_get_kind(p_ud->data + p_ud->size - 3) == HANGULJAMO_KIND_INITIAL)
      return HANGULJAMO_STATE_COMBINE;
    return HANGULJAMO_STATE_INVALID;
  case HANGULJAMO_KIND_FINAL:
    if (p_ud->size >= 3 &&
        hanguljamo_get_kind(p_ud->data + p_ud->size - 3) == HANGULJAMO_KIND_MEDIAL)
      return HANGULJAMO_STATE_COMBINE;
    return HANGULJAMO_STATE_INVALID;
  }
  return HANGULJAMO_STATE_NOT_JAMO;
}
