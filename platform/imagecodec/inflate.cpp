// zlib inflation into a buffer that doubles up to a cap: the decoder never writes past the cap,
// so a small stream cannot make the caller hold more than it allowed.

#include <zlib.h>

#include <algorithm>
#include <new>

#include "platform/imagecodec/imagecodec.h"

namespace platform::imagecodec {

Inflated inflateZlib(std::span<const uint8_t> data, uint64_t size_guess, uint64_t max_bytes) {
  Inflated out;
  if (max_bytes == 0) max_bytes = 1;
  uint64_t cap = std::clamp<uint64_t>(size_guess, 1, max_bytes);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    out.error = Inflated::Error::OutOfMemory;
    return out;
  }
  try {
    out.bytes.resize(static_cast<size_t>(cap));
  } catch (const std::bad_alloc&) {
    inflateEnd(&zs);
    out.error = Inflated::Error::OutOfMemory;
    return out;
  }
  zs.next_in = const_cast<Bytef*>(data.data());
  size_t in_left = data.size();
  size_t produced = 0;
  auto fail = [&](Inflated::Error e, const char* msg) {
    inflateEnd(&zs);
    out.bytes = {};
    out.error = e;
    if (msg != nullptr) out.message = msg;
    return std::move(out);
  };
  for (;;) {
    // zlib counts in 32 bits; feed and drain in slices of at most 1 GiB.
    const size_t in_now = std::min<size_t>(in_left, 1u << 30);
    const size_t out_room = out.bytes.size() - produced;
    const size_t out_now = std::min<size_t>(out_room, 1u << 30);
    zs.avail_in = static_cast<uInt>(in_now);
    zs.next_out = out.bytes.data() + produced;
    zs.avail_out = static_cast<uInt>(out_now);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const bool progress = zs.avail_in != in_now || zs.avail_out != out_now;
    in_left -= in_now - zs.avail_in;
    produced += out_now - zs.avail_out;
    if (rc == Z_STREAM_END) {
      if (in_left != 0) return fail(Inflated::Error::DecompressionFailed, "data after stream end");
      break;
    }
    if (rc == Z_MEM_ERROR) return fail(Inflated::Error::OutOfMemory, nullptr);
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR)
      return fail(Inflated::Error::DecompressionFailed, zs.msg != nullptr ? zs.msg : "bad data");
    // Z_OK or Z_BUF_ERROR: either room or input ran out.
    if (produced == out.bytes.size()) {
      if (out.bytes.size() >= max_bytes)
        return fail(Inflated::Error::DecompressionFailed, "output exceeds the limit");
      const uint64_t next = std::min<uint64_t>(uint64_t{out.bytes.size()} * 2, max_bytes);
      try {
        out.bytes.resize(static_cast<size_t>(next));
      } catch (const std::bad_alloc&) {
        return fail(Inflated::Error::OutOfMemory, nullptr);
      }
      continue;
    }
    // Room is left: the stream needs input that is not there.
    if (in_left == 0 || !progress)
      return fail(Inflated::Error::DecompressionFailed, "truncated input");
  }
  inflateEnd(&zs);
  out.bytes.resize(produced);
  out.bytes.shrink_to_fit();
  return out;
}

}  // namespace platform::imagecodec
