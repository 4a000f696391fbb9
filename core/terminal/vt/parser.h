#pragma once
// The byte-level VT parser: a table-driven state machine of 14 states after the DEC/ANSI parser
// state diagram. Bytes in, actions out; it holds no terminal state and does no I/O.
//
// Deviations from the classic diagram: colons separate parameters (and are remembered in
// `params_sep`), at most 24 parameters and 4 intermediates are stored, SOS, PM and APC strings
// share one string state whose bytes are passed on as APC data, and OSC bodies go to the
// `OscParser` instead of being passed on byte by byte.
//
// One parser belongs to one stream; it is not shared between threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/terminal/osc/osc_parser.h"
#include "core/support/writer.h"

namespace corvath {

struct Parser {
  enum class State : uint8_t {
    ground,
    escape,
    escape_intermediate,
    csi_entry,
    csi_intermediate,
    csi_param,
    csi_ignore,
    dcs_entry,
    dcs_param,
    dcs_intermediate,
    dcs_passthrough,
    dcs_ignore,
    osc_string,
    sos_pm_apc_string,
  };
  static constexpr size_t kStateCount = 14;

  // The action of a table entry, performed while moving from one state to the next.
  enum class TransitionAction : uint8_t {
    none,
    ignore,
    print,
    execute,
    collect,
    param,
    esc_dispatch,
    csi_dispatch,
    put,
    osc_put,
    apc_put,
  };

  struct Transition {
    State next;
    TransitionAction action;
  };

  // Enough for every sequence in use (SGR with colour forms needs at most 18); more are refused.
  static constexpr size_t kMaxParams = 24;
  // No standard sequence has more than two intermediates; a fifth is dropped with a warning.
  static constexpr size_t kMaxIntermediates = 4;
  // Parameters saturate here rather than wrap.
  static constexpr uint16_t kMaxParamValue = 65535;
  static constexpr uint32_t kParamsSepMask = (uint32_t{1} << kMaxParams) - 1;

  // A finished CSI sequence. The views point into the parser and are valid until its next byte.
  struct Csi {
    std::span<const uint8_t> intermediates;
    std::span<const uint16_t> params;
    // Bit i set: parameter i was ended by a colon. Only bits 0 to 23.
    uint32_t params_sep = 0;
    uint8_t final = 0;

    // The log form: "ESC [ " intermediates " { " params joined by ", " " } " final, for example
    // "ESC [ ? { 1, 2 } h". Colon and semicolon separators print alike. False when `w` fails.
    [[nodiscard]] bool format(Writer& w) const;
    // The log form as a string.
    std::string formatted() const;
  };

  struct Esc {
    std::span<const uint8_t> intermediates;
    uint8_t final = 0;
  };

  struct DcsHook {
    std::span<const uint8_t> intermediates;
    std::span<const uint16_t> params;
    uint8_t final = 0;
  };

  // What a byte completes. Views inside are valid until the parser's next byte.
  class Action {
   public:
    enum class Tag : uint8_t {
      print,
      execute,
      csi_dispatch,
      esc_dispatch,
      osc_dispatch,
      dcs_hook,
      dcs_put,
      dcs_unhook,
      apc_start,
      apc_put,
      apc_end,
    };

    static Action print(uint32_t codepoint) {
      Action a(Tag::print);
      a.u_.codepoint = codepoint;
      return a;
    }
    // execute, dcs_put and apc_put carry one byte.
    static Action withByte(Tag tag, uint8_t byte) {
      Action a(tag);
      a.u_.byte = byte;
      return a;
    }
    static Action csiDispatch(const Csi& csi) {
      Action a(Tag::csi_dispatch);
      a.u_.csi = csi;
      return a;
    }
    static Action escDispatch(const Esc& esc) {
      Action a(Tag::esc_dispatch);
      a.u_.esc = esc;
      return a;
    }
    static Action oscDispatch(OscCommand* command) {
      Action a(Tag::osc_dispatch);
      a.u_.osc = command;
      return a;
    }
    static Action dcsHook(const DcsHook& hook) {
      Action a(Tag::dcs_hook);
      a.u_.dcs = hook;
      return a;
    }
    // dcs_unhook, apc_start and apc_end carry nothing.
    static Action bare(Tag tag) { return Action(tag); }

    Tag tag() const { return tag_; }
    uint32_t codepoint() const { return u_.codepoint; }
    uint8_t byte() const { return u_.byte; }
    const Csi& csi() const { return u_.csi; }
    const Esc& esc() const { return u_.esc; }
    OscCommand* osc() const { return u_.osc; }
    const DcsHook& dcsHook() const { return u_.dcs; }

