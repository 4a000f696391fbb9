#pragma once
// The pieces of a paste, apart from the surface so that they can be tested and measured alone.

#include <span>
#include <string_view>

namespace corvath::app {

// What a paste sends, in this order; empty pieces are not sent.
struct EncodedPaste {
  std::string_view prefix, body, suffix;
};

// Whether the text holds a control byte that a paste replaces by a space.
bool hasUnsafePasteByte(std::string_view text);
// Whether the text needs the user's consent: it holds the bracketed-paste end marker, or a line
// break unless `line_breaks_safe` (bracketed paste is on and trusted).
bool isUnsafePaste(std::string_view text, bool line_breaks_safe);
// Rewrites the copy in place: unsafe control bytes to spaces and, without brackets, line feeds to
// carriage returns; the body refers to the copy.
EncodedPaste encodePaste(std::span<char> copy, bool bracketed);

}  // namespace corvath::app
