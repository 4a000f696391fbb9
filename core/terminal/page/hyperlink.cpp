/*
 * Copies, frees, compares and hashes page-stored hyperlinks whose strings are byte offsets into a
 * page's memory, so each operation takes the page along with the entry. The traits functions adapt
 * these to the interning set: stored values are read from ctx.page, incoming ones from ctx.other
 * when it is given. Equality and hashing look at the same content and never at the offsets, so
 * equal links in two pages hash alike.
 */
#include "core/terminal/page/hyperlink.h"

#include <cstring>
#include <string>

#include "core/terminal/page/page.h"
#include "core/support/wyhash.h"

namespace corvath {

namespace {

// Only for explicit entries: in an implicit one id_len_or_number is a number, not a length.
std::string_view idBytes(const HyperlinkEntry& e, const Page& p) {
  return {reinterpret_cast<const char*>(p.memory + e.id_offset),
          static_cast<size_t>(e.id_len_or_number)};
}
std::string_view uriBytes(const HyperlinkEntry& e, const Page& p) {
  return {reinterpret_cast<const char*>(p.memory + e.uri_offset), static_cast<size_t>(e.uri_len)};
}

}  // namespace

// When this returns false, `out` still carries offsets that mean nothing in `dst`, so the caller
// must not store or free it.
bool HyperlinkEntry::clone(const HyperlinkEntry& e, const Page& src, Page& dst, HyperlinkEntry& out) {
  out = e;
  if (src.memory == dst.memory) return true;
  auto uri = dst.allocString(src.memory + e.uri_offset, e.uri_len);
  if (!uri) return false;
  out.uri_offset = *uri;
  if (!e.implicit) {
    auto id = dst.allocString(src.memory + e.id_offset, e.id_len_or_number);
    if (!id) {
      // The uri is already placed by now; without this a failed copy would leave it allocated with
      // no owner.
      dst.string_alloc.free(dst.memory, *uri, e.uri_len);
      return false;
    }
    out.id_offset = *id;
  }
  return true;
}

void HyperlinkEntry::free(const HyperlinkEntry& e, Page& page) {
  if (!e.implicit && e.id_len_or_number != 0)
    page.string_alloc.free(page.memory, e.id_offset, e.id_len_or_number);
  if (e.uri_len != 0) page.string_alloc.free(page.memory, e.uri_offset, e.uri_len);
}

bool HyperlinkEntry::eql(const HyperlinkEntry& a, const Page& pa, const HyperlinkEntry& b,
                         const Page& pb) {
  if (a.implicit != b.implicit) return false;
  if (a.implicit) {
    if (a.id_len_or_number != b.id_len_or_number) return false;
  } else if (idBytes(a, pa) != idBytes(b, pb)) {
    return false;
  }
  return uriBytes(a, pa) == uriBytes(b, pb);
}

uint64_t HyperlinkEntry::hash(const HyperlinkEntry& e, const Page& page) {
  std::string bytes;
  bytes.push_back(static_cast<char>(e.implicit ? 1 : 0));
  if (e.implicit) {
    uint32_t n = static_cast<uint32_t>(e.id_len_or_number);
    // The byte order is fixed by the shifts: number 258 is hashed as 02 01 00 00 on any machine.
    char le[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                  static_cast<char>(n >> 24)};
    bytes.append(le, 4);
  } else {
    bytes.append(idBytes(e, page));
  }
  bytes.append(uriBytes(e, page));
  return wyhash(bytes.data(), bytes.size(), 0);
}

uint64_t HyperlinkTraits::hash(const HyperlinkEntry& v, const SetContext& ctx) {
  return HyperlinkEntry::hash(v, ctx.other != nullptr ? *ctx.other : *ctx.page);
}

bool HyperlinkTraits::eql(const HyperlinkEntry& stored, const uint8_t*, const HyperlinkEntry& v,
                          const SetContext& ctx) {
  return HyperlinkEntry::eql(stored, *ctx.page, v, ctx.other != nullptr ? *ctx.other : *ctx.page);
}

void HyperlinkTraits::discard(const HyperlinkEntry& stored, const SetContext& ctx) {
  HyperlinkEntry::free(stored, *ctx.page);
}

void HyperlinkTraits::discardDuplicate(const HyperlinkEntry& v, const SetContext& ctx) {
  // Only values whose strings were copied into the set's own page are handed to add; a lookup
  // with strings in another page never discards.
  if (ctx.other == nullptr) HyperlinkEntry::free(v, *ctx.page);
}

}  // namespace corvath