   private:
    explicit Action(Tag tag) : tag_(tag) {}
    Tag tag_;
    union Payload {
      Payload() : codepoint(0) {}
      uint32_t codepoint;
      uint8_t byte;
      Csi csi;
      Esc esc;
      OscCommand* osc;
      DcsHook dcs;
    } u_;
  };

  // The actions of one byte, in the order the consumer performs them: the exit action of the
  // state left, the transition action, the entry action of the state entered.
  using Actions = std::array<std::optional<Action>, 3>;

  State state = State::ground;
  std::array<uint8_t, kMaxIntermediates> intermediates{};
  uint8_t intermediates_count = 0;
  std::array<uint16_t, kMaxParams> params{};
  uint8_t params_count = 0;
  uint32_t params_sep = 0;
  uint16_t param_value = 0;
  bool param_has_digits = false;
  OscParser osc_parser;

  // Feeds one byte. The state is already updated when the actions are returned.
  [[nodiscard]] inline Actions next(uint8_t c) noexcept;

  // Forgets the sequence being collected (entry action of escape, csi_entry and dcs_entry).
  void clear() noexcept {
    intermediates_count = 0;
    params_count = 0;
    params_sep = 0;
    param_value = 0;
    param_has_digits = false;
  }

  // The collect action: stores an intermediate, or drops a fifth with its warning.
  void collect(uint8_t c) noexcept;
  // The param action for a digit, ";" or ":".
  void param(uint8_t c) noexcept {
    if (c == ';' || c == ':') {
      // A 25th parameter is refused here; the final byte then drops the whole sequence.
      if (params_count >= kMaxParams) return;
      params[params_count] = param_value;
      if (c == ':') params_sep |= uint32_t{1} << params_count;
      ++params_count;
      param_value = 0;
      param_has_digits = false;
      return;
    }
    const uint32_t v = uint32_t{param_value} * 10 + static_cast<uint32_t>(c - '0');
    param_value = v > kMaxParamValue ? kMaxParamValue : static_cast<uint16_t>(v);
    param_has_digits = true;
  }
  // Appends the parameter being collected when it has a digit (before a final byte).
  // Inline: it runs once for every sequence with parameters.
  void storePendingParam() noexcept {
    if (!param_has_digits || params_count >= kMaxParams) return;
    params[params_count++] = param_value;
    param_value = 0;
    param_has_digits = false;
  }
  // The sequence collected so far, as a CSI with the given final.
  Csi csi(uint8_t final) const noexcept {
    return Csi{{intermediates.data(), intermediates_count},
               {params.data(), params_count},
               params_sep,
               final};
  }

 private:
  // next() for the bytes that leave the state or collect, dispatch or hand on a string byte.
  Actions nextSlow(uint8_t c, Transition t) noexcept;
  std::optional<Action> exitAction(uint8_t c) noexcept;
  std::optional<Action> transitionAction(TransitionAction action, uint8_t c) noexcept;
  std::optional<Action> entryAction(State s, uint8_t c) noexcept;
};

namespace detail {
// The transition table: the entry for byte b in state s is at b * 14 + s.
extern const std::array<Parser::Transition, 256 * Parser::kStateCount> kParserTable;
}  // namespace detail

// Inline for the common bytes (text and controls in ground, bytes that change nothing), so that a
// caller's loop over the returned actions folds away.
Parser::Actions Parser::next(uint8_t c) noexcept {
  const Transition t =
      detail::kParserTable[static_cast<size_t>(c) * kStateCount + static_cast<size_t>(state)];
  if (t.next == state) {
    switch (t.action) {
      case TransitionAction::none:
      case TransitionAction::ignore:
        return {};
      case TransitionAction::print:
        return {std::nullopt, Action::print(c), std::nullopt};
      case TransitionAction::execute:
        return {std::nullopt, Action::withByte(Action::Tag::execute, c), std::nullopt};
      case TransitionAction::param:
        param(c);
        return {};
      case TransitionAction::collect:
        collect(c);
        return {};
      case TransitionAction::put:
        return {std::nullopt, Action::withByte(Action::Tag::dcs_put, c), std::nullopt};
      case TransitionAction::apc_put:
        return {std::nullopt, Action::withByte(Action::Tag::apc_put, c), std::nullopt};
      case TransitionAction::osc_put:
        osc_parser.next(c);
        return {};
      default:
        break;
    }
  }
  return nextSlow(c, t);
}

}  // namespace corvath
