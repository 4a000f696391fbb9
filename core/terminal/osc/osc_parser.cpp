/*
 * Walks the number at the head of an OSC string through a digit table built at compile time,
 * captures what follows its first semicolon, and turns the capture into a command when the string
 * ends. captureKind() picks the inline buffer or a growing heap block by number; a number the
 * table lacks becomes an unknown command with its digits kept, if the options allow one. Text in a
 * command is a view into the capture buffer, so call reset() between strings and not before the
 * last use of a command.
 */
#include "core/terminal/osc/osc_parser.h"

#include <algorithm>
#include <cstring>

#include "core/support/log.h"

namespace corvath {
namespace {

using State = OscParser::State;
using Tag = OscCommand::Tag;

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;

// Indexed by State, so the order must match the enum. The digit table is built from these names,
// and a number can be reached only if its shorter prefixes are here too: 7501 needs 7, 75 and 750.
constexpr std::array<std::string_view, OscParser::kStateCount> kStateNames = {
    "start", "invalid", "unknown", "unknown_truncated",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "30", "300", "3008",
    "10", "11", "12", "13", "14", "15", "16", "17", "18", "19",
    "21", "22", "52", "55", "66", "72", "75", "750", "7501", "77", "99",
    "104", "105",
    "110", "111", "112", "113", "114", "115", "116", "117", "118", "119",
    "133", "552", "777", "1337", "5522",
};

constexpr size_t kFirstNumber = static_cast<size_t>(State::n0);

// The prefix states a digit leads to: the state named by the digits so far followed by that
// digit, when there is one; every such concatenation is a transition of the table.
struct DigitTable {
  std::array<std::array<uint8_t, 10>, OscParser::kStateCount> next{};
};

constexpr bool sameName(std::string_view a, std::string_view prefix, char digit) {
  if (a.size() != prefix.size() + 1) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (a[i] != prefix[i]) return false;
  return a.back() == digit;
}

// From 13, digit 3 finds the name 133; from 8, digit 0 finds none and the cell stays invalid. The
// start state stands for an empty prefix, and the rows of the other three special states stay
// invalid.
constexpr DigitTable makeDigitTable() {
  DigitTable t;
  for (size_t s = 0; s < OscParser::kStateCount; ++s) {
    for (size_t d = 0; d < 10; ++d) {
      t.next[s][d] = static_cast<uint8_t>(State::invalid);
      if (s != static_cast<size_t>(State::start) && s < kFirstNumber) continue;
      const std::string_view prefix = s == static_cast<size_t>(State::start) ? "" : kStateNames[s];
      for (size_t n = kFirstNumber; n < OscParser::kStateCount; ++n)
        if (sameName(kStateNames[n], prefix, static_cast<char>('0' + d)))
          t.next[s][d] = static_cast<uint8_t>(n);
    }
  }
  return t;
}

constexpr DigitTable kDigits = makeDigitTable();
static_assert(kDigits.next[static_cast<size_t>(State::n133)][7] == static_cast<uint8_t>(State::n1337));
static_assert(kDigits.next[static_cast<size_t>(State::n750)][1] == static_cast<uint8_t>(State::n7501));
static_assert(kDigits.next[static_cast<size_t>(State::n8)][0] == static_cast<uint8_t>(State::invalid));

bool isColorState(State s) {
  return s == State::n4 || s == State::n5 || (s >= State::n10 && s <= State::n19) ||
         s == State::n104 || s == State::n105 || (s >= State::n110 && s <= State::n119);
}

// Pass a state that isColorState() accepts, as whatever is left at the end is taken for 110 to
// 119. Within a run the offset carries over: n12 is two past n10 and gives the source two past
// osc_10.
ColorOperationSource colorSource(State s) {
  if (s == State::n4) return ColorOperationSource::osc_4;
  if (s == State::n5) return ColorOperationSource::osc_5;
  if (s >= State::n10 && s <= State::n19)
    return static_cast<ColorOperationSource>(static_cast<uint8_t>(ColorOperationSource::osc_10) +
                                             (static_cast<uint8_t>(s) - static_cast<uint8_t>(State::n10)));
  if (s == State::n104) return ColorOperationSource::osc_104;
  if (s == State::n105) return ColorOperationSource::osc_105;
  return static_cast<ColorOperationSource>(static_cast<uint8_t>(ColorOperationSource::osc_110) +
                                           (static_cast<uint8_t>(s) - static_cast<uint8_t>(State::n110)));
}

}  // namespace

OscParser::OscParser(const Options& options) : options_(options) { buf_ = inline_.data(); }

OscParser::~OscParser() {
  freeCapture();
  freeCommand();
}

// The reset must come before the new options: a heap capture or request list goes back to the
// allocator it came from.
void OscParser::setOptions(const Options& options) {
  reset();
  options_ = options;
}

std::string_view OscParser::stateName(State s) noexcept {
  return kStateNames[static_cast<size_t>(s)];
}

bool OscParser::writeStateName(Writer& w, State s) { return w.write(stateName(s)); }

OscParser::Capture OscParser::captureKind(State s) noexcept {
  switch (s) {
    case State::n0:
    case State::n1:
    case State::n2:
    case State::n7:
    case State::n8:
    case State::n9:
    case State::n22:
    case State::n3008:
    case State::n777:
    case State::n133:
    case State::n1337:
      return Capture::fixed;
    case State::n52:
    case State::n66:
    case State::n72:
    case State::n7501:
    case State::n99:
    case State::n5522:
      return Capture::allocator_backed;
    default:
      return isColorState(s) || s == State::n21 ? Capture::fixed_allocator : Capture::fallback;
  }
}

void OscParser::freeCapture() noexcept {
  if (heap_) options_.allocator->free(buf_, capacity_, 1);
  heap_ = false;
  buf_ = inline_.data();
  capacity_ = kInlineCapacity;
}

// The tag tells which list to release, so a sub-parser sets it before filling one. Setting it to
// invalid keeps a second call from releasing again.
void OscParser::freeCommand() noexcept {
  if (command_.tag == Tag::color_operation && options_.allocator)
    command_.color_operation.requests.deinit(*options_.allocator);
  if (command_.tag == Tag::kitty_color_protocol && options_.allocator)
    command_.kitty_color_protocol.list.deinit(*options_.allocator);
  command_.tag = Tag::invalid;
}

void OscParser::reset() noexcept {
  freeCapture();
  freeCommand();
  end_ = 0;
  limit_ = kInlineCapacity;
  capturing_ = false;
  state_ = State::start;
}

void OscParser::startFixed(size_t limit) noexcept {
  buf_ = inline_.data();
  capacity_ = kInlineCapacity;
  heap_ = false;
  end_ = 0;
  limit_ = limit;
  capturing_ = true;
}

// Failure changes nothing, so the caller can go on with startFixed(). An initial size of 0, from a
// payload limit of 0, takes no block and makes the first payload byte overflow.
bool OscParser::startHeap(size_t initial, size_t limit) noexcept {
  void* p = initial == 0 ? nullptr : options_.allocator->alloc(initial, 1);
  if (initial != 0 && p == nullptr) return false;
  buf_ = initial == 0 ? inline_.data() : static_cast<uint8_t*>(p);
  capacity_ = initial;
  heap_ = initial != 0;
  end_ = 0;
  limit_ = limit;
  capturing_ = true;
  return true;
}

// Stores what fits below limit_ and reports overflow for the rest; end_ stays within limit_, so
// the subtraction cannot wrap. A failed allocation leaves the buffer and end_ as they were.
OscParser::WriteResult OscParser::writeCapture(const uint8_t* bytes, size_t n) noexcept {
  const size_t room = limit_ - end_;
  const size_t take = std::min(n, room);
  // Capacity doubles or jumps to the size needed, capped at limit_. Under the default limit, a
  // full 2048-byte block grows to 4096 for one more byte and to 12048 for 10000 more.
  if (take != 0 && end_ + take > capacity_) {
    // Only an allocator-backed capture can be short of room below its limit.
    const size_t want = std::min(limit_, std::max(capacity_ * 2, end_ + take));
    void* p = options_.allocator->alloc(want, 1);
    if (p == nullptr) return WriteResult::error;
    if (end_ != 0) std::memcpy(p, buf_, end_);
    if (heap_) options_.allocator->free(buf_, capacity_, 1);
    buf_ = static_cast<uint8_t*>(p);
    capacity_ = want;
    heap_ = true;
  }
  // The digits view of the start state has a null pointer, which memcpy must not be given even for
  // zero bytes.
  if (take != 0) std::memcpy(buf_ + end_, bytes, take);
  end_ += take;
  return take < n ? WriteResult::overflow : WriteResult::ok;
}

// An unknown command keeps the part that fit; a known number is dropped. After a failed allocation
// there may be room below limit_, so pulling it down to end_ stops later bytes from being stored
// after a gap.
void OscParser::overflowed() noexcept {
  if (state_ == State::unknown) {
    limit_ = end_;
    state_ = State::unknown_truncated;
  } else if (state_ != State::unknown_truncated) {
    state_ = State::invalid;
  }
}

// Replays what the prefix consumed, so an unknown payload begins with its number: for 80;x the 8
// comes from the state name and the 0 from byte. With an unknown_limit of 2, 133x keeps 13 and is
// truncated.
void OscParser::captureNumberPrefix(std::optional<uint8_t> byte) noexcept {
  if (options_.unknown_limit == 0) {
    state_ = State::invalid;
    return;
  }
  const std::string_view digits = state_ == State::start ? std::string_view{} : stateName(state_);
  state_ = State::unknown;
  const size_t limit = options_.unknown_limit;
  if (limit > kInlineCapacity && options_.allocator != nullptr) {
    if (!startHeap(kInlineCapacity, limit)) startFixed(kInlineCapacity);
  } else {
    startFixed(std::min(limit, kInlineCapacity));
  }
  WriteResult r = writeCapture(reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
  if (r == WriteResult::ok && byte) r = writeCapture(&*byte, 1);
  if (r != WriteResult::ok) overflowed();
}

void OscParser::prefixByte(uint8_t c) noexcept {
  if (c >= '0' && c <= '9') {
    const auto n = static_cast<State>(kDigits.next[static_cast<size_t>(state_)][c - '0']);
    if (n != State::invalid) {
      state_ = n;
      return;
    }
    return captureNumberPrefix(c);
  }
  if (c != ';') return captureNumberPrefix(c);
  switch (captureKind(state_)) {
    case Capture::fallback:
      return captureNumberPrefix(c);
    case Capture::fixed:
      return startFixed(kInlineCapacity);
    case Capture::fixed_allocator:
      if (options_.allocator == nullptr) {
        log::warn("osc", "An allocator is required to process OSC ", stateName(state_),
                  " but none was provided.");
        state_ = State::invalid;
        return;
      }
      return startFixed(kInlineCapacity);
    case Capture::allocator_backed:
      // Without a heap block the capture uses the inline buffer and its 2048-byte limit, whatever
      // payload_limit says.
      if (options_.allocator == nullptr ||
          !startHeap(std::min(options_.payload_limit, kInlineCapacity), options_.payload_limit))
        startFixed(kInlineCapacity);
      return;
  }
}

void OscParser::next(uint8_t byte) noexcept {
  if (state_ == State::invalid) return;
  if (!capturing_) return prefixByte(byte);
  if (writeCapture(&byte, 1) != WriteResult::ok) overflowed();
}

void OscParser::nextSlice(std::string_view bytes) noexcept {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t i = 0;
  const size_t n = bytes.size();
  if (state_ == State::invalid) return;
  while (i < n && !capturing_) {
    prefixByte(b[i++]);
    // Going on in the invalid state could start an unknown capture with the word invalid as its
    // digits, for instance after 4; with no allocator and a nonzero unknown_limit.
    if (state_ == State::invalid) return;
  }
  if (i == n) return;
  if (writeCapture(b + i, n - i) != WriteResult::ok) overflowed();
}

// The NUL counts against the limit, so an inline capture takes 2047 bytes of text and one more
// makes the string invalid. Take payload() after this call, not before, because making room can
// move the buffer.
bool OscParser::terminateText() noexcept {
  if (end_ < limit_ && end_ < capacity_) {
    buf_[end_] = 0;
    return true;
  }
  const uint8_t nul = 0;
  if (writeCapture(&nul, 1) != WriteResult::ok) {
    state_ = State::invalid;
    return false;
  }
  --end_;  // the NUL stays in the buffer after the payload, outside the view
  return true;
}

OscCommand* OscParser::end(std::optional<uint8_t> terminator) noexcept {
  // CAN and SUB abort the string. An ending other than these and BEL, or none, is recorded as ST.
  if (terminator == kCan || terminator == kSub) return nullptr;
  const Terminator t = terminator == kBel ? Terminator::bel : Terminator::st;
  switch (state_) {
    case State::start:
    case State::invalid:
      return nullptr;
    case State::unknown:
    case State::unknown_truncated:
      return finishUnknown(t);
    // A semicolon would have turned these states into an unknown capture, so here the string ended
    // right after the digits. They are captured now: 3 alone gives an unknown command with payload
    // 3, or nothing when unknown_limit is 0.
    case State::n3:
    case State::n6:
    case State::n30:
    case State::n300:
    case State::n55:
    case State::n75:
    case State::n750:
    case State::n77:
    case State::n552:
      captureNumberPrefix(std::nullopt);
      if (state_ == State::invalid) return nullptr;
      return finishUnknown(t);
    case State::n0:
    case State::n2:
      return parseTitle();
    case State::n21:
      return parseKittyColor(t);
    case State::n9:
      return parseOsc9();
    case State::n1:
      return parseTextCommand(Tag::change_window_icon);
    case State::n7:
      return parseTextCommand(Tag::report_pwd);
    case State::n22:
      return parseTextCommand(Tag::mouse_shape);
    case State::n133:
      return parseSemanticPrompt();
    case State::n8:
      return parseHyperlink();
    case State::n3008:
      return parseHierarchicalContext();
    case State::n66:
      return parseTextSizing();
    case State::n5522:
      return parseKittyClipboardSplit(t);
    case State::n1337:
      return parseOsc1337();
    case State::n52:
      return parseClipboard(t);
    case State::n72:
      return parseKittyDndSplit(t);
    case State::n99:
      return parseKittyDesktopNotification(t);
    case State::n777:
      return parseRxvtExtension();
    case State::n7501:
      return parseProgramStatus(t);
    default:
      if (isColorState(state_)) return parseColorOperation(t);
      return nullptr;
  }
}

OscCommand* OscParser::finishUnknown(Terminator t) noexcept {
  command_.tag = Tag::unknown;
  command_.unknown = {payload(), state_ == State::unknown_truncated, t};
  return &command_;
}

// A bare 0 gives no command, while 0; gives an empty title.
OscCommand* OscParser::parseTitle() noexcept {
  if (!capturing_ || !terminateText()) return invalidate();
  command_.tag = Tag::change_window_title;
  command_.change_window_title = payload();
  return &command_;
}

OscCommand* OscParser::parseTextCommand(Tag tag) noexcept {
  if (!capturing_ || !terminateText()) return invalidate();
  command_.tag = tag;
  if (tag == Tag::change_window_icon)
    command_.change_window_icon = payload();
  else if (tag == Tag::report_pwd)
    command_.report_pwd.value = payload();
  else
    command_.mouse_shape.value = payload();
  return &command_;
}

OscCommand* OscParser::parseColorOperation(Terminator t) noexcept {
  if (options_.allocator == nullptr) return invalidate();
  const State s = state_;
  OscCommand::ColorOperation& op = command_.color_operation;
  op.requests.deinit(*options_.allocator);
  op.op = colorSource(s);
  op.terminator = t;
  command_.tag = Tag::color_operation;
  // A number without a semicolon, such as 104 alone, counts as empty text. After a failure the
  // command is still returned, with a log line.
  if (!parseColorRequests(op.op, capturing_ ? payload() : std::string_view{}, *options_.allocator,
                          op.requests)) {
    log::info("osc_color", "failed to parse OSC ", stateName(s), " color request err=",
              log::Err{"OutOfMemory"}, " data=", log::Escaped{payload()});
  }
  return &command_;
}

OscCommand* OscParser::parseKittyColor(Terminator t) noexcept {
  if (options_.allocator == nullptr || !capturing_) return invalidate();
  OscCommand::KittyColorProtocol& k = command_.kitty_color_protocol;
  k.list.deinit(*options_.allocator);
  k.terminator = t;
  command_.tag = Tag::kitty_color_protocol;
  // Unlike in parseColorOperation(), a failure gives no command; the tag goes back to invalid so
  // that freeCommand() skips the list released here.
  if (!parseKittyColorRequests(payload(), *options_.allocator, k.list)) {
    k.list.deinit(*options_.allocator);
    command_.tag = Tag::invalid;
    return invalidate();
  }
  return &command_;
}

OscCommand* OscParser::parseClipboard(Terminator t) noexcept {
  if (!capturing_) return invalidate();
  const std::string_view p = payload();
  // "52;" kind ";" data, with an empty kind standing for "c"; a kind is one byte.
  uint8_t kind = 'c';
  std::string_view data;
  // For ;abc the kind is c, for p;abc it is p, and pc;abc is refused because its second byte is no
  // semicolon.
  if (!p.empty() && p[0] == ';') {
    data = p.substr(1);
  } else if (p.size() >= 2 && p[1] == ';') {
    kind = static_cast<uint8_t>(p[0]);
    data = p.substr(2);
  } else {
    return invalidate();
  }
  command_.tag = Tag::clipboard_contents;
  command_.clipboard_contents = {kind, data, t};
  return &command_;
}

// A payload of a; gives an empty second part and a alone gives none, so a reader can tell the two
// apart.
OscCommand* OscParser::parseKittyDndSplit(Terminator t) noexcept {
  if (!capturing_) return invalidate();
  const std::string_view p = payload();
  const size_t semi = p.find(';');
  command_.tag = Tag::kitty_dnd_protocol;
  if (semi == std::string_view::npos)
    command_.kitty_dnd_protocol = {p, std::nullopt, t};
  else
    command_.kitty_dnd_protocol = {p.substr(0, semi), p.substr(semi + 1), t};
  return &command_;
}

// Splits at the first semicolon, so a;b;c gives a and b;c. No NUL is added, which lets the payload
// fill its limit.
OscCommand* OscParser::parseKittyClipboardSplit(Terminator t) noexcept {
  if (!capturing_) return invalidate();
  const std::string_view p = payload();
  const size_t semi = p.find(';');
  command_.tag = Tag::kitty_clipboard_protocol;
  if (semi == std::string_view::npos)
    command_.kitty_clipboard_protocol = {p, std::nullopt, t};
  else
    command_.kitty_clipboard_protocol = {p.substr(0, semi), p.substr(semi + 1), t};
  return &command_;
}

}  // namespace corvath
