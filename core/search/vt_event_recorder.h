#pragma once
// A log of one surface's control traffic for an inspector. A second, independent parser runs
// over the same pty bytes as the live terminal, one byte at a time, and each action it emits
// becomes a `VTEvent` (unless paused, excluded or filtered) with its text, OSC metadata and the
// terminal's cursor and scroll region at that moment, kept in a ring of at most 100 events.
// Nothing the recorder does changes the terminal; execute, CSI, ESC and OSC actions it records
// go on through a stream with a handler that applies nothing, so its validation warnings are
// logged as the live stream's are.
//
// Runs on the thread feeding the terminal, with the terminal mutex held; readers of the ring and
// of the controls hold the same mutex.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/search/vt_event_text.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/parser.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/termio/output_inspector.h"

struct ImGuiTextFilter;

namespace corvath::search {

enum class VTEventKind : uint8_t { print, execute, csi, esc, osc, dcs, apc };
const char* vtEventKindName(VTEventKind kind);

struct VTEvent {
  struct CursorSnapshot {
    uint16_t x = 0;
    uint16_t y = 0;
    bool pending_wrap = false;
    bool protected_ = false;
    CursorShape shape = CursorShape::block;
    Style style;
  };
  uint64_t sequence = 0;
  VTEventKind kind = VTEventKind::print;
  std::string text;
  VTEventMetadata metadata;
  CursorSnapshot cursor;
  ScrollingRegion scroll_region;
  bool selected = false;
};

// A ring of events: `head` is the slot written next, `tail` the oldest; both equal when empty and
// when full.
class VTEventRing {
 public:
  explicit VTEventRing(size_t capacity) : slots_(capacity == 0 ? 1 : capacity) {}
  size_t capacity() const { return slots_.size(); }
  size_t size() const {
    if (full_) return slots_.size();
    return (head_ + slots_.size() - tail_) % slots_.size();
  }
  bool full() const { return full_; }
  // Events oldest first.
  const VTEvent& at(size_t i) const { return slots_[(tail_ + i) % slots_.size()]; }
  VTEvent& at(size_t i) { return slots_[(tail_ + i) % slots_.size()]; }
  // Stores an event: a full ring below `limit` slots grows (to at most `limit`), a full ring at
  // the limit drops its oldest event.
  void push(VTEvent event, size_t limit);

 private:
  std::vector<VTEvent> slots_;
  size_t head_ = 0;
  size_t tail_ = 0;
  bool full_ = false;
};

class VTEventRecorder final : public termio::OutputInspector {
 public:
  static constexpr size_t max_events = 100;
  static constexpr size_t default_capacity = 100;

  explicit VTEventRecorder(size_t capacity = default_capacity);
  ~VTEventRecorder() override;
  VTEventRecorder(const VTEventRecorder&) = delete;
  VTEventRecorder& operator=(const VTEventRecorder&) = delete;

  // Runs bytes through the recorder's parser. `context` is the terminal being fed; without one,
  // actions are dropped unnumbered.
  void nextSlice(std::string_view bytes, const Terminal* context);

  // The terminal I/O's inspector path: one byte with the surface's terminal as context.
  void inspectByte(uint8_t byte, const Terminal& terminal) override {
    const char c = static_cast<char>(byte);
    nextSlice(std::string_view(&c, 1), &terminal);
  }

  // The filter pattern (the inspector's text filter syntax: comma-separated, "-" excludes).
  void setFilter(std::string_view pattern);
  // One bit per parser action tag, in tag order.
  static uint16_t actionBit(Parser::Action::Tag tag) { return uint16_t{1} << static_cast<unsigned>(tag); }

  const VTEventRing& events() const { return events_; }
  VTEventRing& events() { return events_; }

  uint64_t next_sequence = 0;
  bool paused = false;
  uint16_t excluded_actions = 0;

 private:
  class NullHandler final : public StreamHandler {
   public:
    void handle(const StreamAction&) override {}
  };
  void record(const Parser::Action& action, uint8_t byte, const Terminal& terminal);
  bool passes(const VTEvent& event) const;

  VTEventRing events_;
  Parser parser_;
  NullHandler null_handler_;
  TerminalStream validator_{null_handler_};
  std::unique_ptr<ImGuiTextFilter> filter_;
};

}  // namespace corvath::search
