// The clipboard grant set, the OSC 52 prefix and the base64 writer.

#include "core/terminal/osc/clipboard.h"

#include <algorithm>
#include <new>

namespace corvath {

// Unrecognised bytes fall back to the standard clipboard, so 'x' comes back from clipboardKindByte
// as 'c'.
ClipboardKind clipboardKindFromByte(uint8_t c) {
  if (c == 's') return ClipboardKind::selection;
  if (c == 'p') return ClipboardKind::primary;
  return ClipboardKind::standard;
}

char clipboardKindByte(ClipboardKind k) {
  switch (k) {
    case ClipboardKind::selection:
      return 's';
    case ClipboardKind::primary:
      return 'p';
    case ClipboardKind::standard:
      break;
  }
  return 'c';
}

void wipe(std::string& secret) {
  // Writing through volatile keeps the compiler from dropping stores to memory that is about to be
  // discarded. The clear must come last, since the loop depends on the size.
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

void wipe(std::span<uint8_t> secret) {
  volatile uint8_t* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
}

// Returns false only when memory runs out; an empty or overlong key is ignored and still returns
// true.
bool ClipboardGrantSet::put(std::string_view key, Which which, bool one_time) {
  if (key.empty() || key.size() > kMaxKey) return true;
  auto set = [which](Entry& e) { (which == Which::read ? e.read : e.write) = true; };
  for (Entry& e : entries_) {
    if (e.key == key) {
      // A lasting grant wins: once either put was not one-time, the whole entry stays, for reads
      // and writes alike.
      e.one_time = e.one_time && one_time;
      set(e);
      return true;
    }
  }
  try {
    Entry e;
    e.key.reserve(kMaxKey);  // never reallocated, so no stale copy of the key is left behind
    e.key.assign(key);
    e.one_time = one_time;
    set(e);
    if (entries_.size() >= kMaxEntries) {
      wipe(entries_.front().key);
      entries_.erase(entries_.begin());
    }
    // Full capacity is reserved up front so that later additions do not reallocate the entries.
    entries_.reserve(kMaxEntries);
    entries_.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Drops one-time entries only. The last entry fills the gap, so order is not kept.
void ClipboardGrantSet::remove(std::string_view key) {
  if (key.empty()) return;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key != key) continue;
    if (!entries_[i].one_time) return;
    wipe(entries_[i].key);
    if (i + 1 != entries_.size()) entries_[i] = std::move(entries_.back());
    entries_.pop_back();
    return;
  }
}

bool ClipboardGrantSet::lookup(std::string_view key, Which which) {
  if (key.empty()) return false;
  for (const Entry& e : entries_) {
    if (e.key != key) continue;
    const bool granted = which == Which::read ? e.read : e.write;
    // A one-time entry is spent by its first lookup, even one for a right it lacks. The answer is
    // read beforehand because remove invalidates `e`.
    if (e.one_time) remove(key);
    return granted;
  }
  return false;
}

void ClipboardGrantSet::clear() {
  for (Entry& e : entries_) wipe(e.key);
  entries_.clear();
}

bool writeOsc52Prefix(Writer& w, char kind) {
  const char buf[] = {'\x1b', ']', '5', '2', ';', kind, ';'};
  return w.write({buf, sizeof buf});
}

bool writeBase64(Writer& w, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char out[1024];
  size_t n = 0;
  size_t i = 0;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{b[i]} << 16 | uint32_t{b[i + 1]} << 8 | b[i + 2];
    out[n++] = kAlphabet[v >> 18];
    out[n++] = kAlphabet[(v >> 12) & 63];
    out[n++] = kAlphabet[(v >> 6) & 63];
    out[n++] = kAlphabet[v & 63];
    // Output grows by 4 and 1024 is a multiple of 4, so the buffer fills exactly, after 768 input
    // bytes, and the tail always has room.
    if (n == sizeof out) {
      if (!w.write({out, n})) return false;
      n = 0;
    }
  }
  const size_t r = bytes.size() - i;
  if (r > 0) {
    // One or two leftover bytes are padded with zero bits: "M" gives "TQ==" and "Ma" gives "TWE=".
    const uint32_t v = uint32_t{b[i]} << 16 | (r == 2 ? uint32_t{b[i + 1]} << 8 : 0);
    out[n++] = kAlphabet[v >> 18];
    out[n++] = kAlphabet[(v >> 12) & 63];
    out[n++] = r == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[n++] = '=';
  }
  return n == 0 || w.write({out, n});
}

}  // namespace corvath
