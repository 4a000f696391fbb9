/*
 * Checks the reply encoders byte for byte and at the edge of a fixed buffer. The table test runs
 * each encoder through a growing string and compares the complete answer, including a product
 * beyond 32 bits and an empty feature list. The second test uses a 288-byte buffer to find the
 * longest name that still fits.
 */
#include "core/terminal/vt/stream_replies.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvath {
namespace {

// Runs one encoder against a fresh string and expects it to report success. A false result is
// recorded without ending the test, so the bytes written so far are still returned and compared.
std::string encode(const std::function<bool(Writer&)>& f) {
  std::string out;
  StringWriter w(out);
  EXPECT_TRUE(f(w));
  return out;
}

TEST(StreamReplies, BytesOfEachAnswer) {
  // The fields are cell width, cell height, rows, columns: 24 rows of 16 pixels are 384 high and
  // 80 columns of 8 pixels are 640 wide. Reports give the height before the width.
  const ReportedSize size{8, 16, 24, 80};
  const uint16_t features[] = {1, 22};
  DeviceAttributesRecord da;
  // The record only refers to this array, so `features` has to outlive every use of `da`.
  da.primary.features = features;
  da.tertiary.unit_id = 0x12ab;
  // Keeps the default empty feature list, so its answer must have no separator after the level.
  DeviceAttributesRecord bare;
  bare.primary.conformance_level = 64;
  struct {
    std::function<bool(Writer&)> f;
    std::string want;
  } cases[] = {
      {[&](Writer& w) { return encodeSizeReport(w, SizeReportKind::text_area_pixels, size); },
       "\x1b[4;384;640t"},
      {[&](Writer& w) { return encodeSizeReport(w, SizeReportKind::cell_pixels, size); },
       "\x1b[6;16;8t"},
      {[&](Writer& w) { return encodeSizeReport(w, SizeReportKind::text_area_cells, size); },
       "\x1b[8;24;80t"},
      {[&](Writer& w) { return encodeSizeReport(w, SizeReportKind::screen_cells, size); },
       "\x1b[9;24;80t"},
      {[&](Writer& w) { return encodeSizeReport(w, SizeReportKind::in_band, size); },
       "\x1b[48;24;80;384;640t"},
      {[](Writer& w) {
         // Products are taken in 64 bits.
         return encodeSizeReport(w, SizeReportKind::text_area_pixels,
                                 ReportedSize{0xFFFFFFFF, 0xFFFFFFFF, 65535, 65535});
       },
       "\x1b[4;281470681677825;281470681677825t"},
      {[](Writer& w) { return encodeTitleReport(w, ""); }, "\x1b]l\x1b\\"},
      {[](Writer& w) { return encodeTitleReport(w, "vi \xC3\xA9"); }, "\x1b]lvi \xC3\xA9\x1b\\"},
      {[](Writer& w) { return encodeModeReport(w, 25, false, 1); }, "\x1b[?25;1$y"},
      {[](Writer& w) { return encodeModeReport(w, 9999, false, 0); }, "\x1b[?9999;0$y"},
      {[](Writer& w) { return encodeModeReport(w, 20, true, 2); }, "\x1b[20;2$y"},
      {[](Writer& w) { return encodeChecksumReport(w, 7, 0x1A); }, "\x1bP7!~001A\x1b\\"},
      {[](Writer& w) { return encodeCursorPositionReport(w, 1, 1, false); }, "\x1b[1;1R"},
      {[](Writer& w) { return encodeCursorPositionReport(w, 5, 12, true); }, "\x1b[?5;12;1R"},
      {[](Writer& w) { return encodeXtversion(w, "zodidazazi"); }, "\x1bP>|zodidazazi\x1b\\"},
      {[](Writer& w) { return encodeKittyKeyboardFlags(w, 0); }, "\x1b[?0u"},
      {[](Writer& w) { return encodeDecStatusReport(w, 997, true); }, "\x1b[?997;1n"},
      {[](Writer& w) { return encodeDecStatusReport(w, 999, false); }, "\x1b[?999;2n"},
      {[&](Writer& w) { return encodeDeviceAttributes(w, DeviceAttributesKind::primary, da); },
       "\x1b[?62;1;22c"},
      {[&](Writer& w) { return encodeDeviceAttributes(w, DeviceAttributesKind::primary, bare); },
       "\x1b[?64c"},
      {[&](Writer& w) { return encodeDeviceAttributes(w, DeviceAttributesKind::secondary, da); },
       "\x1b[>1;10;0c"},
      {[&](Writer& w) { return encodeDeviceAttributes(w, DeviceAttributesKind::tertiary, da); },
       "\x1bP!|000012AB\x1b\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.f), c.want);
}

TEST(StreamReplies, AnswerThatDoesNotFitIsRefused) {
  // XTVERSION is built in 288 bytes with its terminating zero byte: a name longer than 281 bytes
  // gives no answer.
  char buf[288];
  // The prefix takes 4 bytes and the terminator 2, so 281 name bytes make 287 and the zero byte
  // fills the buffer exactly. The length of 1 in the last write is explicit because a string_view
  // made from "" alone would be empty.
  FixedBufferWriter fits({buf, sizeof buf});
  EXPECT_TRUE(encodeXtversion(fits, std::string(281, 'n')) && fits.write({"", 1}));
  FixedBufferWriter too_long({buf, sizeof buf});
  // With 282 name bytes the answer itself takes all 288 bytes, leaving no room for the closing
  // zero byte. The check therefore joins both writes: the encoder's own result would not show the
  // refusal.
  EXPECT_FALSE(encodeXtversion(too_long, std::string(282, 'n')) && too_long.write({"", 1}));
}

}  // namespace
}  // namespace corvath
