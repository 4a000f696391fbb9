#pragma once
// OSC 133, the shell-integration marks: the actions, the prompt kinds and the readers of the
// option text that the parser leaves unvalidated.
//
// Options are ";"-separated items of key "=" value; an item without "=" is skipped, keys compare
// exactly, and only the first item with a key counts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvath {

enum class SemanticPromptAction : uint8_t {
  fresh_line = 0,                            // L
  fresh_line_new_prompt = 1,                 // A
  new_command = 2,                           // N
  prompt_start = 3,                          // P
  end_prompt_start_input = 4,                // B
  end_prompt_start_input_terminate_eol = 5,  // I
  end_input_start_output = 6,                // C
  end_command = 7,                           // D
};

enum class PromptKind : uint8_t { initial = 0, right = 1, continuation = 2, secondary = 3 };

// The semantic content of the cursor and of cells.
enum class SemanticContent : uint8_t { output = 0, input = 1, prompt = 2 };
// A row's prompt mark.
enum class RowSemanticPrompt : uint8_t { none = 0, prompt = 1, prompt_continuation = 2 };

// The value of the first item with `key`, or none.
std::optional<std::string_view> semanticPromptOption(std::string_view options,
                                                     std::string_view key) noexcept;
// The "k" option: "i", "r", "c" or "s"; none for any other value or when absent.
std::optional<PromptKind> semanticPromptKind(std::string_view options) noexcept;
// The text before the first ";" as a signed 32-bit decimal with an optional sign; none otherwise.
std::optional<int32_t> semanticPromptExitCode(std::string_view options) noexcept;
// The command line of a C mark, from the first "cmdline" item (shell quoting) or else the first
// "cmdline_url" item (percent-encoding), written into `out` (at least options.size() bytes).
// Returns its length; 0 when there is neither item or the value does not decode.
size_t decodeSemanticPromptCommandLine(std::string_view options, char* out) noexcept;

}  // namespace corvath

namespace corvath {

// The screen's prompt click setting from OSC 133 options, kept in two small fields of the
// screen's semantic options byte: kind in bits 0-1, value in bits 2-3.
struct SemanticClick {
  enum class Kind : uint8_t { none = 0, click_events = 1, cl = 2 };
  Kind kind = Kind::none;
  uint8_t value = 0;  // 2 bits

  static SemanticClick fromBits(uint8_t bits) {
    return {static_cast<Kind>(bits & 3), static_cast<uint8_t>((bits >> 2) & 3)};
  }
  uint8_t bits() const { return static_cast<uint8_t>(static_cast<uint8_t>(kind) | (value & 3) << 2); }
  bool operator==(const SemanticClick&) const = default;
};

}  // namespace corvath

namespace corvath {

// What the embedder is told of a mark. The views are valid only during the callback.
struct SemanticPromptEvent {
  enum class Kind : uint8_t {
    prompt_start = 1,
    end_prompt_start_input = 2,
    end_input_start_output = 3,
    end_command = 4,
  };
  std::string_view command_line;  // end_input_start_output only
  std::string_view error;         // end_command only
  std::optional<int32_t> exit_code;  // end_command only
  Kind kind = Kind::prompt_start;
  uint8_t prompt_kind = 0;  // a `PromptKind`, prompt_start only
};

std::string_view semanticPromptEventName(SemanticPromptEvent::Kind kind) noexcept;

}  // namespace corvath
