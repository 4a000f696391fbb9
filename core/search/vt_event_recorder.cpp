#include "core/search/vt_event_recorder.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/support/log.h"

namespace corvath::search {

const char* vtEventKindName(VTEventKind kind) {
  static constexpr const char* kNames[] = {"print", "execute", "csi", "esc", "osc", "dcs", "apc"};
  return kNames[static_cast<size_t>(kind) % 7];
}

void VTEventRing::push(VTEvent event, size_t limit) {
  if (full_ && slots_.size() < limit) {
    // Oldest first in slot 0, then room at the end.
    std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(tail_), slots_.end());
    const size_t count = slots_.size();
    slots_.resize(std::min(count * 2, limit));
    tail_ = 0;
    head_ = count;
    full_ = false;
  } else if (full_) {
    slots_[tail_] = VTEvent{};
    tail_ = (tail_ + 1) % slots_.size();
    full_ = false;
  }
  slots_[head_] = std::move(event);
  head_ = (head_ + 1) % slots_.size();
  full_ = head_ == tail_;
}

VTEventRecorder::VTEventRecorder(size_t capacity)
    : events_(std::clamp<size_t>(capacity, 1, max_events)), filter_(new ImGuiTextFilter()) {}

VTEventRecorder::~VTEventRecorder() = default;

void VTEventRecorder::setFilter(std::string_view pattern) {
  const size_t n = std::min(pattern.size(), sizeof(filter_->InputBuf) - 1);
  std::memcpy(filter_->InputBuf, pattern.data(), n);
  filter_->InputBuf[n] = '\0';
  filter_->Build();
}

bool VTEventRecorder::passes(const VTEvent& event) const {
  if (filter_->PassFilter(event.text.c_str())) return true;
  char key[256];
  for (const auto& [k, v] : event.metadata.entries) {
    if (k.size() >= sizeof key) continue;
    std::memcpy(key, k.data(), k.size());
    key[k.size()] = '\0';
    if (filter_->PassFilter(key) || filter_->PassFilter(v.c_str())) return true;
  }
  return false;
}

void VTEventRecorder::nextSlice(std::string_view bytes, const Terminal* context) {
  using State = Parser::State;
  using Tag = Parser::Action::Tag;
  for (const char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    const State before = parser_.state;
    // Text and controls in the ground state are decoded by the stream without parser actions.
    if (before == State::ground && c != 0x1B) continue;
    const Parser::Actions actions = parser_.next(c);
    for (const std::optional<Parser::Action>& a : actions) {
      if (!a) continue;
      // Controls inside a CSI parameter run are taken by the stream's fast path.
      if (a->tag() == Tag::execute && (before == State::csi_entry || before == State::csi_param))
        continue;
      if (context == nullptr) continue;
      if (paused || a->tag() == Tag::dcs_put || a->tag() == Tag::apc_put ||
          (excluded_actions & actionBit(a->tag()))) {
        ++next_sequence;
        continue;
      }
      record(*a, c, *context);
    }
  }
}

void VTEventRecorder::record(const Parser::Action& a, uint8_t byte, const Terminal& terminal) {
  using Tag = Parser::Action::Tag;
  try {
    VTEvent e;
    e.sequence = next_sequence;
    switch (a.tag()) {
      case Tag::print: e.kind = VTEventKind::print; break;
      case Tag::execute: e.kind = VTEventKind::execute; break;
      case Tag::csi_dispatch: e.kind = VTEventKind::csi; break;
      case Tag::esc_dispatch: e.kind = VTEventKind::esc; break;
      case Tag::osc_dispatch: e.kind = VTEventKind::osc; break;
      case Tag::dcs_hook:
      case Tag::dcs_put:
      case Tag::dcs_unhook: e.kind = VTEventKind::dcs; break;
      default: e.kind = VTEventKind::apc; break;
    }
    encodeVTEventText(e.text, e.metadata, a);
    const Cursor& cur = terminal.screen().cursor;
    e.cursor = {cur.x, cur.y, cur.pending_wrap, cur.protected_, cur.shape, cur.style};
    e.scroll_region = terminal.scrolling_region;
    if (!passes(e)) {
      ++next_sequence;
      return;
    }
    events_.push(std::move(e), max_events);
    ++next_sequence;
  } catch (const std::bad_alloc&) {
    std::string action;
    formatParserAction(action, a);
    log::warn("stream", "error handling action manually err=error.OutOfMemory action=", action);
    ++next_sequence;
    return;
  }
  switch (a.tag()) {
    case Tag::execute:
    case Tag::csi_dispatch:
    case Tag::esc_dispatch:
    case Tag::osc_dispatch: validator_.dispatch(a, byte); break;
    default: break;
  }
}

}  // namespace corvath::search
