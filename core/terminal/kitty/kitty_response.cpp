/*
 * Sends a response in pieces, where the first failed write ends the chain and returns false.
 */
#include "core/terminal/kitty/kitty_response.h"

#include <charconv>

namespace corvath {

bool writeKittyGraphicsResponse(const KittyResponse& r, Writer& w) {
  // True here means there was nothing to send.
  if (r.image_id == 0 && r.image_number == 0) return true;
  if (!w.write("\x1b_G")) return false;
  bool first = true;
  auto key = [&](char k, uint32_t v) {
    if (v == 0) return true;
    // Comma, key, '=' and ten digits need 13 bytes at most.
    char buf[16];
    size_t n = 0;
    if (!first) buf[n++] = ',';
    first = false;
    buf[n++] = k;
    buf[n++] = '=';
    const auto res = std::to_chars(buf + n, buf + sizeof buf, v);
    return w.write({buf, static_cast<size_t>(res.ptr - buf)});
  };
  return key('i', r.image_id) && key('I', r.image_number) && key('p', r.placement_id) &&
         key('r', r.r) && w.write(";") && w.write(r.message) && w.write("\x1b\\");
}

}  // namespace corvath
