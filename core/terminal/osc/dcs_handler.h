#pragma once
// The DCS strings this terminal understands: XTGETTCAP (capability query), DECRQSS (request a
// status string) and the entry into multiplexer control mode, whose lines are notifications.
// `DcsHandler` turns the hook, put and unhook actions of one DCS into at most one `DcsCommand`
// per action; everything else is logged and ignored. Buffers are bounded by `max_bytes`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/support/writer.h"
#include "core/terminal/viewer/control_parser.h"

namespace corvath {

class Terminal;

struct DcsRecord {
  std::span<const uint8_t> intermediates;
  std::span<const uint16_t> params;
  uint8_t final = 0;
};

struct DcsCommand {
  enum class Tag : uint8_t { xtgettcap, decrqss, control };
  enum class Decrqss : uint8_t { none, sgr, decscusr, decstbm, decslrm };
  Tag tag = Tag::xtgettcap;
  // xtgettcap: the names, hex, upper-cased, separated by ";"; `read` walks them.
  std::string xtgettcap;
  size_t read = 0;
  Decrqss decrqss = Decrqss::none;
  // control: valid until the next byte is fed.
  control::Notification control;
};

class DcsHandler {
 public:
  // The limit the terminal-applying streams give their handlers.
  static constexpr uint64_t kDefaultMaxBytes = 1048576;
  static constexpr size_t kInitialBuffer = 128;

  enum class State : uint8_t { inactive, ignore, xtgettcap, decrqss, control };

  [[nodiscard]] std::optional<DcsCommand> hook(const DcsRecord& dcs);
  [[nodiscard]] std::optional<DcsCommand> put(uint8_t byte);
  // The bytes of `bytes` up to and including the first that yields a command, as `put` would
  // take them one by one; `used` is how many were taken. Callers loop until the slice is used.
  [[nodiscard]] std::optional<DcsCommand> put(std::span<const uint8_t> bytes, size_t& used);
  [[nodiscard]] std::optional<DcsCommand> unhook();

  State state() const { return state_; }

  uint64_t max_bytes = kDefaultMaxBytes;

 private:
  void fail(std::string_view err);

  State state_ = State::inactive;
  std::string buffer_;  // xtgettcap
  uint8_t decrqss_[2] = {};
  uint8_t decrqss_len_ = 0;
  std::optional<control::Parser> control_;
};

// The DECRQSS reply for `kind` from the terminal's active screen and modes: ESC "P1$r" data
// ESC "\" or, with no data, ESC "P0$r" ESC "\". None when it does not fit `buffer`.
std::optional<std::string_view> formatDecrqssSgr(DcsCommand::Decrqss kind, const Terminal& t,
                                                 std::span<char, 256> buffer);
// The debug form of a DCS record, lists cut to "{ ... }" at depth 1.
[[nodiscard]] bool formatDcs(Writer& w, const DcsRecord& dcs, int depth);

}  // namespace corvath
