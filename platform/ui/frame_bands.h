#pragma once
// A terminal frame in memory as GTK's renderers get it: bands of `kBandRows` pixel rows, each a
// render node with its own pixels. GTK's cairo renderer compares a window's render nodes with
// those it drew last and repaints only where they differ; a node is never looked into, so a
// whole-frame node made anew for each frame repaints, and sends to the X server, the whole
// terminal for a typed key. A band whose pixels did not change stays the same node, and GTK
// leaves it alone. GTK's GL renderer uploads a texture in memory whole the first time it draws
// it and keeps the upload as long as the texture lives: a whole-frame texture made for each frame
// is some 5 MB to upload for a typed key, where a band's own texture that stays is uploaded once.
//
// Threads: `BandedFrame::split` runs on the drawing thread that read the frame back; `FrameBands`
// (the nodes) lives on the main thread, as GTK's render nodes do. A band's pixels never change
// once made: the two sides share them by reference count, and a band lives as long as the last
// frame or node that shows it.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace platform::ui {

// A typed key changes a row of cells or two: bands this high cover such a change in one or two,
// and a frame of 1,000 rows needs only 32 nodes.
inline constexpr uint32_t kBandRows = 32;

// A frame's pixels (cairo's ARGB32: blue first in memory, alpha premultiplied, rows top first, no
// padding) cut into bands of kBandRows rows; the last band may have fewer.
class BandedFrame {
 public:
  using Band = std::shared_ptr<const std::vector<uint8_t>>;

  // `bgra` holds width * height * 4 bytes. A band whose bytes equal those of `previous`'s band
  // in the same place (a frame of the same size) is that band itself; the others are copied.
  // With `changed`, the pixel rows [top, bottom) outside which the frame is known to equal
  // `previous`: a band outside them is `previous`'s without a look at its bytes.
  static std::shared_ptr<const BandedFrame> split(const uint8_t* bgra, uint32_t width, uint32_t height,
                                                  const BandedFrame* previous,
                                                  const std::vector<std::pair<uint32_t, uint32_t>>* changed = nullptr);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const std::vector<Band>& bands() const { return bands_; }
  // The rows of band `index`: kBandRows, or fewer for the last.
  uint32_t rowsOf(size_t index) const;

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<Band> bands_;
};

// How a band is handed to GTK: a cairo node that paints its pixels, which GTK's cairo renderer
// draws without a conversion, or a texture node of a texture in memory of its own, which GTK's
// GL renderer uploads once.
enum class BandNode : uint8_t { cairo, texture };

// The render nodes of the frame shown, one a band. Main thread.
class FrameBands {
 public:
  FrameBands() = default;
  ~FrameBands();
  FrameBands(const FrameBands&) = delete;
  FrameBands& operator=(const FrameBands&) = delete;

  // Makes the nodes show `frame` at `scale` frame pixels a logical pixel: band i covers logical
  // rows i * kBandRows / scale on, from x 0, the frame's width over scale wide, pixel for pixel on
  // a surface of that scale. A band that is the same as the one shown in its place, at the same
  // scale and as the same kind of node, keeps its node; every other band gets a new one.
  void show(const std::shared_ptr<const BandedFrame>& frame, int scale, BandNode kind = BandNode::cairo);
  // Lets every node go.
  void clear();

  // One a band, top first; owned here (a snapshot that appends one takes its own reference).
  const std::vector<GskRenderNode*>& nodes() const { return nodes_; }

 private:
  std::shared_ptr<const BandedFrame> frame_;
  int scale_ = 0;
  BandNode kind_ = BandNode::cairo;
  std::vector<GskRenderNode*> nodes_;
};

}  // namespace platform::ui
