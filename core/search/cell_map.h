#pragma once
// Output text with a way back to the screen: one cell coordinate per written byte, and the page
// node each stretch of coordinates belongs to. Text reads and the search turn byte offsets into
// pins with it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/terminal/page/page_list.h"
#include "core/support/writer.h"

namespace corvath::search {

// Without member initialisers, so that lists of them are copied as bytes (a cell map holds one
// per output byte); `CellCoordinate{}` is column 0, row 0.
struct CellCoordinate {
  uint16_t column;
  uint32_t row;  // a row of the page of the node in force for this entry
  bool operator==(const CellCoordinate&) const = default;
};

struct CellMap {
  struct NodeStart {
    uint64_t first_index = 0;
    PageList::Node* node = nullptr;
  };
  std::vector<CellCoordinate> coordinates;
  std::vector<NodeStart> node_starts;

  // The pin of output byte `i`; none past the end or before any node was recorded.
  std::optional<Pin> pin(uint64_t i) const;
};

// Code-point replacements for formatted text; a later entry overrides an earlier one.
struct CodepointMap {
  struct Entry {
    uint32_t first = 0;
    uint32_t last = 0;
    std::variant<uint32_t, std::string> replacement;
  };
  std::vector<Entry> entries;

  const Entry* find(uint32_t cp) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (cp >= it->first && cp <= it->last) return &*it;
    return nullptr;
  }
};

// Discards bytes and counts them.
class CountingWriter final : public Writer {
 public:
  bool write(std::string_view bytes) override {
    count += bytes.size();
    return true;
  }
  uint64_t count = 0;
};

enum class Format : uint8_t { plain = 0, vt = 1, html = 2 };

}  // namespace corvath::search
