#pragma once
// Splitting helper answers and user text at one separator character.

#include <string>
#include <vector>

namespace kavro {

// Every piece, empty ones included: "a,,b" gives "a", "", "b"; "" gives one empty piece.
inline std::vector<std::string> splitKeepingEmpty(const std::string& text, char separator) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == separator)
      pieces.emplace_back();
    else
      pieces.back().push_back(c);
  }
  return pieces;
}

inline std::vector<std::string> splitDroppingEmpty(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  for (std::string& piece : splitKeepingEmpty(text, separator))
    if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace kavro
