#include "core/termio/termio_message.h"

#include "core/config/derived.h"

namespace corvath::termio {

uint32_t SizeRecord::usableWidth() const {
  const uint64_t pad = uint64_t{padding_left} + padding_right;
  return pad >= screen_width ? 0 : static_cast<uint32_t>(screen_width - pad);
}

uint32_t SizeRecord::usableHeight() const {
  const uint64_t pad = uint64_t{padding_top} + padding_bottom;
  return pad >= screen_height ? 0 : static_cast<uint32_t>(screen_height - pad);
}

namespace {
uint16_t gridCount(uint32_t pixels, uint32_t cell) {
  if (cell == 0) return 1;
  const float q = static_cast<float>(pixels) / static_cast<float>(cell);
  if (q < 1.0f) return 1;
  if (q >= 65535.0f) return 65535;
  return static_cast<uint16_t>(q);
}
}  // namespace

uint16_t SizeRecord::columns() const { return gridCount(usableWidth(), cell_width); }
uint16_t SizeRecord::rows() const { return gridCount(usableHeight(), cell_height); }

TermioMessage TermioMessage::flag(Kind kind, bool value) {
  TermioMessage m;
  m.kind_ = kind;
  m.data_[0] = value ? 1 : 0;
  return m;
}

TermioMessage TermioMessage::visibilityReport(bool visible, bool force) {
  TermioMessage m;
  m.kind_ = Kind::visibility_report;
  m.data_[0] = visible ? 1 : 0;
  m.data_[1] = force ? 1 : 0;
  return m;
}

TermioMessage TermioMessage::bare(Kind kind) {
  TermioMessage m;
  m.kind_ = kind;
  return m;
}

TermioMessage TermioMessage::changeConfig(config::TermioDerivedConfig* record) {
  TermioMessage m;
  m.kind_ = Kind::change_config;
  m.set(0, record);
  return m;
}

TermioMessage TermioMessage::resize(const SizeRecord& size) {
  TermioMessage m;
  m.kind_ = Kind::resize;
  m.set(0, size);
  return m;
}

TermioMessage TermioMessage::sizeReport(uint8_t style) {
  TermioMessage m;
  m.kind_ = Kind::size_report;
  m.data_[0] = style;
  return m;
}

TermioMessage TermioMessage::scrollViewport(ScrollRequest request) {
  TermioMessage m;
  m.kind_ = Kind::scroll_viewport;
  m.set(0, request.amount);
  m.data_[8] = static_cast<uint8_t>(request.kind);
  return m;
}

TermioMessage TermioMessage::jumpToPrompt(int64_t delta) {
  TermioMessage m;
  m.kind_ = Kind::jump_to_prompt;
  m.set(0, delta);
  return m;
}

TermioMessage TermioMessage::clipboardGrant(bool write, std::string_view name) {
  TermioMessage m;
  m.kind_ = write ? Kind::clipboard_grant_write : Kind::clipboard_grant_read;
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  m.set(0, static_cast<const char*>(copy));
  m.set(8, name.size());
  return m;
}

TermioMessage TermioMessage::write(std::span<const uint8_t> bytes) {
  TermioMessage m;
  if (bytes.size() <= kSmallWriteMax) {
    m.kind_ = Kind::write_small;
    std::memcpy(m.data_, bytes.data(), bytes.size());
    m.data_[kSmallWriteMax] = static_cast<uint8_t>(bytes.size());
    return m;
  }
  return owned(bytes, false);
}

TermioMessage TermioMessage::writeSecret(std::string_view bytes) {
  return owned({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, true);
}

TermioMessage TermioMessage::owned(std::span<const uint8_t> bytes, bool wipe) {
  TermioMessage m;
  m.kind_ = Kind::write_alloc;
  uint8_t* copy = new uint8_t[bytes.size()];
  std::memcpy(copy, bytes.data(), bytes.size());
  m.set(0, static_cast<const uint8_t*>(copy));
  m.set(8, bytes.size());
  m.data_[kWipeFlag] = wipe ? 1 : 0;
  return m;
}

TermioMessage TermioMessage::writeStable(std::span<const uint8_t> bytes) {
  TermioMessage m;
  m.kind_ = Kind::write_stable;
  m.set(0, bytes.data());
  m.set(8, bytes.size());
  return m;
}

std::span<const uint8_t> TermioMessage::writeBytes() const {
  switch (kind_) {
    case Kind::write_small:
      return {data_, data_[kSmallWriteMax]};
    case Kind::write_stable:
    case Kind::write_alloc: {
      const uint8_t* p = get<const uint8_t*>(0);
      return {p, get<size_t>(8)};
    }
    default:
      return {};
  }
}

std::span<uint8_t> TermioMessage::ownedWriteBytes() {
  switch (kind_) {
    case Kind::write_small:
      return {data_, data_[kSmallWriteMax]};
    case Kind::write_alloc:
      return {const_cast<uint8_t*>(get<const uint8_t*>(0)), get<size_t>(8)};
    default:
      return {};
  }
}

void TermioMessage::deinit() {
  switch (kind_) {
    case Kind::change_config:
      delete get<config::TermioDerivedConfig*>(0);
      set(0, static_cast<config::TermioDerivedConfig*>(nullptr));
      break;
    case Kind::clipboard_grant_read:
    case Kind::clipboard_grant_write: {
      // The name is a program's password.
      volatile char* p = const_cast<char*>(get<const char*>(0));
      for (size_t i = 0, n = get<size_t>(8); p != nullptr && i < n; ++i) p[i] = 0;
      delete[] get<const char*>(0);
      set(0, static_cast<const char*>(nullptr));
      set(8, size_t{0});
      break;
    }
    case Kind::write_alloc:
      if (data_[kWipeFlag] != 0) {
        volatile uint8_t* p = const_cast<uint8_t*>(get<const uint8_t*>(0));
        for (size_t i = 0, n = get<size_t>(8); p != nullptr && i < n; ++i) p[i] = 0;
        data_[kWipeFlag] = 0;
      }
      delete[] get<const uint8_t*>(0);
      set(0, static_cast<const uint8_t*>(nullptr));
      set(8, size_t{0});
      break;
    default:
      break;
  }
}

}  // namespace corvath::termio
