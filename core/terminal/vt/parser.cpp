/*
 * Turns VT input bytes into actions with a table-driven state machine. buildTable works out at
 * compile time the next state and the transition action for every byte in every state, and
 * nextSlow applies one such entry: exit action of the old state, transition action, entry action
 * of the new state, then the state change. Intermediates and parameters gather in the parser's own
 * arrays until a dispatch or a DCS hook hands them out as views, so an action has to be used
 * before more bytes are fed. DCS and APC bodies leave byte by byte, while OSC bodies collect in
 * osc_parser and come out as one command at the end.
 */
#include "core/terminal/vt/parser.h"

#include "core/terminal/vt/encode.h"
#include "core/terminal/vt/stream_warnings.h"

namespace corvath {
namespace {

using State = Parser::State;
using Act = Parser::TransitionAction;
using Transition = Parser::Transition;

constexpr size_t kStates = Parser::kStateCount;
using Table = std::array<Transition, 256 * kStates>;

// The transition table, generated from the rules of the state diagram at compile time. Entry
// (byte b, state s) is at b * 14 + s.
constexpr Table buildTable() {
  // Later calls overwrite earlier ones, so the defaults must stay first and a wide range must come
  // before its exceptions. In escape, for example, 0x30-0x7E is set to esc_dispatch and the
  // bracket is then redirected to csi_entry.
  Table t{};
  auto set = [&t](State s, int lo, int hi, State next, Act action) {
    for (int b = lo; b <= hi; ++b)
      t[static_cast<size_t>(b) * kStates + static_cast<size_t>(s)] = {next, action};
  };
  // Stay in `s` with `action`.
  auto stay = [&set](State s, int lo, int hi, Act action) { set(s, lo, hi, s, action); };
  // Every control but CAN (0x18), SUB (0x1A) and ESC (0x1B).
  auto c0 = [&](State s, State next, Act action) {
    set(s, 0x00, 0x17, next, action);
    set(s, 0x19, 0x19, next, action);
    set(s, 0x1C, 0x1F, next, action);
  };
  auto c0Stay = [&](State s, Act action) { c0(s, s, action); };

  // Default: every byte stays without action (high bytes 0xA0-0xFF in most states).
  for (size_t s = 0; s < kStates; ++s) {
    // An int, because a uint8_t could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
      t[static_cast<size_t>(b) * kStates + s] = {static_cast<State>(s), Act::none};
  }

  // ground
  c0Stay(State::ground, Act::execute);
  // DEL is printed too. Bytes 0xA0-0xFF keep the default, so this table gives no print action for
  // multi-byte text.
  stay(State::ground, 0x20, 0x7F, Act::print);

  // escape
  c0Stay(State::escape, Act::execute);
  set(State::escape, 0x20, 0x2F, State::escape_intermediate, Act::collect);
  set(State::escape, 0x30, 0x7E, State::ground, Act::esc_dispatch);
  set(State::escape, 'P', 'P', State::dcs_entry, Act::none);
  set(State::escape, 'X', 'X', State::sos_pm_apc_string, Act::none);
  set(State::escape, '^', '^', State::sos_pm_apc_string, Act::none);
  set(State::escape, '_', '_', State::sos_pm_apc_string, Act::none);
  set(State::escape, '[', '[', State::csi_entry, Act::none);
  set(State::escape, ']', ']', State::osc_string, Act::none);
  stay(State::escape, 0x7F, 0x7F, Act::ignore);

  // escape_intermediate
  c0Stay(State::escape_intermediate, Act::execute);
  // For ESC ( B the parenthesis was collected on the way in from escape, and B then dispatches
  // with that one intermediate.
  stay(State::escape_intermediate, 0x20, 0x2F, Act::collect);
  set(State::escape_intermediate, 0x30, 0x7E, State::ground, Act::esc_dispatch);
  stay(State::escape_intermediate, 0x7F, 0x7F, Act::ignore);

  // csi_entry
  c0Stay(State::csi_entry, Act::execute);
  set(State::csi_entry, 0x20, 0x2F, State::csi_intermediate, Act::collect);
  set(State::csi_entry, 0x30, 0x39, State::csi_param, Act::param);
  set(State::csi_entry, ':', ':', State::csi_ignore, Act::none);
  set(State::csi_entry, ';', ';', State::csi_param, Act::param);
  set(State::csi_entry, 0x3C, 0x3F, State::csi_param, Act::collect);
  set(State::csi_entry, 0x40, 0x7E, State::ground, Act::csi_dispatch);
  stay(State::csi_entry, 0x7F, 0x7F, Act::ignore);

  // csi_param
  c0Stay(State::csi_param, Act::execute);
  set(State::csi_param, 0x20, 0x2F, State::csi_intermediate, Act::collect);
  // Digits, the colon (0x3A) and the semicolon (0x3B) all go to param. Whether colons were
  // acceptable is decided at dispatch, once the final byte is known.
  stay(State::csi_param, 0x30, 0x3B, Act::param);
  set(State::csi_param, 0x3C, 0x3F, State::csi_ignore, Act::none);
  set(State::csi_param, 0x40, 0x7E, State::ground, Act::csi_dispatch);
  stay(State::csi_param, 0x7F, 0x7F, Act::ignore);

  // csi_intermediate
  c0Stay(State::csi_intermediate, Act::execute);
  stay(State::csi_intermediate, 0x20, 0x2F, Act::collect);
  set(State::csi_intermediate, 0x30, 0x3F, State::csi_ignore, Act::none);
  set(State::csi_intermediate, 0x40, 0x7E, State::ground, Act::csi_dispatch);
  stay(State::csi_intermediate, 0x7F, 0x7F, Act::ignore);

  // csi_ignore
  c0Stay(State::csi_ignore, Act::execute);
  // The rest of a malformed sequence is swallowed up to its final byte, so none of it is printed:
  // in ESC [ : 1 m the colon leads here, 1 is ignored and m returns to ground without a dispatch.
  // Controls in between are still executed.
  stay(State::csi_ignore, 0x20, 0x3F, Act::ignore);
  set(State::csi_ignore, 0x40, 0x7E, State::ground, Act::none);
  stay(State::csi_ignore, 0x7F, 0x7F, Act::ignore);

  // dcs_entry
  c0Stay(State::dcs_entry, Act::ignore);
  set(State::dcs_entry, 0x20, 0x2F, State::dcs_intermediate, Act::collect);
  set(State::dcs_entry, 0x30, 0x39, State::dcs_param, Act::param);
  set(State::dcs_entry, ':', ':', State::dcs_ignore, Act::none);
  set(State::dcs_entry, ';', ';', State::dcs_param, Act::param);
  set(State::dcs_entry, 0x3C, 0x3F, State::dcs_param, Act::collect);
  set(State::dcs_entry, 0x40, 0x7E, State::dcs_passthrough, Act::none);
  stay(State::dcs_entry, 0x7F, 0x7F, Act::ignore);

  // dcs_param
  c0Stay(State::dcs_param, Act::ignore);
  set(State::dcs_param, 0x20, 0x2F, State::dcs_intermediate, Act::collect);
  stay(State::dcs_param, 0x30, 0x39, Act::param);
  set(State::dcs_param, ':', ':', State::dcs_ignore, Act::none);
  stay(State::dcs_param, ';', ';', Act::param);
  set(State::dcs_param, 0x3C, 0x3F, State::dcs_ignore, Act::none);
  set(State::dcs_param, 0x40, 0x7E, State::dcs_passthrough, Act::none);
  stay(State::dcs_param, 0x7F, 0x7F, Act::ignore);

  // dcs_intermediate
  c0Stay(State::dcs_intermediate, Act::ignore);
  stay(State::dcs_intermediate, 0x20, 0x2F, Act::collect);
  set(State::dcs_intermediate, 0x30, 0x3F, State::dcs_ignore, Act::none);
  set(State::dcs_intermediate, 0x40, 0x7E, State::dcs_passthrough, Act::none);
  stay(State::dcs_intermediate, 0x7F, 0x7F, Act::ignore);

  // dcs_passthrough: everything but DEL is string data, 8-bit bytes included.
  c0Stay(State::dcs_passthrough, Act::put);
  stay(State::dcs_passthrough, 0x20, 0x7E, Act::put);
  stay(State::dcs_passthrough, 0x7F, 0x7F, Act::ignore);
  stay(State::dcs_passthrough, 0x80, 0xFF, Act::put);

  // dcs_ignore
  c0Stay(State::dcs_ignore, Act::ignore);
  // 0x9C does not end this state either; it is left through CAN, SUB or ESC.
  stay(State::dcs_ignore, 0x80, 0xFF, Act::ignore);

  // osc_string: 8-bit bytes are body bytes (UTF-8 titles), so 0x9C does not end it.
  c0Stay(State::osc_string, Act::ignore);
  set(State::osc_string, 0x07, 0x07, State::ground, Act::none);
  stay(State::osc_string, 0x20, 0xFF, Act::osc_put);

  // sos_pm_apc_string
  c0Stay(State::sos_pm_apc_string, Act::apc_put);
  // BEL is string data here, unlike in osc_string. Bytes 0xA0-0xFF keep the default and are
  // dropped without ending the string.
  stay(State::sos_pm_apc_string, 0x20, 0x7F, Act::apc_put);

  // 8-bit C1 introducers, everywhere but in the string states that take them as data.
  for (size_t si = 0; si < kStates; ++si) {
    // The skipped states must keep 0x80-0x9F as they are: U+271C in a title is E2 9C 9C in UTF-8,
    // and treating 0x9C as a terminator would cut the title inside that character. In the other
    // states an introducer abandons the current sequence, so 0x9B in csi_param starts a new CSI.
    const auto s = static_cast<State>(si);
    if (s == State::dcs_passthrough || s == State::dcs_ignore || s == State::osc_string) continue;
    set(s, 0x80, 0x8F, State::ground, Act::execute);
    set(s, 0x91, 0x97, State::ground, Act::execute);
    set(s, 0x99, 0x9A, State::ground, Act::execute);
    set(s, 0x90, 0x90, State::dcs_entry, Act::none);
    set(s, 0x9B, 0x9B, State::csi_entry, Act::none);
    set(s, 0x9C, 0x9C, State::ground, Act::none);
    set(s, 0x9D, 0x9D, State::osc_string, Act::none);
    if (s == State::sos_pm_apc_string) {
      for (int b : {0x98, 0x9E, 0x9F}) stay(s, b, b, Act::none);
    } else {
      for (int b : {0x98, 0x9E, 0x9F}) set(s, b, b, State::sos_pm_apc_string, Act::none);
    }
  }

  // CAN and SUB abort any sequence; ESC starts a new one, from every state.
  for (size_t si = 0; si < kStates; ++si) {
    const auto s = static_cast<State>(si);
    set(s, 0x18, 0x18, State::ground, Act::execute);
    set(s, 0x1A, 0x1A, State::ground, Act::execute);
    set(s, 0x1B, 0x1B, State::escape, Act::none);
  }
  return t;
}

constexpr Table kTable = buildTable();

// The largest index is 255 * 14 + 13 = 3583, the last of the 3584 entries.
constexpr Transition at(uint8_t b, State s) {
  return kTable[static_cast<size_t>(b) * kStates + static_cast<size_t>(s)];
}
constexpr bool is(Transition t, State next, Act action) {
  return t.next == next && t.action == action;
}

// Fails when a state is added or an entry grows beyond two bytes.
static_assert(sizeof(kTable) == 256 * 14 * 2);
static_assert(is(at('A', State::ground), State::ground, Act::print));
static_assert(is(at('[', State::escape), State::csi_entry, Act::none));
static_assert(is(at('m', State::csi_param), State::ground, Act::csi_dispatch));
static_assert(is(at(0x9C, State::osc_string), State::osc_string, Act::osc_put));
static_assert(is(at(0x9C, State::sos_pm_apc_string), State::ground, Act::none));
static_assert(is(at(0x18, State::dcs_passthrough), State::ground, Act::execute));

}  // namespace

// kTable is local to this source file; this copy is the one other code can link to. Its
// initializer is a constant, so it is ready before any dynamic initialization runs.
const std::array<Parser::Transition, 256 * Parser::kStateCount> detail::kParserTable = kTable;

// Also receives the private markers 0x3C-0x3F, so ESC [ ? $ p ends up with both ? and $ here. A
// byte beyond the limit is dropped with a warning, but the sequence goes on and is dispatched with
// those already kept.
void Parser::collect(uint8_t c) noexcept {
  if (intermediates_count >= kMaxIntermediates) {
    logParserInvalidIntermediatesCount();
    return;
  }
  intermediates[intermediates_count++] = c;
}

// Looks at the state being left, so it has to run before nextSlow assigns the new one. The byte c
// is the one that ended the string; an OSC for which end returns null produces no action.
std::optional<Parser::Action> Parser::exitAction(uint8_t c) noexcept {
  switch (state) {
    case State::osc_string:
      if (OscCommand* cmd = osc_parser.end(c)) return Action::oscDispatch(cmd);
      return std::nullopt;
    case State::dcs_passthrough:
      return Action::bare(Action::Tag::dcs_unhook);
    case State::sos_pm_apc_string:
      return Action::bare(Action::Tag::apc_end);
    default:
      return std::nullopt;
  }
}

std::optional<Parser::Action> Parser::transitionAction(TransitionAction action,
                                                       uint8_t c) noexcept {
  switch (action) {
    case Act::none:
    case Act::ignore:
      return std::nullopt;
    case Act::print:
      return Action::print(c);
    case Act::execute:
      return Action::withByte(Action::Tag::execute, c);
    case Act::collect:
      collect(c);
      return std::nullopt;
    case Act::param:
      param(c);
      return std::nullopt;
    case Act::esc_dispatch:
      // The views refer to the parser's arrays, not to copies. The step ends in ground, whose
      // entry action leaves those arrays alone, so they still hold when the caller receives the
      // action.
      return Action::escDispatch(Esc{{intermediates.data(), intermediates_count}, c});
    case Act::csi_dispatch: {
      // A 25th parameter was refused at its separator: the sequence is not what was sent.
      if (params_count >= kMaxParams) return std::nullopt;
      // No separator follows the last number, so it is stored now, before csi builds the view with
      // the final count.
      storePendingParam();
      const Csi seq = csi(c);
      // Colons are accepted for final m alone, as in ESC [ 38:5:196 m. With another final the
      // whole sequence is logged and dropped, and the parser still returns to ground.
      if (seq.params_sep != 0 && c != 'm') {
        logParserCsiColonOrMixedSeparators(seq);
        return std::nullopt;
      }
      return Action::csiDispatch(seq);
    }
    case Act::put:
      return Action::withByte(Action::Tag::dcs_put, c);
    case Act::osc_put:
      osc_parser.next(c);
      return std::nullopt;
    case Act::apc_put:
      return Action::withByte(Action::Tag::apc_put, c);
  }
  // Each case above returns, so only a value without a case gets here.
  return std::nullopt;
}

std::optional<Parser::Action> Parser::entryAction(State s, uint8_t c) noexcept {
  switch (s) {
    case State::escape:
    case State::csi_entry:
    case State::dcs_entry:
      // csi_entry and dcs_entry need this as well as escape, because the 8-bit introducers 0x9B
      // and 0x90 reach them without passing through escape.
      clear();
      return std::nullopt;
    case State::osc_string:
      osc_parser.reset();
      return std::nullopt;
    // The final byte of a DCS has no transition action; it is reported here as part of the hook.
    // ESC P 1 $ q gives parameter 1, intermediate $ and final q, and the bytes after it become
    // dcs_put.
    case State::dcs_passthrough: {
      if (params_count >= kMaxParams) return std::nullopt;
      storePendingParam();
      return Action::dcsHook(
          DcsHook{{intermediates.data(), intermediates_count}, {params.data(), params_count}, c});
    }
    case State::sos_pm_apc_string:
      return Action::bare(Action::Tag::apc_start);
    default:
      return std::nullopt;
  }
}

Parser::Actions Parser::nextSlow(uint8_t c, Transition t) noexcept {
  // Exit and entry actions run only on a real change of state. A second ESC in escape therefore
  // skips clear, which is harmless because collecting a byte moves the parser on to
  // escape_intermediate. An introducer repeated inside an APC string likewise starts no second
  // one.
  const bool changes = t.next != state;
  // A braced list is evaluated left to right: exit, transition, entry.
  Actions out{changes ? exitAction(c) : std::nullopt, transitionAction(t.action, c),
              changes ? entryAction(t.next, c) : std::nullopt};
  // Assigned last, since exitAction switches on the old state.
  state = t.next;
  return out;
}

// Stops at the first write that fails and returns false, leaving the writer with whatever it has
// accepted so far. Separators are always shown as commas; params_sep is not consulted.
bool Parser::Csi::format(Writer& w) const {
  if (!w.write("ESC [ ")) return false;
  if (!w.write({reinterpret_cast<const char*>(intermediates.data()), intermediates.size()}))
    return false;
  if (!w.write(" { ")) return false;
  for (size_t i = 0; i < params.size(); ++i) {
    if (i != 0 && !w.write(", ")) return false;
    if (!writeDecimal(w, params[i])) return false;
  }
  if (!w.write(" } ")) return false;
  const char f = static_cast<char>(final);
  return w.write({&f, 1});
}

std::string Parser::Csi::formatted() const {
  std::string out;
  StringWriter w(out);
  (void)format(w);
  return out;
}

}  // namespace corvath
