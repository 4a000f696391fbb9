/*
 * Each event passes the mode, view-bounds and same-cell filters in turn, then gets one numeric
 * code built from button, modifiers and motion, and last the byte layout of the chosen format. The
 * layouts share that code and differ in offsets, number form and ending. The caller's last cell is
 * the only state kept between events, and a count of 0 means there is nothing to send.
 */
#include "core/app/surface/mouse_report.h"

#include "core/app/surface/surface.h"
#include "core/support/log.h"

namespace corvath::app {

namespace {

using Mode = Terminal::MouseEvent;
using Format = Terminal::MouseFormat;

// Writes into the fixed report buffer; running out of room marks it failed.
struct Writer {
  // The longest report is in pixels: 3 bytes of prefix, 3 digits of code, two separators, two
  // numbers of up to 11 characters and the final letter, 31 bytes.
  std::array<uint8_t, kMouseReportMax>& out;
  size_t n = 0;
  bool failed = false;

  void byte(uint32_t b) {
    if (n >= out.size()) {
      failed = true;
      return;
    }
    out[n++] = static_cast<uint8_t>(b);
  }
  void text(std::string_view s) {
    for (char c : s) byte(static_cast<uint8_t>(c));
  }
  void decimal(int64_t v) {
    if (v < 0) byte('-');
    // Negating after the cast to unsigned avoids overflow for the smallest int64_t.
    uint64_t u = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Twenty places hold any uint64_t. Digits come out lowest first and are written back in
    // reverse.
    char digits[20];
    size_t k = 0;
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    while (k > 0) byte(static_cast<uint8_t>(digits[--k]));
  }
  // A value as the UTF-8 encoding of that code point; surrogates give nothing.
  void utf8(uint32_t v) {
    if (v >= 0xD800 && v <= 0xDFFF) return;
    if (v < 0x80) {
      byte(v);
    } else if (v < 0x800) {
      // Column 200 is sent as 233, which becomes the two bytes C3 A9.
      byte(0xC0 | v >> 6);
      byte(0x80 | (v & 0x3F));
    } else if (v <= 0xFFFF) {
      byte(0xE0 | v >> 12);
      byte(0x80 | (v >> 6 & 0x3F));
      byte(0x80 | (v & 0x3F));
    } else {
      byte(0xF0 | v >> 18);
      byte(0x80 | (v >> 12 & 0x3F));
      byte(0x80 | (v >> 6 & 0x3F));
      byte(0x80 | (v & 0x3F));
    }
  }
};

// The protocol's code of a button; none for the buttons it cannot name.
std::optional<uint32_t> buttonCode(uint8_t b) {
  // Indexed by button number, where right is 2 and middle 3, while the protocol has middle as 1
  // and right as 2.
  static constexpr int16_t kCodes[kMouseButtons] = {-1, 0, 2, 1, 64, 65, 66, 67, 128, 129, -1, -1};
  if (b >= kMouseButtons || kCodes[b] < 0) return std::nullopt;
  return static_cast<uint32_t>(kCodes[b]);
}

bool passesMode(Mode mode, const MouseReport& e) {
  switch (mode) {
    case Mode::none: return false;
    case Mode::x10: return e.action == MouseAction::press && e.button && *e.button >= 1 && *e.button <= 3;
    case Mode::normal: return e.action != MouseAction::motion;
    case Mode::button: return e.button.has_value();
    case Mode::any: return true;
  }
  return false;
}

}  // namespace

size_t encodeMouseReport(std::array<uint8_t, kMouseReportMax>& out, const MouseReportContext& ctx,
                         const MouseReport& e, std::optional<MouseCell>& last_reported_cell) {
  if (!passesMode(ctx.mode, e)) return 0;
  const termio::SizeRecord& size = *ctx.size;
  // Releases in the modes that report them are sent wherever the pointer is (x10 has none).
  const bool tracked_release = e.action == MouseAction::release && ctx.mode != Mode::x10;
  if (!tracked_release) {
    // The far edges count as inside: x equal to the screen width is reported as the last column.
    const bool outside = e.x < 0 || e.y < 0 || e.x > static_cast<float>(size.screen_width) ||
                         e.y > static_cast<float>(size.screen_height);
    const bool dragging = (ctx.mode == Mode::button || ctx.mode == Mode::any) && ctx.any_pressed;
    if (outside && !dragging) return 0;
  }
  const char final_char = tracked_release ? 'm' : 'M';

  Coordinate at;
  at.x = e.x;
  at.y = e.y;
  const Coordinate grid = at.convert(Coordinate::Space::grid, size);
  const MouseCell cell{grid.column, grid.row};
  if (e.action == MouseAction::motion && ctx.format != Format::sgr_pixels && last_reported_cell == cell) return 0;
  // Stored before the button lookup and the layout, so an event refused further down still counts
  // as the last cell.
  last_reported_cell = cell;

  const bool sgr = ctx.format == Format::sgr || ctx.format == Format::sgr_pixels;
  // 3 stands for no button: bare motion gives 3 + 32 = 35. Wheel up with ctrl gives 64 + 16 = 80.
  uint32_t code = 3;
  if (e.button) {
    const std::optional<uint32_t> c = buttonCode(*e.button);
    // A button without a code drops the event even for a legacy release, which would not have used
    // the code.
    if (!c) return 0;
    // The legacy formats cannot say which button was released.
    if (e.action != MouseAction::release || sgr) code = *c;
  }
  if (ctx.mode != Mode::x10) {
    if (e.mods & kModShift) code += 4;
    if (e.mods & kModAlt) code += 8;
    if (e.mods & kModCtrl) code += 16;
  }
  if (e.action == MouseAction::motion) code += 32;

  Writer w{out};
  switch (ctx.format) {
    case Format::x10:
      // 222 + 33 = 255 is the largest value one byte holds; column 223 would wrap to 0.
      if (cell.column > 222 || cell.row > 222) {
        log::info("mouse_encode", "X10 mouse format can only encode X/Y up to 223");
        return 0;
      }
      w.text("\x1b[M");
      w.byte(code + 32);
      w.byte(cell.column + 33u);
      w.byte(cell.row + 33u);
      break;
    case Format::utf8:
      w.text("\x1b[M");
      // The code is encoded too, so button 8, sent as 128 + 32 = 160, takes two bytes.
      w.utf8(code + 32);
      w.utf8(cell.column + 33u);
      w.utf8(cell.row + 33u);
      break;
    case Format::sgr:
      w.text("\x1b[<");
      w.decimal(code);
      w.byte(';');
      w.decimal(int64_t{cell.column} + 1);
      w.byte(';');
      w.decimal(int64_t{cell.row} + 1);
      w.byte(static_cast<uint8_t>(final_char));
      break;
    // Only the code carries the offset of 32 here, and releases end in M as well, told apart by
    // code 3.
    case Format::urxvt:
      w.text("\x1b[");
      w.decimal(code + 32);
      w.byte(';');
      w.decimal(int64_t{cell.column} + 1);
      w.byte(';');
      w.decimal(int64_t{cell.row} + 1);
      w.byte('M');
      break;
    case Format::sgr_pixels:
      w.text("\x1b[<");
      w.decimal(code);
      w.byte(';');
      // Pixels are not clamped to the view and not made one-based, so a drag into the left padding
      // gives negative numbers.
      w.decimal(roundI32(static_cast<double>(e.x) - size.padding_left));
      w.byte(';');
      w.decimal(roundI32(static_cast<double>(e.y) - size.padding_top));
      w.byte(static_cast<uint8_t>(final_char));
      break;
  }
  // The buffer may hold a partial report by now; the count of 0 keeps it from being sent.
  if (w.failed) {
    log::warn("surface", "failed to encode mouse event err=", log::Err{"NoSpaceLeft"});
    return 0;
  }
  return w.n;
}

}  // namespace corvath::app
