#include "Kavro/support/uuid.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <random>

namespace kavro {

namespace {

bool isHyphenPosition(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

Uuid Uuid::random() {
  // The kernel's generator: identifiers must not repeat across runs, since helper sessions outlive
  // the application. It is asked directly, with no per-thread generator: a thread_local with a
  // destructor takes the dynamic loader's lock on first use, which a GL driver loading on another
  // thread holds for its whole load (a tenth of a second at start-up).
  Uuid id;
  size_t filled = 0;
  while (filled < id.bytes.size()) {
    ssize_t got = getrandom(id.bytes.data() + filled, id.bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // No getrandom (a kernel before 3.17): the library's reading of the same source.
      std::random_device device;
      for (size_t i = 0; i < id.bytes.size(); i += 4) {
        uint32_t word = device();
        for (size_t k = 0; k < 4; ++k) id.bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
      }
      break;
    }
  }
  id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid id;
  size_t byte = 0;
  for (size_t i = 0; i < text.size();) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = g_ascii_xdigit_value(text[i]);
    int lo = isHyphenPosition(i + 1) ? -1 : g_ascii_xdigit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id.bytes[byte++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return id;
}

std::string Uuid::text() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace kavro
