/*
 * Compares the encoder's output with exact byte strings. The table cases each start without a last
 * cell, so the same-cell filter cannot hide a result, while the motion test carries the cell from
 * call to call to exercise that filter. The remaining tests cover padding and extreme pixel
 * positions, the surrogate gap of the UTF-8 form, and the helpers that clean and round positions
 * before they are written.
 */
#include "core/app/surface/mouse_report.h"

#include <gtest/gtest.h>

#include <string>

namespace corvath::app {
namespace {

using Mode = Terminal::MouseEvent;
using Format = Terminal::MouseFormat;
using Act = MouseAction;

// 10x20 cells on a 2400x600 view without padding: 240 columns, 30 rows.
termio::SizeRecord wideSize() {
  termio::SizeRecord s;
  // Wide enough that columns 222 and 223, the two sides of the X10 limit, both lie inside the
  // view.
  s.screen_width = 2400;
  s.screen_height = 600;
  s.cell_width = 10;
  s.cell_height = 20;
  return s;
}

// The centre of a cell, away from its borders: column 9 gives x 95 and row 4 gives y 90.
float cx(uint32_t col) { return static_cast<float>(col * 10 + 5); }
float cy(uint32_t row) { return static_cast<float>(row * 20 + 10); }

std::string encode(Mode mode, Format format, const MouseReport& e, bool any_pressed = false,
                   termio::SizeRecord size = wideSize()) {
  // Empty on each call, so a motion event is never taken for a repeat.
  std::optional<MouseCell> last;
  std::array<uint8_t, kMouseReportMax> out{};
  // The context points at this function's own copy of the size, which outlives the call.
  const size_t n = encodeMouseReport(out, {mode, format, &size, any_pressed}, e, last);
  // Takes just the counted bytes, so an event that is not reported compares equal to an empty
  // string.
  return std::string(out.begin(), out.begin() + n);
}

// Right comes before middle in these numbers, the reverse of the protocol codes, so a right press
// expects code 2 and a middle press code 1.
constexpr uint8_t kLeft = 1, kRight = 2, kMiddle = 3, kFour = 4;

// The fields follow the order of the encoder's inputs, with the pointer event nested as x, y,
// button, action and modifiers.
struct Case {
  const char* name;
  Mode mode;
  Format format;
  MouseReport event;
  bool any_pressed;
  std::string want;
};

// Codes are sums. Middle with shift, alt and ctrl is 1 + 4 + 8 + 16 = 29, and super adds nothing.
// Dragging button 9 with alt is 129 + 8 + 32 = 169. Bare motion is 35, which the byte formats send
// as 35 + 32 = 67, the letter C.
TEST(MouseReport, EncodesEachFormatActionButtonAndModifier) {
  // Positions outside the view are reported from the nearest cell when the event passes at all: a
  // release at x -5 gives column 1, and a drag at 2500, 700 gives column 240 and row 30.
  const Case cases[] = {
      {"sgr press", Mode::normal, Format::sgr, {cx(0), cy(0), kLeft, Act::press, 0}, true, "\x1b[<0;1;1M"},
      {"sgr release", Mode::normal, Format::sgr, {cx(0), cy(0), kLeft, Act::release, 0}, false, "\x1b[<0;1;1m"},
      {"sgr right release names it", Mode::normal, Format::sgr, {cx(1), cy(1), kRight, Act::release, 0}, false,
       "\x1b[<2;2;2m"},
      {"x10 press", Mode::normal, Format::x10, {cx(0), cy(0), kLeft, Act::press, 0}, true, "\x1b[M\x20\x21\x21"},
      {"x10 release is code 3", Mode::normal, Format::x10, {cx(0), cy(0), kLeft, Act::release, 0}, false,
       "\x1b[M\x23\x21\x21"},
      {"x10 column 222", Mode::normal, Format::x10, {cx(222), cy(0), kLeft, Act::press, 0}, true,
       "\x1b[M\x20\xff\x21"},
      {"x10 column 223", Mode::normal, Format::x10, {cx(223), cy(0), kLeft, Act::press, 0}, true, ""},
      {"wheel up with ctrl", Mode::normal, Format::sgr, {cx(9), cy(4), kFour, Act::press, kModCtrl}, false,
       "\x1b[<80;10;5M"},
      {"button motion", Mode::button, Format::sgr, {cx(2), cy(3), kLeft, Act::motion, 0}, true, "\x1b[<32;3;4M"},
      {"any motion x10", Mode::any, Format::x10, {cx(0), cy(0), std::nullopt, Act::motion, 0}, false,
       "\x1b[MC\x21\x21"},
      {"any motion utf8", Mode::any, Format::utf8, {cx(1), cy(2), std::nullopt, Act::motion, 0}, false,
       "\x1b[MC\x22\x23"},
      {"any motion sgr", Mode::any, Format::sgr, {cx(0), cy(0), std::nullopt, Act::motion, 0}, false,
       "\x1b[<35;1;1M"},
      {"any motion urxvt", Mode::any, Format::urxvt, {cx(0), cy(0), std::nullopt, Act::motion, 0}, false,
       "\x1b[67;1;1M"},
      {"any motion pixels", Mode::any, Format::sgr_pixels, {12, 7, std::nullopt, Act::motion, 0}, false,
       "\x1b[<35;12;7M"},
      {"button mode ignores bare motion", Mode::button, Format::sgr, {cx(0), cy(0), std::nullopt, Act::motion, 0},
       false, ""},
      {"normal mode ignores motion", Mode::normal, Format::sgr, {cx(0), cy(0), kLeft, Act::motion, 0}, true, ""},
      {"x10 mode drops modifiers", Mode::x10, Format::sgr, {cx(0), cy(0), kLeft, Act::press, kModShift}, true,
       "\x1b[<0;1;1M"},
      {"x10 mode has no release", Mode::x10, Format::sgr, {cx(0), cy(0), kLeft, Act::release, 0}, false, ""},
      {"x10 mode has no wheel", Mode::x10, Format::sgr, {cx(0), cy(0), kFour, Act::press, 0}, false, ""},
      {"no mode", Mode::none, Format::sgr, {cx(0), cy(0), kLeft, Act::press, 0}, true, ""},
      {"urxvt right press", Mode::normal, Format::urxvt, {cx(0), cy(0), kRight, Act::press, 0}, true,
       "\x1b[34;1;1M"},
      {"urxvt release reads as code 3", Mode::normal, Format::urxvt, {cx(0), cy(0), kRight, Act::release, 0}, false,
       "\x1b[35;1;1M"},
      {"middle with shift alt ctrl super", Mode::normal, Format::sgr,
       {cx(4), cy(5), kMiddle, Act::press, kModShift | kModAlt | kModCtrl | kModSuper}, true, "\x1b[<29;5;6M"},
      {"button 8", Mode::normal, Format::sgr, {cx(0), cy(0), 8, Act::press, 0}, true, "\x1b[<128;1;1M"},
      {"button 9 drag", Mode::any, Format::sgr, {cx(0), cy(0), 9, Act::motion, kModAlt}, true, "\x1b[<169;1;1M"},
      {"button 10", Mode::any, Format::sgr, {cx(0), cy(0), 10, Act::press, 0}, true, ""},
      {"button 11", Mode::any, Format::x10, {cx(0), cy(0), 11, Act::release, 0}, false, ""},
      {"unknown button", Mode::any, Format::sgr, {cx(0), cy(0), 0, Act::press, 0}, true, ""},
      {"utf8 wide column", Mode::normal, Format::utf8, {cx(200), cy(0), kLeft, Act::press, 0}, true,
       "\x1b[M\x20\xc3\xa9\x21"},
      {"release outside in button mode", Mode::button, Format::sgr, {-5, cy(0), kLeft, Act::release, 0}, false,
       "\x1b[<0;1;1m"},
      {"press outside in normal mode", Mode::normal, Format::sgr, {cx(0), -1, kLeft, Act::press, 0}, true, ""},
      {"drag outside in any mode", Mode::any, Format::sgr, {2500, 700, kLeft, Act::motion, 0}, true,
       "\x1b[<32;240;30M"},
      {"motion outside without a button", Mode::any, Format::sgr, {2500, 10, std::nullopt, Act::motion, 0}, false,
       ""},
      {"the right edge is inside", Mode::normal, Format::sgr, {2400, 600, kLeft, Act::press, 0}, true,
       "\x1b[<0;240;30M"},
  };
  // The name is printed with a mismatch, and the loop goes on to the remaining cases.
  for (const Case& c : cases) EXPECT_EQ(encode(c.mode, c.format, c.event, c.any_pressed), c.want) << c.name;
}

TEST(MouseReport, PixelFormatSubtractsPaddingAndRoundsHalvesAway) {
  termio::SizeRecord s = wideSize();
  s.padding_left = 10;
  s.padding_top = 5;
  // 15.6 - 10 = 5.6 rounds to 6 and 7.2 - 5 = 2.2 to 2. Unlike cells, pixels get no added 1.
  EXPECT_EQ(encode(Mode::normal, Format::sgr_pixels, {15.6f, 7.2f, kLeft, Act::press, 0}, true, s),
            "\x1b[<0;6;2M");
  // Both values are exact halves: 12.5 - 10 = 2.5 gives 3, and 5.5 - 5 = 0.5 gives 1.
  EXPECT_EQ(encode(Mode::normal, Format::sgr_pixels, {12.5f, 5.5f, kLeft, Act::release, 0}, false, s),
            "\x1b[<0;3;1m");
  // Left of the padding while dragging: negative pixels.
  EXPECT_EQ(encode(Mode::any, Format::sgr_pixels, {-3.5f, 0, kLeft, Act::motion, 0}, true, s), "\x1b[<32;-14;-5M");
  // The largest positions still fit the buffer.
  EXPECT_EQ(encode(Mode::any, Format::sgr_pixels, {-3e9f, -3e9f, kLeft, Act::motion, 0}, true, s),
            "\x1b[<32;-2147483648;-2147483648M");
}

TEST(MouseReport, Utf8CoordinateInTheSurrogateRangeWritesNothing) {
  termio::SizeRecord s = wideSize();
  // The pointer for column 55263 is at x 552635, which must lie inside the view or the press would
  // be dropped.
  s.screen_width = 700000;  // 70000 columns
  // Column 55263 + 33 is U+D800.
  EXPECT_EQ(encode(Mode::normal, Format::utf8, {cx(55263), cy(0), kLeft, Act::press, 0}, true, s), "\x1b[M\x20\x21");
  // One column earlier the value is 55295, U+D7FF, the last one before the gap, and takes the
  // three bytes ED 9F BF.
  EXPECT_EQ(encode(Mode::normal, Format::utf8, {cx(55262), cy(0), kLeft, Act::press, 0}, true, s),
            "\x1b[M\x20\xed\x9f\xbf\x21");
}

TEST(MouseReport, MotionInTheSameCellIsReportedOnceExceptInPixels) {
  const termio::SizeRecord size = wideSize();
  // Shared by all calls, since this test looks at the returned counts and the last cell, not at
  // the bytes.
  std::array<uint8_t, kMouseReportMax> out{};
  for (Format f : {Format::sgr, Format::x10, Format::sgr_pixels}) {
    // Starts empty for each format, so the first motion is new every time.
    std::optional<MouseCell> last;
    const MouseReportContext ctx{Mode::button, f, &size, true};
    // 22, 70 and the following 23, 71 both lie in column 2, row 3.
    EXPECT_NE(encodeMouseReport(out, ctx, {22, 70, kLeft, Act::motion, 0}, last), 0u);
    const size_t again = encodeMouseReport(out, ctx, {23, 71, kLeft, Act::motion, 0}, last);
    if (f == Format::sgr_pixels)
      EXPECT_NE(again, 0u);
    else
      EXPECT_EQ(again, 0u);
    // A press in the same cell is always reported, and a move to another cell is new.
    EXPECT_NE(encodeMouseReport(out, ctx, {23, 71, kLeft, Act::press, 0}, last), 0u);
    // x 35 is column 3, so the motion filter lets it through.
    EXPECT_NE(encodeMouseReport(out, ctx, {35, 71, kLeft, Act::motion, 0}, last), 0u);
    // The kept cell is zero-based, unlike the reported numbers, and the pixel format updates it
    // too although it does not filter by it.
    EXPECT_EQ(last, (MouseCell{3, 3}));
  }
}

TEST(MouseReport, PositionsFromTheApplicationAreMadeSafe) {
  // A non-finite coordinate becomes -1, which lies outside the view, so a press there is not
  // reported.
  EXPECT_EQ(pointerPixels(NAN, 4, 2, 2).x, -1);
  EXPECT_EQ(pointerPixels(3, INFINITY, 2, 2).y, -1);
  const PointerPos big = pointerPixels(1e300, -1e300, 2, 2);
  // The nearest float to 2147483647 is 2147483648, so both sides hold that value.
  EXPECT_EQ(big.x, 2147483647.0f);
  EXPECT_EQ(big.y, -2147483648.0f);
  // Each axis has its own scale: 10.25 * 2 = 20.5 and 3 * 1.5 = 4.5.
  const PointerPos p = pointerPixels(10.25, 3, 2, 1.5f);
  EXPECT_EQ(p.x, 20.5f);
  EXPECT_EQ(p.y, 4.5f);
  // The pixel format writes what this rounding returns, so NaN, halves and values beyond 32 bits
  // need a defined result.
  EXPECT_EQ(roundI32(NAN), 0);
  EXPECT_EQ(roundI32(-2.5), -3);
  EXPECT_EQ(roundI32(1e20), INT32_MAX);
}

}  // namespace
}  // namespace corvath::app
