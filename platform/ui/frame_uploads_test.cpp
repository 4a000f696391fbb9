// Frames drawn in memory reach GTK's GL renderer as GL textures of our own upload: each texture
// reads back as exactly the frame it was made for, whichever texture of the few took it and
// whatever it held before, only the bands that differ from what that texture held are uploaded,
// and a texture GTK still holds is never written.
#include "platform/ui/frame_uploads.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/needs.h"
#include "platform/ui/testing/gtk_test_display.h"

namespace platform::ui {
namespace {

// The display is the one this binary's surface widget tests start (a global environment).
using testing::GtkTestDisplay;

// Premultiplied, some translucent: a channel swapped, or a band of another frame, would show.
void fillRowsAtRandom(std::vector<uint8_t>& bgra, uint32_t width, uint32_t top, uint32_t bottom, std::mt19937& random) {
  for (size_t i = size_t{top} * width * 4; i < size_t{bottom} * width * 4; i += 4) {
    const uint8_t alpha = (random() % 3 == 0) ? static_cast<uint8_t>(random() % 256) : 255;
    for (size_t c = 0; c < 3; ++c) bgra[i + c] = static_cast<uint8_t>(random() % (alpha + 1u));
    bgra[i + 3] = alpha;
  }
}

// What GDK reads back of the texture, as cairo's ARGB32 (the frames' own layout), rows packed.
std::vector<uint8_t> textureBytes(GdkTexture* texture) {
  const auto width = static_cast<size_t>(gdk_texture_get_width(texture));
  const auto height = static_cast<size_t>(gdk_texture_get_height(texture));
  std::vector<uint8_t> out(width * height * 4);
  gdk_texture_download(texture, out.data(), width * 4);
  return out;
}

// The first row whose pixels differ, or -1.
int firstRowNotAsUploaded(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return int(i / (size_t{width} * 4));
  return a.size() == b.size() ? -1 : 0;
}

struct LentTexture {
  GdkTexture* texture;
  std::vector<uint8_t> pixels;
};

TEST(FrameUploads, EachTextureReadsBackAsItsFrameWhileOnlyChangedBandsAreUploadedAndLentOnesKeepTheirs) {
  KAVRO_NEEDS(GtkTestDisplay::ready, GtkTestDisplay::missing);
  std::shared_ptr<FrameUploads> uploads = FrameUploads::make(gdk_display_get_default());
  KAVRO_NEEDS(uploads != nullptr, std::string("GL in GDK"));

  // Four whole bands and a short last one.
  constexpr uint32_t kWidth = 53, kHeight = 4 * kBandRows + 7;
  std::mt19937 random(11);
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
  fillRowsAtRandom(pixels, kWidth, 0, kHeight, random);
  std::shared_ptr<const BandedFrame> frame;
  std::vector<LentTexture> lent;

  struct Step {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> rows;  // changed, [top, bottom)
    // How many frames GTK still holds when the next comes: 0 gives each frame the texture the
    // last one had; 1 and 2 have the textures take turns, each one frames behind.
    size_t held;
    // Bands uploaded: those that differ from what the texture that takes the frame held.
    uint64_t uploaded;
  } steps[] = {
      {"the first frame: every band", {{0, kHeight}}, 0, 5},
      {"nothing changed", {}, 0, 0},
      {"a row inside a band", {{40, 41}}, 0, 1},
      {"the rows either side of a band's edge", {{kBandRows - 1, kBandRows + 1}}, 0, 2},
      {"the last row, in the short last band", {{kHeight - 1, kHeight}}, 0, 1},
      {"one held: the texture the last frame had", {{70, 71}}, 1, 1},
      {"one held: a second texture, made whole", {{3, 4}}, 1, 5},
      {"one held: the first texture, behind by two frames", {{100, 101}}, 1, 2},
      {"two held: the second texture, behind by two frames", {{kHeight - 3, kHeight}}, 2, 2},
      {"two held: a third texture, made whole", {{10, 11}}, 2, 5},
      {"two held: the first texture, behind by three frames", {{64, 65}}, 2, 3},
      {"two held, every band", {{0, kHeight}}, 2, 5},
      {"two held, nothing changed: the texture behind the change of every band", {}, 2, 5},
      {"nothing held again", {{64, 65}}, 0, 5},
      {"nothing held, a row: the texture that holds most of the frame", {{10, 11}}, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const auto& [top, bottom] : step.rows) fillRowsAtRandom(pixels, kWidth, top, bottom, random);
    frame = BandedFrame::split(pixels.data(), kWidth, kHeight, frame.get());
    const uint64_t before = uploads->bandsUploaded();
    GdkTexture* texture = uploads->upload(frame);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(uploads->bandsUploaded() - before, step.uploaded);
    EXPECT_EQ(firstRowNotAsUploaded(textureBytes(texture), pixels, kWidth), -1);
    lent.push_back({texture, pixels});
    // GTK lets the oldest go; those it still holds show the frames they were made for.
    while (lent.size() > step.held) {
      g_object_unref(lent.front().texture);
      lent.erase(lent.begin());
    }
    for (const LentTexture& s : lent) EXPECT_EQ(firstRowNotAsUploaded(textureBytes(s.texture), s.pixels, kWidth), -1);
  }
  EXPECT_EQ(uploads->textureCount(), 3u);

  // Every texture lent out: the frame cannot be had this way, and nothing is written.
  for (int i = 0; i < 3; ++i) {
    fillRowsAtRandom(pixels, kWidth, 0, kHeight, random);
    frame = BandedFrame::split(pixels.data(), kWidth, kHeight, frame.get());
    GdkTexture* texture = uploads->upload(frame);
    ASSERT_NE(texture, nullptr);
    lent.push_back({texture, pixels});
  }
  fillRowsAtRandom(pixels, kWidth, 0, kHeight, random);
  frame = BandedFrame::split(pixels.data(), kWidth, kHeight, frame.get());
  EXPECT_EQ(uploads->upload(frame), nullptr);
  for (const LentTexture& s : lent) EXPECT_EQ(firstRowNotAsUploaded(textureBytes(s.texture), s.pixels, kWidth), -1);
  for (const LentTexture& s : lent) g_object_unref(s.texture);
  lent.clear();

  // A frame of another size: a texture of that size, the frame whole.
  constexpr uint32_t kWider = kWidth + 9, kShorter = 2 * kBandRows + 1;
  std::vector<uint8_t> other(size_t{kWider} * kShorter * 4);
  fillRowsAtRandom(other, kWider, 0, kShorter, random);
  frame = BandedFrame::split(other.data(), kWider, kShorter, frame.get());
  GdkTexture* texture = uploads->upload(frame);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(gdk_texture_get_width(texture), int(kWider));
  EXPECT_EQ(gdk_texture_get_height(texture), int(kShorter));
  EXPECT_EQ(firstRowNotAsUploaded(textureBytes(texture), other, kWider), -1);
  g_object_unref(texture);
}

}  // namespace
}  // namespace platform::ui
