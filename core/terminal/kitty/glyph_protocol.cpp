#include "core/terminal/kitty/glyph_protocol.h"

#include <array>
#include <cstdio>

#include "core/support/base64.h"
#include "core/terminal/terminal.h"

namespace corvath {
namespace {

enum class GlyphFormat : uint8_t { glyf, colrv0, colrv1 };

template <typename E, size_t N>
std::optional<E> lookupWord(std::string_view text, const std::array<std::string_view, N>& words) {
  for (size_t i = 0; i < N; ++i)
    if (words[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

constexpr std::array<std::string_view, 3> kFormats = {"glyf", "colrv0", "colrv1"};
constexpr std::array<std::string_view, 5> kSizes = {"height", "advance", "contain", "cover",
                                                    "stretch"};
constexpr std::array<std::string_view, 3> kAlignH = {"start", "center", "end"};
constexpr std::array<std::string_view, 4> kAlignV = {"start", "center", "end", "baseline"};

GlyphReplyMode replyMode(std::string_view keys) {
  const auto v = findKeyValue(keys, "reply");
  if (v == "0") return GlyphReplyMode::never;
  if (v == "2") return GlyphReplyMode::errors_only;
  return GlyphReplyMode::always;
}

// A u32 key that must not be 0, with a default; InvalidOptions when given and not a number.
GlyphError dimension(std::string_view keys, std::string_view key, uint32_t fallback,
                     uint32_t& out) {
  out = fallback;
  if (const auto v = findKeyValue(keys, key)) {
    const auto n = parseDecimalU32(*v);
    if (!n) return GlyphError::InvalidOptions;
    out = *n;
  }
  return GlyphError::none;
}

GlyphError parseAlign(std::string_view text, RegisteredGlyph& g) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return GlyphError::InvalidOptions;
  const auto h = lookupWord<GlyphAlignH>(text.substr(0, comma), kAlignH);
  const auto v = lookupWord<GlyphAlignV>(text.substr(comma + 1), kAlignV);
  if (!h || !v) return GlyphError::InvalidOptions;
  g.align_h = *h;
  g.align_v = *v;
  return GlyphError::none;
}

GlyphError parsePad(std::string_view text, RegisteredGlyph& g) {
  double p[4];
  size_t n = 0;
  for (;;) {
    const size_t comma = text.find(',');
    if (n == 4) return GlyphError::InvalidOptions;
    const auto v = parseUnitFraction(text.substr(0, comma));
    if (!v) return GlyphError::InvalidOptions;
    p[n++] = *v;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (n != 4) return GlyphError::InvalidOptions;
  // A pad that leaves no room for the glyph is dropped rather than refused.
  if (p[0] + p[2] >= 1 || p[1] + p[3] >= 1) p[0] = p[1] = p[2] = p[3] = 0;
  for (size_t i = 0; i < 4; ++i) g.pad[i] = p[i];
  return GlyphError::none;
}

// Steps before the payload: every key in the order the protocol checks them.
GlyphError parseOptions(std::string_view keys, RegisteredGlyph& g) {
  const auto cp_text = findCpValue(keys);
  const auto cp = cp_text ? parseHexCodepoint(*cp_text) : std::nullopt;
  if (!cp) return GlyphError::MalformedPayload;
  g.codepoint = *cp;

  GlyphFormat format = GlyphFormat::glyf;
  if (const auto v = findKeyValue(keys, "fmt")) {
    const auto f = lookupWord<GlyphFormat>(*v, kFormats);
    if (!f) return GlyphError::InvalidOptions;
    format = *f;
  }

  GlyphError e = dimension(keys, "upm", 1000, g.upm);
  if (e == GlyphError::none) e = dimension(keys, "aw", g.upm, g.aw);
  if (e == GlyphError::none) e = dimension(keys, "lh", g.upm, g.lh);
  if (e != GlyphError::none) return e;
  if (g.upm == 0 || g.aw == 0 || g.lh == 0) return GlyphError::InvalidOptions;

  if (const auto v = findKeyValue(keys, "width")) {
    if (*v != "1" && *v != "2") return GlyphError::InvalidOptions;
    g.width = static_cast<uint8_t>((*v)[0] - '0');
  }
  if (const auto v = findKeyValue(keys, "size")) {
    const auto s = lookupWord<GlyphSizeMode>(*v, kSizes);
    if (!s) return GlyphError::InvalidOptions;
    g.size = *s;
  }
  if (const auto v = findKeyValue(keys, "align"))
    if (const GlyphError ae = parseAlign(*v, g); ae != GlyphError::none) return ae;
  if (const auto v = findKeyValue(keys, "pad"))
    if (const GlyphError pe = parsePad(*v, g); pe != GlyphError::none) return pe;

  if (format != GlyphFormat::glyf) return GlyphError::UnsupportedFormat;
  return GlyphError::none;
}

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Strict RFC 4648 base64 into `scratch`: a length that is a multiple of 4, the standard alphabet,
// and '=' only as the last one or two characters.
GlyphError decodePayload(std::string_view text, std::array<uint8_t, kGlyphPayloadMax>& scratch,
                         size_t& length) {
  if (text.size() % 4 != 0) return GlyphError::MalformedPayload;
  const size_t len = text.size();
  size_t pads = 0;
  for (size_t i = len >= 2 ? len - 2 : 0; i < len; ++i) pads += text[i] == '=';
  if (len / 4 * 3 - pads > kGlyphPayloadMax) return GlyphError::PayloadTooLarge;
  size_t trail = 0;
  while (trail < 2 && trail < len && text[len - 1 - trail] == '=') ++trail;
  for (size_t i = 0; i < len - trail; ++i)
    if (!isBase64Char(text[i])) return GlyphError::MalformedPayload;
  const size_t decoded = len / 4 * 3 - trail;
  length = 0;
  if (text.empty()) return GlyphError::none;
  const ptrdiff_t n = simd_base64_decode(text.data(), text.size(), scratch.data());
  if (n < 0 || static_cast<size_t>(n) != decoded) return GlyphError::MalformedPayload;
  length = decoded;
  return GlyphError::none;
}

GlyphError registerGlyph(GlyphStore& store, const GlyphCommand& command) {
  RegisteredGlyph g;
  if (const GlyphError e = parseOptions(command.keys(), g); e != GlyphError::none) return e;
  std::array<uint8_t, kGlyphPayloadMax> scratch;
  size_t length = 0;
  if (const GlyphError e = decodePayload(command.payload(), scratch, length); e != GlyphError::none)
    return e;
  if (const GlyphError e = decodeGlyfOutline({scratch.data(), length}, g.outline);
      e != GlyphError::none)
    return e;
  if (!inGlyphNamespace(g.codepoint)) return GlyphError::OutOfNamespace;
  return store.put(std::move(g));
}

GlyphReply clear(GlyphStore& store, const GlyphCommand& command) {
  GlyphReply r;
  r.send = true;
  r.kind = GlyphCommand::Kind::clear;
  const auto text = findCpValue(command.keys());
  if (!text) {
    store.deinit();
    return r;
  }
  const auto cp = parseHexCodepoint(*text);
  if (!cp || !inGlyphNamespace(*cp)) {
    r.status = 1;
    r.reason = cp ? GlyphReason::out_of_namespace : GlyphReason::malformed_payload;
    return r;
  }
  store.remove(*cp);
  return r;
}

bool writeHex(Writer& w, uint32_t v) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%x", v);
  return w.write({buf, static_cast<size_t>(n)});
}

}  // namespace

std::string_view reasonText(GlyphReason r) {
  switch (r) {
    case GlyphReason::none: return "";
    case GlyphReason::out_of_namespace: return "out_of_namespace";
    case GlyphReason::composite_unsupported: return "composite_unsupported";
    case GlyphReason::hinting_unsupported: return "hinting_unsupported";
    case GlyphReason::malformed_payload: return "malformed_payload";
    case GlyphReason::payload_too_large: return "payload_too_large";
    case GlyphReason::out_of_memory: return "out_of_memory";
  }
  return "";
}

GlyphReason reasonFor(GlyphError e) {
  switch (e) {
    case GlyphError::none: return GlyphReason::none;
    case GlyphError::OutOfNamespace: return GlyphReason::out_of_namespace;
    case GlyphError::CompositeUnsupported: return GlyphReason::composite_unsupported;
    case GlyphError::HintingUnsupported: return GlyphReason::hinting_unsupported;
    case GlyphError::PayloadTooLarge: return GlyphReason::payload_too_large;
    case GlyphError::OutOfMemory: return GlyphReason::out_of_memory;
    case GlyphError::MalformedPayload:
    case GlyphError::InvalidOptions:
    case GlyphError::UnsupportedFormat:
    case GlyphError::InvalidFormat: return GlyphReason::malformed_payload;
  }
  return GlyphReason::malformed_payload;
}

GlyphReply glyphProtocolRegister(GlyphStore& store, const GlyphCommand& command) {
  const GlyphReplyMode mode = replyMode(command.keys());
  const GlyphError e = registerGlyph(store, command);
  GlyphReply r;
  r.kind = GlyphCommand::Kind::register_;
  const auto cp_text = findCpValue(command.keys());
  r.codepoint = cp_text ? parseHexCodepoint(*cp_text).value_or(0) : 0;
  if (e == GlyphError::none) {
    r.send = mode == GlyphReplyMode::always;
  } else {
    r.status = 1;
    r.reason = reasonFor(e);
    r.send = mode != GlyphReplyMode::never;
  }
  return r;
}

GlyphReply glyphProtocolExecute(Terminal& terminal, const GlyphCommand& command) {
  GlyphStore& store = terminal.glyphs;
  if (command.changesGlyphs()) terminal.flags |= Terminal::dirty_custom_glyphs;
  switch (command.kind) {
    case GlyphCommand::Kind::support: {
      GlyphReply r;
      r.send = true;
      return r;
    }
    case GlyphCommand::Kind::query: {
      GlyphReply r;
      r.kind = GlyphCommand::Kind::query;
      const auto text = findCpValue(command.keys());
      const auto cp = text ? parseHexCodepoint(*text) : std::nullopt;
      if (!cp) return r;
      r.send = true;
      r.codepoint = *cp;
      r.registered = store.contains(*cp);
      return r;
    }
    case GlyphCommand::Kind::register_: return glyphProtocolRegister(store, command);
    case GlyphCommand::Kind::clear: return clear(store, command);
  }
  return {};
}

bool glyphProtocolWriteReply(const GlyphReply& reply, Writer& w) {
  if (!w.write("\x1b_25a1;")) return false;
  bool ok = true;
  switch (reply.kind) {
    case GlyphCommand::Kind::support: ok = w.write("s;fmt=glyf"); break;
    case GlyphCommand::Kind::query:
      ok = w.write("q;cp=") && writeHex(w, reply.codepoint) && w.write(";status=") &&
           w.write(reply.registered ? "glossary" : "");
      break;
    case GlyphCommand::Kind::register_:
      ok = w.write("r;cp=") && writeHex(w, reply.codepoint) && w.write(";status=") &&
           w.write(reply.status == 0 ? "0" : "1");
      break;
    case GlyphCommand::Kind::clear:
      ok = w.write("c;status=") && w.write(reply.status == 0 ? "0" : "1");
      break;
  }
  if (ok && reply.status != 0 && reply.kind != GlyphCommand::Kind::query)
    ok = w.write(";reason=") && w.write(reasonText(reply.reason));
  return ok && w.write("\x1b\\");
}

}  // namespace corvath
