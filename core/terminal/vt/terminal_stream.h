#pragma once
// The VT byte stream: turns slices of a program's output into `StreamAction`s for a handler.
//
// Printable text is decoded in bulk (a vectorised UTF-8 decoder for runs, a scalar one for
// characters split between calls) and handed over as runs; the most frequent sequence bytes (ESC
// "[", CSI parameters and finals, OSC and APC bodies) bypass the parser's table but leave the
// parser exactly as `Parser::next` would; every other byte goes through the parser, and every
// action it completes is decoded here: C0 and C1 controls, ESC and CSI sequences with their
// parameter defaults and refusals (each refusal logs its warning), OSC commands, DCS and APC
// strings. The handler applies the actions; the terminal-applying one is TerminalStreamHandler.
//
// Parser state, pending UTF-8 and the APC collector survive between calls, so a sequence or a
// character split between slices is finished by the next slice: feeding bytes in slices of any
// size gives the same actions' effects as feeding them at once.
//
// A stream has no lock: its owner serialises every call and holds whatever guards the handler's
// terminal. Handler calls happen during the call that fed the completing byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/terminal/vt/apc_handler.h"
#include "core/terminal/vt/parser.h"
#include "core/terminal/vt/stream_action.h"
#include "core/terminal/vt/stream_tail.h"

namespace corvath {

class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  // Applies one action. Views inside it are valid only during the call.
  virtual void handle(const StreamAction& action) = 0;
};

class TerminalStream {
 public:
  // Text is decoded in blocks of this many bytes: the code-point buffer holds one block.
  static constexpr size_t kBlockSize = 4096;

  struct Options {
    ApcHandler::Options apc;
    // The OSC parser's allocator and limits (8 MiB of payload, unknown numbers dropped).
    OscParser::Options osc;
    bool tail_enabled = false;
    // The largest unfinished tail kept (bytes).
    size_t tail_limit = 0;
  };

  explicit TerminalStream(StreamHandler& handler) : TerminalStream(handler, Options{}) {}
  TerminalStream(StreamHandler& handler, Options options);
  TerminalStream(const TerminalStream&) = delete;
  TerminalStream& operator=(const TerminalStream&) = delete;

  // Consumes every byte of `bytes`, in order. Never fails.
  void nextSlice(std::span<const uint8_t> bytes);
  void nextSlice(std::string_view bytes) {
    nextSlice({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  // One byte through the fast paths or the parser.
  void next(uint8_t c);

  // The decoding of parser actions, shared with the fast paths.
  void dispatch(const Parser::Action& action, uint8_t byte);
  void execute(uint8_t c);
  void escDispatch(const Parser::Esc& esc);
  void oscDispatch(const OscCommand& command);
  // A CSI whose final byte arrived while its parameters are still held by the parser: back to
  // ground, the pending parameter stored, then decoded like a dispatched CSI.
  void csiDispatch(uint8_t final);
  // Decodes a finished CSI into an action or a warning.
  void applyCsi(const Parser::Csi& csi);

  const StreamTail& tail() const { return tail_; }
  bool utf8Pending() const { return utf8_state_ != 0; }

  Parser parser;
  ApcHandler apc;

 private:
  void emit(const StreamAction& a) { handler_.handle(a); }
  void executeC0(uint8_t c);
  void enterEscape() {
    parser.clear();
    parser.state = Parser::State::escape;
  }
  void scalarUtf8(uint8_t c);
  void handleDecoded(uint32_t cp);
  void printAscii(const uint8_t* bytes, size_t n);
  void printCodepoints(const uint32_t* cps, size_t n);
  void apcEnd(bool terminated);
  size_t consumeSequence(const uint8_t* b, size_t i, size_t n);
  size_t collectParams(const uint8_t* b, size_t i, size_t n);
  size_t consumeText(const uint8_t* b, size_t i, size_t n);
  bool csiEntryFast(uint8_t c);
  void block(const uint8_t* b, size_t n);

  StreamHandler& handler_;
  // Scalar UTF-8 decoder: 0 = nothing pending, 12 = rejected, others = a sequence in progress.
  uint8_t utf8_state_ = 0;
  uint32_t utf8_codepoint_ = 0;
  StreamTail tail_;
  bool tail_enabled_;
  std::array<uint32_t, kBlockSize> codepoints_;
};

// Logs warning(stream) "invalid OSC, should never happen": a command that reached a handler with
// the tag `invalid`.
void logInvalidOsc();

// Whether the terminal knows a mode by this number and kind (ANSI or DEC private).
bool streamKnowsMode(uint16_t value, bool ansi) noexcept;

}  // namespace corvath
