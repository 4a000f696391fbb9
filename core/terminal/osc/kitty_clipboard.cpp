// The kitty clipboard protocol's metadata, field decoding, replies and write assembly.

#include "core/terminal/osc/kitty_clipboard.h"

#include <array>
#include <new>

#include "core/support/base64.h"
#include "core/support/log.h"
#include "core/support/utf8.h"

namespace corvath {
namespace {

using Op = KittyClipboardOperation;
using Status = KittyClipboardStatus;

// Indexed by the enumerator's value in both directions, name from operation and operation from
// name, so the order here has to match the enum.
constexpr std::array<std::string_view, 4> kOperations = {"read", "walias", "wdata", "write"};
// Also in enum order, since `kittyClipboardStatusName` indexes it directly.
constexpr std::array<std::string_view, 9> kStatuses = {"DATA",   "DONE",   "EBUSY", "EFBIG", "EINVAL",
                                                       "EIO",    "ENOSYS", "EPERM", "OK"};
// One DATA reply carries at most this much of a content's data.
constexpr size_t kDataChunk = 4096;
// The joined list of available types stays within this.
constexpr size_t kTypeListMax = 4095;
// Alias names longer than this are skipped.
constexpr size_t kAliasNameMax = 256;

constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// Applied to decoded metadata fields and alias names. The data of a write is not passed through
// it, as it may be binary.
bool validUtf8(std::string_view s) {
  return utf8::validate(reinterpret_cast<const uint8_t*>(s.data()), s.size()).ok;
}

// "=" also gives -1; where padding is allowed is for the callers to decide.
int8_t base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes one group of four characters (alphabet; "=" only at the end); the byte count, or -1.
int decodeGroup(const char* g, uint8_t* out) {
  // The first two characters always carry data, so "=" in either place fails here.
  const int8_t a = base64Value(g[0]), b = base64Value(g[1]);
  if (a < 0 || b < 0) return -1;
  const int8_t c = g[2] == '=' ? int8_t{0} : base64Value(g[2]);
  const int8_t d = g[3] == '=' ? int8_t{0} : base64Value(g[3]);
  if (c < 0 || d < 0) return -1;
  // Refuses "=" followed by a data character, as in "aG=k".
  if (g[2] == '=' && g[3] != '=') return -1;
  // Four 6-bit values make 24 bits. For "aGk=" they are 26, 6, 36 and 0, which gives 0x686900: the
  // bytes of "hi" and a zero that the returned count of 2 leaves out.
  const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
  // Three bytes are written whatever the padding, so `out` needs room for three even when fewer
  // count.
  out[0] = static_cast<uint8_t>(v >> 16);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v);
  return g[2] == '=' ? 1 : g[3] == '=' ? 2 : 3;
}

// Padding-required base64 decoded into `out`; false when not exactly that.
bool decodePadded(std::string_view text, std::string& out) {
  const size_t n = text.size();
  // Empty text passes and decodes to nothing.
  if (n % 4 != 0) return false;
  // Sized for unpadded input because each group writes three bytes; the final resize trims it. On
  // a false return the untrimmed buffer is left in `out`, and its content is not a result.
  out.resize(n / 4 * 3);
  size_t len = 0;
  for (size_t i = 0; i < n; i += 4) {
    const int k = decodeGroup(text.data() + i, reinterpret_cast<uint8_t*>(out.data()) + len);
    // A group that yields one or two bytes was padded, which is accepted only for the last group.
    if (k < 0 || (k < 3 && i + 4 != n)) return false;
    len += static_cast<size_t>(k);
  }
  out.resize(len);
  return true;
}

// The reply header writes an id as it is, without base64, so characters such as ":", ";" or ESC
// must not be part of one.
bool isIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

// The mask keeps any value inside the four-entry table.
std::string_view kittyClipboardOperationName(Op op) { return kOperations[static_cast<size_t>(op) & 3]; }
std::string_view kittyClipboardStatusName(Status s) {
  const auto i = static_cast<size_t>(s);
  return i < kStatuses.size() ? kStatuses[i] : "?";
}

std::string_view errorName(KittyFieldError e) {
  switch (e) {
    case KittyFieldError::none:
      return "none";
    case KittyFieldError::Overflow:
      return "Overflow";
    case KittyFieldError::InvalidBase64:
      return "InvalidBase64";
    case KittyFieldError::InvalidUtf8:
      return "InvalidUtf8";
    case KittyFieldError::OutOfMemory:
      return "OutOfMemory";
  }
  return "?";
}

// Splits "key=value" items joined by ":". An empty item or one without "=" rejects the whole text,
// so empty metadata, "::" and a trailing ":" all fail. Unknown keys are skipped, and a repeated
// key keeps its last value.
std::optional<KittyClipboardFields> splitKittyClipboardMetadata(std::string_view metadata) {
  KittyClipboardFields f;
  size_t pos = 0;
  for (;;) {
    const size_t colon = metadata.find(':', pos);
    const std::string_view item =
        metadata.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    if (item.empty()) return std::nullopt;
    // Only the first "=" separates, so base64 padding stays in the value: "pw=aGk=" gives key `pw`
    // and value "aGk=".
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    if (key == "type") f.type = value;
    else if (key == "loc") f.loc = value;
    else if (key == "id") f.id = value;
    else if (key == "mime") f.mime = value;
    else if (key == "pw") f.pw = value;
    else if (key == "name") f.name = value;
    if (colon == std::string_view::npos) return f;
    pos = colon + 1;
  }
}

// The match is exact and case-sensitive: "READ" is no operation.
std::optional<Op> parseKittyClipboardOperation(std::string_view metadata) {
  const std::optional<KittyClipboardFields> f = splitKittyClipboardMetadata(metadata);
  if (!f || !f->type) return std::nullopt;
  for (size_t i = 0; i < kOperations.size(); ++i)
    if (*f->type == kOperations[i]) return static_cast<Op>(i);
  return std::nullopt;
}

// Decodes one base64 metadata field of at most `limit` bytes. Passwords come through here as well,
// so each failure after decoding wipes what was already written to `out`.
KittyFieldError decodeKittyClipboardField(std::string_view text, size_t limit, std::string& out) {
  out.clear();
  // The longest encoding of `limit` bytes, checked before anything is allocated: a limit of 10
  // allows 4 * (12 / 3) = 16 characters.
  if (text.size() > 4 * ((limit + 2) / 3)) return KittyFieldError::Overflow;
  try {
    if (!decodePadded(text, out)) {
      wipe(out);
      return KittyFieldError::InvalidBase64;
    }
  } catch (const std::bad_alloc&) {
    return KittyFieldError::OutOfMemory;
  }
  // Tested before the exact size, so text that is both invalid and slightly too long reports
  // InvalidUtf8. For a password that decides between an error and being treated as absent.
  if (!validUtf8(out)) {
    wipe(out);
    return KittyFieldError::InvalidUtf8;
  }
  // The first check rounds up to whole groups: with a limit of 10, 16 characters may still decode
  // to 12 bytes.
  if (out.size() > limit) {
    wipe(out);
    return KittyFieldError::Overflow;
  }
  return KittyFieldError::none;
}

// Unlike the field decoder it has no limit and no UTF-8 check, and it lets `std::bad_alloc`
// through to the caller.
bool decodeBase64Alloc(std::string_view text, std::string& out) {
  out.clear();
  return decodePadded(text, out);
}

// Fills `out` field by field and stops at the first error, so after a failure it is partly set. An
// absent mime, pw or name leaves that member untouched, so a reused `out` would keep its old
// value.
KittyClipboardParse parseKittyClipboardRequest(std::string_view metadata, KittyClipboardRequest& out) {
  const std::optional<KittyClipboardFields> f = splitKittyClipboardMetadata(metadata);
  if (!f || !f->type) return KittyClipboardParse::invalid;
  const std::optional<Op> op = parseKittyClipboardOperation(metadata);
  if (!op) return KittyClipboardParse::invalid;
  out.operation = *op;
  // Any other `loc` value, like a missing one, means the standard clipboard.
  out.kind = f->loc && *f->loc == "primary" ? ClipboardKind::primary : ClipboardKind::standard;
  try {
    out.id.clear();
    if (f->id) {
      for (char c : *f->id) {
        // The maximum counts kept characters, not received ones: "a!b" becomes "ab" and uses two.
        if (out.id.size() == kKittyClipboardIdMax) break;
        if (isIdChar(c)) out.id.push_back(c);
      }
    }
  } catch (const std::bad_alloc&) {
    return KittyClipboardParse::OutOfMemory;
  }
  // An absent field is no error and leaves `dst` alone.
  auto field = [](std::optional<std::string_view> v, size_t limit, std::string& dst) {
    return v ? decodeKittyClipboardField(*v, limit, dst) : KittyFieldError::none;
  };
  KittyFieldError e = field(f->mime, kKittyClipboardMimeMax, out.mime);
  if (e == KittyFieldError::OutOfMemory) return KittyClipboardParse::OutOfMemory;
  if (e != KittyFieldError::none) return KittyClipboardParse::InvalidValue;
  e = field(f->pw, kKittyClipboardPasswordMax, out.pw);
  if (e == KittyFieldError::OutOfMemory) return KittyClipboardParse::OutOfMemory;
  // An overlong password counts as none.
  if (e != KittyFieldError::none && e != KittyFieldError::Overflow)
    return KittyClipboardParse::InvalidValue;
  e = field(f->name, kKittyClipboardNameMax, out.name);
  if (e == KittyFieldError::OutOfMemory) return KittyClipboardParse::OutOfMemory;
  if (e != KittyFieldError::none) return KittyClipboardParse::InvalidValue;
  return KittyClipboardParse::ok;
}

// Writes the sequence up to the end of its metadata and leaves it open; payload and terminator are
// the caller's part. The mime type and password go out as base64, since their raw text could hold
// the separators.
bool writeKittyClipboardReplyHeader(const KittyClipboardReply& r, Writer& w) {
  if (!w.write("\x1b]5522;type=") || !w.write(kittyClipboardOperationName(r.operation)) ||
      !w.write(":status=") || !w.write(kittyClipboardStatusName(r.status)))
    return false;
  if (r.primary && !w.write(":loc=primary")) return false;
  if (!r.id.empty() && !(w.write(":id=") && w.write(r.id))) return false;
  if (r.mime && !(w.write(":mime=") && writeBase64(w, *r.mime))) return false;
  if (r.pw && !(w.write(":pw=") && writeBase64(w, *r.pw))) return false;
  return true;
}

// With an empty payload the ";" is left out too, so a plain DONE reply reads
// "type=read:status=DONE" and then the terminator.
bool writeKittyClipboardReply(const KittyClipboardReply& r, Writer& w) {
  if (!writeKittyClipboardReplyHeader(r, w)) return false;
  if (!r.payload.empty() && !(w.write(";") && writeBase64(w, r.payload))) return false;
  return w.write(r.bel ? "\x07" : "\x1b\\");
}

// Sends a complete read answer: OK, then the list of types if asked for, then the data in pieces,
// then DONE. One reply object is reused, so id, password and terminator are the same on each. It
// stops at the first failed write, which may leave the answer without its DONE.
bool writeKittyClipboardReadData(std::string_view id, std::optional<std::string_view> pw,
                                 std::span<const std::string_view> available,
                                 std::span<const ClipboardContent> matched, bool primary,
                                 bool list_types, bool bel, Writer& w) {
  KittyClipboardReply r;
  r.id = id;
  r.pw = pw;
  r.operation = Op::read;
  r.bel = bel;
  r.status = Status::ok;
  r.primary = primary;
  if (!writeKittyClipboardReply(r, w)) return false;
  // Only the opening OK names the primary selection.
  r.primary = false;
  r.status = Status::data;
  if (list_types) {
    std::string list;
    for (std::string_view t : available) {
      const size_t add = (list.empty() ? 0 : 1) + t.size();
      // `add` counts the separating space. The list ends at the first type that does not fit, even
      // if a shorter one follows.
      if (list.size() + add > kTypeListMax) break;
      if (!list.empty()) list.push_back(' ');
      list.append(t);
    }
    // The newline is not counted above, so a full list is 4095 + 1 = 4096 bytes, exactly one DATA
    // piece. With no types available the reply still goes out, with an empty payload.
    if (!available.empty()) list.push_back('\n');
    r.mime = ".";
    r.payload = list;
    if (!writeKittyClipboardReply(r, w)) return false;
  }
  for (const ClipboardContent& c : matched) {
    r.mime = c.mime;
    // 10000 bytes go out as 4096, 4096 and 1808. A content without data sends no DATA reply at
    // all.
    for (size_t off = 0; off < c.data.size(); off += kDataChunk) {
      r.payload = c.data.substr(off, kDataChunk);
      if (!writeKittyClipboardReply(r, w)) return false;
    }
  }
  // The DONE reply must not repeat the last content's type and data.
  r.mime.reset();
  r.payload = {};
  r.status = Status::done;
  return writeKittyClipboardReply(r, w);
}

KittyClipboardWrite::KittyClipboardWrite(const KittyClipboardRequest& request, size_t size_limit)
    : id_(request.id), name_(request.name), kind_(request.kind), limit_(size_limit) {
  // Reserving the maximum first means that assigning a password within that size does not
  // reallocate, so the destructor has one buffer to wipe.
  pw_.reserve(kKittyClipboardPasswordMax);
  pw_.assign(request.pw);
}

KittyClipboardWrite::~KittyClipboardWrite() { wipe(pw_); }

// Appends one chunk's decoded bytes to `data_` and keeps up to three leftover characters in
// `carry_` for the next. "aGVsb" gives "hel" and carries "b"; "G8=" then completes "bG8=" and
// gives "lo". After `Invalid`, `data_` has its old size and the carry is empty.
KittyClipboardWrite::Error KittyClipboardWrite::decodeChunk(std::string_view chunk, size_t& produced) {
  produced = 0;
  const size_t base = data_.size();
  // Room for everything this chunk can decode to.
  const size_t bound = (carry_len_ + chunk.size()) / 4 * 3;
  const size_t need = base + bound;
  // Grows by half again plus a constant, so that a long run of small chunks does not reallocate
  // each time.
  if (need > data_.capacity()) data_.reserve(need + need / 2 + 128);
  data_.resize(need);
  // Taken only after the resize, which may move the buffer.
  uint8_t* out = data_.data() + base;
  size_t i = 0;
  auto fail = [&] {
    data_.resize(base);
    carry_len_ = 0;
    return Error::Invalid;
  };
  // "=" can stand only third or fourth in a group. Checking this per character rejects a misplaced
  // one at once instead of carrying it into the next chunk.
  auto carryable = [](char c, size_t pos) { return base64Value(c) >= 0 || (c == '=' && pos >= 2); };
  if (carry_len_ > 0) {
    char g[4];
    for (size_t k = 0; k < carry_len_; ++k) g[k] = carry_[k];
    size_t k = carry_len_;
    while (k < 4 && i < chunk.size()) {
      if (!carryable(chunk[i], k)) return fail();
      g[k++] = chunk[i++];
    }
    // The chunk ran out before the group was full: only the new characters join the carry, and the
    // room reserved for output is given back.
    if (k < 4) {
      for (size_t m = carry_len_; m < k; ++m) carry_[m] = g[m];
      carry_len_ = static_cast<uint8_t>(k);
      data_.resize(base);
      return Error::none;
    }
    const int n = decodeGroup(g, out);
    // Padding has to end the chunk, but the next chunk may start a new group, so pieces that were
    // each padded on their own can follow one another.
    if (n < 0 || (n < 3 && i != chunk.size())) return fail();
    produced += static_cast<size_t>(n);
    carry_len_ = 0;
  }
  const size_t rest = chunk.size() - i;
  const size_t whole = rest / 4 * 4;
  if (whole > 0) {
    const std::string_view groups = chunk.substr(i, whole);
    size_t pad = 0;
    if (groups.back() == '=') pad = groups[whole - 2] == '=' ? 2 : 1;
    // A padded group must end the chunk.
    if (pad > 0 && whole != rest) return fail();
    const ptrdiff_t n = simd_base64_decode(groups.data(), groups.size(), out + produced);
    // The count must match exactly: 8 characters with one "=" have to give 8 / 4 * 3 - 1 = 5
    // bytes.
    if (n < 0 || static_cast<size_t>(n) != whole / 4 * 3 - pad) return fail();
    produced += static_cast<size_t>(n);
    i += whole;
  }
  // At most three characters are left here and the carry is empty, so `k` is both the position in
  // the group and the index in `carry_`.
  for (size_t k = 0; i < chunk.size(); ++k, ++i) {
    if (!carryable(chunk[i], k)) return fail();
    carry_[k] = chunk[i];
    carry_len_ = static_cast<uint8_t>(k + 1);
  }
  data_.resize(base + produced);
  return Error::none;
}

// Adds a chunk to the entry for `mime`. Each entry is an offset and a length into the shared
// `data_`, which stay valid when the buffer moves. Chunks of one type must arrive in a row to form
// one piece of data.
KittyClipboardWrite::Error KittyClipboardWrite::addMime(std::string_view mime, std::string_view chunk) {
  try {
    if (current_ && entries_[*current_].mime != mime) {
      // Leftover characters belong to the previous type; carried on, they would be decoded as the
      // start of the new one.
      if (carry_len_ != 0) {
        carry_len_ = 0;
        return Error::Invalid;
      }
      current_.reset();
    }
    if (!current_) {
      for (size_t k = 0; k < entries_.size(); ++k) {
        if (entries_[k].mime != mime) continue;
        // Sent again: it starts over; its earlier data stays in the buffer, unreferenced.
        entries_[k].start = data_.size();
        entries_[k].len = 0;
        current_ = k;
        break;
      }
      if (!current_) {
        if (entries_.size() >= kMaxMimeTypes) {
          log::warn("kitty_clipboard", "clipboard write has too many MIME types, ignoring mime=",
                    log::Escaped{mime});
          // Not an error: the write goes on without this type. `current_` stays empty, so further
          // chunks of it end up here as well.
          return Error::none;
        }
        entries_.push_back(Entry{std::string(mime), data_.size(), 0});
        current_ = entries_.size() - 1;
      }
    }
    size_t produced = 0;
    if (const Error e = decodeChunk(chunk, produced); e != Error::none) return e;
    // The limit covers the decoded bytes of all types together, including data replaced by a
    // resend. Exactly `limit_` bytes still pass.
    if (data_.size() > limit_) return Error::TooLarge;
    entries_[*current_].len += produced;
  } catch (const std::bad_alloc&) {
    // A `std::length_error`, thrown when a vector is asked for more than its maximum size, is
    // reported like a failed allocation.
    return Error::OutOfMemory;
  } catch (const std::length_error&) {
    return Error::OutOfMemory;
  }
  return Error::none;
}

// The payload is a base64 list of names separated by whitespace, each becoming another name for
// `mime`. The target need not have been sent yet, as it is looked up in `finish`. A name given
// again takes the new target.
KittyClipboardWrite::Error KittyClipboardWrite::addAlias(std::string_view mime, std::string_view payload) {
  try {
    std::string names;
    if (!decodeBase64Alloc(payload, names) || !validUtf8(names)) return Error::Invalid;
    size_t pos = 0;
    while (pos < names.size()) {
      const size_t a = names.find_first_not_of(kWhitespace, pos);
      if (a == std::string::npos) break;
      size_t b = names.find_first_of(kWhitespace, a);
      if (b == std::string::npos) b = names.size();
      pos = b;
      const std::string_view name = std::string_view(names).substr(a, b - a);
      if (name.size() > kAliasNameMax) continue;
      bool found = false;
      for (Alias& al : aliases_) {
        if (al.name != name) continue;
        al.target.assign(mime);
        found = true;
        break;
      }
      if (found) continue;
      // Checked after the search, so known aliases can still be redirected when the table is full.
      // The first new name beyond the maximum ends the list, and the call still succeeds.
      if (aliases_.size() >= kMaxAliases) {
        log::warn("kitty_clipboard", "clipboard write has too many aliases, ignoring");
        break;
      }
      aliases_.push_back(Alias{std::string(name), std::string(mime)});
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::none;
}

// Builds the final contents: the types as sent, then the aliases. The data are views into `data_`,
// not copies, so they hold only while this object lives and takes no further chunks.
KittyClipboardWrite::Error KittyClipboardWrite::finish(std::vector<ClipboardContent>& out) {
  // Leftover characters mean that the last type's base64 stopped inside a group.
  if (carry_len_ != 0) return Error::Invalid;
  current_.reset();
  try {
    out.clear();
    auto dataOf = [this](const Entry& e) {
      return std::string_view(reinterpret_cast<const char*>(data_.data()) + e.start, e.len);
    };
    for (const Entry& e : entries_) out.push_back({e.mime, dataOf(e)});
    for (const Alias& a : aliases_) {
      const Entry* target = nullptr;
      // Searches the sent types, not `out`, so an alias that points to another alias is not
      // followed. One whose target was never sent is dropped.
      for (const Entry& e : entries_)
        if (e.mime == a.target) target = &e;
      if (!target) continue;
      bool replaced = false;
      // An alias named like a type already in `out` takes over that entry, so no name appears
      // twice: with "a" and "b" sent and "b" an alias of "a", "b" gets the data of "a".
      for (ClipboardContent& c : out) {
        if (c.mime != a.name) continue;
        c.data = dataOf(*target);
        replaced = true;
        break;
      }
      if (!replaced) out.push_back({a.name, dataOf(*target)});
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::none;
}

// Handles one request of a write: an alias list, a data chunk when a mime type is given, or the
// end of the write when none is. `out` is filled only by that last step, whose payload is ignored.
KittyClipboardWrite::Step KittyClipboardWrite::apply(const KittyClipboardRequest& request,
                                                     std::string_view payload,
                                                     std::vector<ClipboardContent>& out) {
  using S = KittyClipboardStatus;
  // Running out of memory is answered as EIO, with a separate flag so that the caller can tell it
  // from other failures.
  auto failed = [](Error e) {
    Step step;
    step.outcome = Step::Outcome::failed;
    step.status = e == Error::TooLarge ? S::efbig : e == Error::Invalid ? S::einval : S::eio;
    step.out_of_memory = e == Error::OutOfMemory;
    return step;
  };
  Error e = Error::none;
  if (request.operation == KittyClipboardOperation::walias) {
    if (request.mime.empty()) return failed(Error::Invalid);
    e = addAlias(request.mime, payload);
  } else if (!request.mime.empty()) {
    e = addMime(request.mime, payload);
  } else {
    if (e = finish(out); e == Error::none) return Step{Step::Outcome::finished};
  }
  return e == Error::none ? Step{} : failed(e);
}

}  // namespace corvath
