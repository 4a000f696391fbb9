#pragma once
// OSC 7501 program status: a report of a program's state (idle, working, done, blocked, error,
// clear) with an optional identifier, application name and base64 title and message, or a query
// of whether the terminal understands such reports.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace corvath {

enum class ProgramState : uint8_t { idle = 0, working = 1, done = 2, blocked = 3, error = 4, clear = 5 };

std::string_view programStateName(ProgramState s);

struct ProgramStatusReport {
  // The whole payload after "7501;", untrimmed; the receiver reads id, app, title and msg there.
  std::string_view text;
  ProgramState state = ProgramState::idle;
};

// The longest payload a report may have.
constexpr size_t kProgramStatusMaxPayload = 4087;
// Decoded title and message texts are at most this long.
constexpr size_t kProgramStatusTextMax = 2048;
constexpr size_t kProgramStatusTitleMax = 192;

// The capability reply, without its terminator.
constexpr std::string_view kProgramStatusCapabilities =
    "\x1b]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,auth";

enum class ProgramStatusError : uint8_t { TooLong, InvalidId, InvalidText, InvalidState };
std::string_view errorName(ProgramStatusError e);

// Decodes a base64 title or message (padded or not) into `out` (2048 bytes); the decoded text
// must be escape-code-safe UTF-8.
struct DecodedText {
  size_t len = 0;
  bool ok = false;
  ProgramStatusError error = ProgramStatusError::InvalidText;
};
DecodedText decodeProgramStatusText(std::string_view text, std::span<uint8_t, kProgramStatusTextMax> out);

// Validates a report text; on success the state, otherwise the first error.
struct ProgramStatusParse {
  bool ok = false;
  ProgramState state = ProgramState::idle;
  ProgramStatusError error = ProgramStatusError::InvalidState;
};
ProgramStatusParse parseProgramStatusReport(std::string_view text);

}  // namespace corvath
