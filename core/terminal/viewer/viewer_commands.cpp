// The commands the viewer sends and the queue that holds them until their replies arrive.

#include <algorithm>
#include <new>

#include "core/terminal/viewer/viewer.h"

namespace corvath::viewer {

// Turns command records into the text lines sent to the peer and holds the records in a ring.
// `read_` marks the oldest record and `write_` the next free slot; the two are equal both when the
// ring is empty and when it is full, so `full_` tells these cases apart. `push` makes no check for
// room, so a successful `reserve` has to come before it, while `pop` on an empty ring does
// nothing.
bool writeCommand(const Command& c, Writer& w) {
  switch (c.kind) {
    case Command::Kind::list_windows:
      return w.write(
          "list-windows -F '#{session_id} #{window_id} #{window_width} #{window_height} "
          "#{window_layout}'\n");
    case Command::Kind::pane_history:
    case Command::Kind::pane_visible: {
      if (!w.write("capture-pane -p -e -q ")) return false;
      if (c.alternate && !w.write("-a ")) return false;
      // Lines above the visible screen have negative numbers, so a range from the start of history
      // to -1 never overlaps the visible capture.
      if (c.kind == Command::Kind::pane_history && !w.write("-S - -E -1 ")) return false;
      const std::string id = std::to_string(c.pane_id);
      return w.write("-t %") && w.write(id) && w.write("\n");
    }
    case Command::Kind::pane_state:
      return w.write(
          "list-panes -F "
          "'#{pane_id};#{cursor_x};#{cursor_y};#{cursor_flag};#{cursor_shape};#{cursor_colour};"
          "#{cursor_blinking};#{alternate_on};#{alternate_saved_x};#{alternate_saved_y};"
          "#{insert_flag};#{wrap_flag};#{keypad_flag};#{keypad_cursor_flag};#{origin_flag};"
          "#{mouse_all_flag};#{mouse_button_flag};#{mouse_standard_flag};#{mouse_utf8_flag};"
          "#{mouse_sgr_flag};#{focus_flag};#{bracketed_paste};#{scroll_region_upper};"
          "#{scroll_region_lower};#{pane_tabs}'\n");
    case Command::Kind::vesk_version:
      return w.write("display-message -p '#{version}'\n");
  }
  return false;
}

bool CommandQueue::init(size_t capacity) {
  try {
    storage_.assign(capacity, Command{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  write_ = read_ = 0;
  full_ = false;
  return true;
}

size_t CommandQueue::size() const {
  if (full_) return storage_.size();
  // Without storage the modulo below would divide by zero.
  if (storage_.empty()) return 0;
  // Adding the capacity keeps the unsigned difference from going below zero after a wrap: with 8
  // slots, `read_` 6 and `write_` 2, (2 + 8 - 6) % 8 is 4.
  return (write_ + storage_.size() - read_) % storage_.size();
}

bool CommandQueue::reserve(size_t n) {
  const size_t len = size();
  // Testing `n` alone first keeps a huge `n` from wrapping the sum.
  if (n > kMaxQueuedCommands || len + n > kMaxQueuedCommands) return false;
  if (len + n <= storage_.size()) return true;
  std::vector<Command> grown;
  try {
    grown.reserve(len + n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The oldest record first, the others after it in order.
  for (size_t i = 0; i < len; ++i) grown.push_back(storage_[(read_ + i) % storage_.size()]);
  grown.resize(len + n);
  storage_ = std::move(grown);
  read_ = 0;
  write_ = len;
  full_ = false;
  return true;
}

void CommandQueue::push(const Command& c) {
  storage_[write_] = c;
  write_ = (write_ + 1) % storage_.size();
  if (write_ == read_) full_ = true;
}

void CommandQueue::pop() {
  if (empty()) return;
  read_ = (read_ + 1) % storage_.size();
  full_ = false;
}

std::vector<Command> CommandQueue::items() const {
  std::vector<Command> out;
  const size_t len = size();
  for (size_t i = 0; i < len; ++i) out.push_back(storage_[(read_ + i) % storage_.size()]);
  return out;
}

}  // namespace corvath::viewer
