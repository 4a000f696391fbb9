#pragma once
// The parser of one OSC string body (the bytes between ESC "]" or 0x9D and the byte that ends the
// string). A prefix state machine recognises the command number; the first ";" starts a capture
// of the rest, into the 2048-byte buffer inside the parser or, for the numbers whose payloads can
// be large, into a buffer from the allocator that grows up to the payload limit. At the end the
// sub-parser of the number builds the `OscCommand`.
//
// Memory is bounded by the capture limits whatever the input: a payload past its limit drops the
// whole string (an unrecognised number keeps what fits and says it was truncated).
//
// One parser belongs to one stream and is used only by the thread that feeds it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/support/page_allocator.h"
#include "core/support/writer.h"
#include "core/terminal/osc/osc_command.h"

namespace corvath {

class OscParser {
 public:
  // Size of the inline capture buffer: OSC bodies up to this size need no allocation.
  static constexpr size_t kInlineCapacity = 2048;
  // The payload limit of the streams of live terminals and control-mode panes: large enough for
  // an OSC 52 copy of a big selection, small enough that a runaway string cannot exhaust memory.
  static constexpr size_t kDefaultPayloadLimit = 8 * 1024 * 1024;

  enum class State : uint8_t {
    start,
    invalid,
    unknown,
    unknown_truncated,
    n0, n1, n2, n3, n4, n5, n6, n7, n8, n9,
    n30, n300, n3008,
    n10, n11, n12, n13, n14, n15, n16, n17, n18, n19,
    n21, n22, n52, n55, n66, n72, n75, n750, n7501, n77, n99,
    n104, n105,
    n110, n111, n112, n113, n114, n115, n116, n117, n118, n119,
    n133, n552, n777, n1337, n5522,
  };
  static constexpr size_t kStateCount = 55;

  struct Options {
    // Captures of the large-payload numbers and the colour request lists; none disables them.
    Allocator* allocator = &generalAllocator();
    size_t payload_limit = kDefaultPayloadLimit;
    // Bytes kept of an unrecognised command; 0 drops such commands.
    size_t unknown_limit = 0;
  };

  OscParser() : OscParser(Options{}) {}
  explicit OscParser(const Options& options);
  ~OscParser();
  OscParser(const OscParser&) = delete;
  OscParser& operator=(const OscParser&) = delete;

  // Forgets the previous string and frees what it allocated; ready for a new one.
  void reset() noexcept;
  // One body byte (0x20 to 0xFF).
  void next(uint8_t byte) noexcept;
  // A run of body bytes without a terminator; the same as next() for each byte.
  void nextSlice(std::string_view bytes) noexcept;
  // Ends the string. `terminator` is the byte that ended it (BEL, ESC, CAN or SUB), when there
  // is one. Returns the finished command, valid until the next reset(), or nullptr when the
  // string yields none. Does not reset the parser.
  [[nodiscard]] OscCommand* end(std::optional<uint8_t> terminator) noexcept;

  static std::string_view stateName(State s) noexcept;
  [[nodiscard]] static bool writeStateName(Writer& w, State s);

  State state() const { return state_; }
  bool capturing() const { return capturing_; }
  // The bytes captured so far.
  std::string_view captured() const {
    return {reinterpret_cast<const char*>(buf_), end_};
  }
  size_t captureLimit() const { return limit_; }
  bool allocatorBacked() const { return heap_; }
  const Options& options() const { return options_; }
  void setOptions(const Options& options);

 private:
  enum class Capture : uint8_t { fallback, fixed, fixed_allocator, allocator_backed };
  static Capture captureKind(State s) noexcept;

  void startFixed(size_t limit) noexcept;
  bool startHeap(size_t initial, size_t limit) noexcept;
  // The fallback to an unknown command, with the digits seen so far and, when given, one byte.
  void captureNumberPrefix(std::optional<uint8_t> byte) noexcept;
  void prefixByte(uint8_t c) noexcept;
  enum class WriteResult : uint8_t { ok, overflow, error };
  WriteResult writeCapture(const uint8_t* bytes, size_t n) noexcept;
  void overflowed() noexcept;
  void freeCapture() noexcept;
  void freeCommand() noexcept;
  // Appends the NUL a text payload ends with; false (state invalid) when it does not fit.
  bool terminateText() noexcept;
  std::string_view payload() const { return captured(); }
  OscCommand* invalidate() noexcept {
    state_ = State::invalid;
    return nullptr;
  }

  // Sub-parsers, by number.
  OscCommand* parseTitle() noexcept;
  OscCommand* parseTextCommand(OscCommand::Tag tag) noexcept;
  OscCommand* parseColorOperation(Terminator t) noexcept;
  OscCommand* parseKittyColor(Terminator t) noexcept;
  OscCommand* parseOsc9() noexcept;
  OscCommand* parseSemanticPrompt() noexcept;
  OscCommand* parseHyperlink() noexcept;
  OscCommand* parseHierarchicalContext() noexcept;
  OscCommand* parseTextSizing() noexcept;
  OscCommand* parseKittyClipboardSplit(Terminator t) noexcept;
  OscCommand* parseOsc1337() noexcept;
  OscCommand* parseRxvtExtension() noexcept;
  OscCommand* parseKittyDesktopNotification(Terminator t) noexcept;
  OscCommand* parseProgramStatus(Terminator t) noexcept;
  OscCommand* parseClipboard(Terminator t) noexcept;
  OscCommand* parseKittyDndSplit(Terminator t) noexcept;
  OscCommand* finishUnknown(Terminator t) noexcept;

  Options options_;
  uint8_t* buf_ = nullptr;
  size_t end_ = 0;
  size_t capacity_ = kInlineCapacity;
  size_t limit_ = kInlineCapacity;
  bool heap_ = false;
  bool capturing_ = false;
  State state_ = State::start;
  OscCommand command_;
  std::array<uint8_t, kInlineCapacity> inline_{};
};

}  // namespace corvath
