#pragma once
// The texts an inspector shows for parser actions: the one-line event text of each recorded
// action, the key/value metadata of OSC commands, and the general form of a parser action used
// for DCS and APC events and in failure messages. Payload bytes are copied as they are: they are
// recorded as text, never interpreted.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/terminal/vt/parser.h"

namespace corvath::search {

// Metadata in the order entries were put; putting a key again replaces its value.
struct VTEventMetadata {
  std::vector<std::pair<std::string, std::string>> entries;
  void put(std::string_view key, std::string_view value);
};

// The event text (and, for OSC, the metadata) of one action.
void encodeVTEventText(std::string& text, VTEventMetadata& metadata, const Parser::Action& action);
// "terminal.Parser.Action{ .tag = value }".
void formatParserAction(std::string& out, const Parser::Action& action);
// "'c' (U+63)".
void formatPrintedCodepoint(std::string& out, uint32_t cp);
// "0x1b".
void formatByteHex(std::string& out, uint8_t byte);
const char* parserActionTagName(Parser::Action::Tag tag);
const char* oscTagName(OscCommand::Tag tag);

}  // namespace corvath::search
