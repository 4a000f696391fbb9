#pragma once
// The glyph protocol's commands carried out on a terminal, and their replies. Programs register
// outline glyphs for private-use code points ("r"), ask whether one is registered ("q"), remove
// them ("c") and ask which payload formats are taken ("s").
//
// Runs on the thread that feeds the terminal's stream, with the terminal mutex held. A stream
// handler frames the command (glyph_command.h), calls glyphProtocolExecute, and when the reply is
// to be sent encodes it with glyphProtocolWriteReply into a buffer of kGlyphReplyBufferSize bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/support/writer.h"
#include "core/terminal/kitty/glyph_command.h"
#include "core/terminal/kitty/glyph_store.h"

namespace corvath {

class Terminal;

// The longest reply, a register failure with a seven-digit code point and the longest reason,
// is under 70 bytes.
inline constexpr size_t kGlyphReplyBufferSize = 1024;
// A register payload decodes into a scratch area of this size on the stack, so that a payload
// is never copied to the heap before it is known to be a glyph.
inline constexpr size_t kGlyphPayloadMax = 65536;

enum class GlyphReplyMode : uint8_t { never = 0, always = 1, errors_only = 2 };

enum class GlyphReason : uint8_t {
  none,
  out_of_namespace,
  composite_unsupported,
  hinting_unsupported,
  malformed_payload,
  payload_too_large,
  out_of_memory,
};

std::string_view reasonText(GlyphReason r);
// The reason a register failure is answered with.
GlyphReason reasonFor(GlyphError e);

struct GlyphReply {
  bool send = false;
  GlyphCommand::Kind kind = GlyphCommand::Kind::support;
  uint32_t codepoint = 0;   // query, register
  bool registered = false;  // query
  uint8_t status = 0;       // register, clear: 0 success, 1 failure
  GlyphReason reason = GlyphReason::none;
};

// Carries out `command` on the terminal's glyph store. Register and clear, whatever their
// outcome, set the terminal's glyphs-changed flag.
GlyphReply glyphProtocolExecute(Terminal& terminal, const GlyphCommand& command);
GlyphReply glyphProtocolRegister(GlyphStore& store, const GlyphCommand& command);
// Writes ESC _ "25a1;" body ESC \. Fails only when the writer does.
[[nodiscard]] bool glyphProtocolWriteReply(const GlyphReply& reply, Writer& writer);

}  // namespace corvath
