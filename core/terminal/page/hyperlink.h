#pragma once
// OSC 8 hyperlinks: the form the cursor owns (`Hyperlink`) and the form stored in a page
// (`HyperlinkEntry`, strings in the page's string storage, interned in its `HyperlinkSet`).

#include <cstdint>
#include <string>

#include "core/terminal/page/style.h"

namespace corvath {

struct Hyperlink {
  bool implicit = false;
  uint32_t implicit_id = 0;  // handed out by the screen when the sequence carried no id
  std::string explicit_id;   // never empty for an explicit id
  std::string uri;           // never empty
};

struct HyperlinkEntry {
  // Explicit: the id's length; implicit: the number.
  uint64_t id_len_or_number = 0;
  uint32_t id_offset = 0;
  uint32_t pad0 = 0;
  uint8_t implicit = 0;
  uint8_t pad1[7] = {};
  uint64_t uri_len = 0;
  uint32_t uri_offset = 0;
  uint32_t pad2 = 0;

  // A copy whose strings live in `dst` (the entry itself when src and dst are one page); false
  // when `dst` has no room for the strings.
  static bool clone(const HyperlinkEntry& e, const Page& src, Page& dst, HyperlinkEntry& out);
  // Gives the entry's strings back to `page`'s string storage.
  static void free(const HyperlinkEntry& e, Page& page);
  static bool eql(const HyperlinkEntry& a, const Page& pa, const HyperlinkEntry& b, const Page& pb);
  static uint64_t hash(const HyperlinkEntry& e, const Page& page);
};
static_assert(sizeof(HyperlinkEntry) == 40);

struct HyperlinkTraits {
  using Value = HyperlinkEntry;
  using Context = SetContext;
  static constexpr size_t item_size = 48;
  // The value's strings are in ctx.other when given, else in ctx.page.
  static uint64_t hash(const HyperlinkEntry& v, const SetContext& ctx);
  static bool eql(const HyperlinkEntry& stored, const uint8_t* base, const HyperlinkEntry& v,
                  const SetContext& ctx);
  static void discard(const HyperlinkEntry& stored, const SetContext& ctx);
  static void discardDuplicate(const HyperlinkEntry& v, const SetContext& ctx);
};

using HyperlinkSet = RefCountedSet<HyperlinkTraits>;

}  // namespace corvath
