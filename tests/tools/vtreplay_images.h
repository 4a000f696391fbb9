#pragma once
// vtreplay's --images report: the active screen's kitty image storage, its images with their
// frames and animation, then the placements, in a stable order: each with its stored columns and
// rows and the grid size it covers.

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "core/terminal/terminal.h"

namespace vtreplay {

// Pixels up to 32 bytes as lower-case hex, longer ones as their CRC-32.
inline std::string pixelText(const std::vector<uint8_t>* data) {
  if (data == nullptr) return "released";
  char buf[16];
  if (data->size() > 32) {
    std::snprintf(buf, sizeof buf, "%08lx", crc32(0, data->data(), static_cast<uInt>(data->size())));
    return std::string("crc32:") + buf;
  }
  std::string out;
  for (uint8_t b : *data) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

inline void printImages(corvath::Terminal& t) {
  corvath::Screen& s = t.screen();
  corvath::ImageStorage& st = s.images;
  std::printf("images: count=%zu bytes=%" PRIu64 "\n", st.images.size(), st.total_bytes);
  std::vector<uint32_t> ids;
  for (const auto& [id, img] : st.images) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  for (uint32_t id : ids) {
    corvath::Image& img = st.images.at(id);
    std::printf("image %u number=%u %ux%u %s bytes=%" PRIu64 " placements=%u frames=%zu pixels=%s\n",
                id, img.number, img.width, img.height,
                std::string(corvath::imageFormatName(img.format)).c_str(), img.byteSize(),
                img.placement_count, img.frames.size(), pixelText(img.frameData(1)).c_str());
    for (uint32_t n = 2; n <= img.frameCount(); ++n)
      std::printf("frame %u/%u gap=%u pixels=%s\n", id, n, img.frames[n - 2].gap,
                  pixelText(img.frameData(n)).c_str());
    if (img.animation) {
      static const char* states[] = {"stopped", "loading", "running"};
      const auto& a = *img.animation;
      std::printf("animation %u frame=%u state=%s loops=%u root-gap=%u\n", id, a.current + 1,
                  states[static_cast<int>(a.state)], a.loop_count, a.root_gap);
    }
  }
  std::vector<std::pair<corvath::PlacementKey, const corvath::Placement*>> list;
  for (const auto& [k, p] : st.placements) list.emplace_back(k, &p);
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return std::tuple(a.first.image_id, a.first.internal, a.first.placement_id) <
           std::tuple(b.first.image_id, b.first.internal, b.first.placement_id);
  });
  const corvath::ImageGrid grid = t.imageGrid();
  for (const auto& [k, p] : list) {
    std::string where;
    switch (p->location) {
      case corvath::Placement::Location::pin: {
        const auto row = corvath::activeRowOf(s.pages, *p->pin);
        where = "at " + std::to_string(p->pin->x) + "," + (row ? std::to_string(*row) : "?");
        break;
      }
      case corvath::Placement::Location::virtual_: where = "virtual"; break;
      case corvath::Placement::Location::relative:
        where = "parent " + std::to_string(p->parent.image_id) + "/" +
                std::to_string(p->parent.placement_id) + " offset " + std::to_string(p->parent_x) +
                "," + std::to_string(p->parent_y);
        break;
    }
    auto img = st.images.find(k.image_id);
    corvath::Placement::Size gs{p->columns, p->rows};
    if (img != st.images.end()) gs = p->gridSize(img->second, grid);
    // The stored columns and rows (0 when the grid size is computed from the image), then the
    // grid size the placement covers.
    std::printf("placement %u/%s %s columns=%u rows=%u grid=%ux%u z=%d\n", k.image_id,
                k.internal ? "internal" : std::to_string(k.placement_id).c_str(), where.c_str(),
                p->columns, p->rows, gs.width, gs.height, p->z);
  }
}

}  // namespace vtreplay
