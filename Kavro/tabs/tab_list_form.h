#pragma once
// The saved form of TerminalTabList inside the workspace file: its JSON objects, the writer (which
// checks nothing; the workspace writer checks the whole workspace first) and the reader, which
// yields either a list that keeps every invariant of the model or an error. Nothing read is
// repaired: an out-of-range ratio or a duplicate id fails the read.

#include <optional>
#include <string>
#include <vector>

#include "Kavro/support/json.h"
#include "Kavro/tabs/tab_list.h"

namespace kavro {

struct DecodeError {
  enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
  Kind kind = Kind::dataCorrupted;
  std::vector<std::string> codingPath;  // keys and array indices from the decoded value's root
  std::string description;
};

template <typename T>
struct Decoded {
  std::optional<T> value;
  DecodeError error;  // meaningful when value is none
};

json::Value encodeTabList(const TerminalTabList& list);

// `path` is where the list lies in the enclosing document (for the error's coding path).
Decoded<TerminalTabList> decodeTabList(const json::Value& value,
                                       const std::vector<std::string>& path = {});

// One split tree in its saved form (as the "layout" of a tab), with the same checks of depth and
// ratios as the whole list.
Decoded<tabs::Layout> decodeLayout(const json::Value& value, const std::vector<std::string>& path = {});

// The descriptions of the reader's own errors.
inline constexpr const char* kTreeTooDeepText = "Terminal split tree is too deep";
inline constexpr const char* kInvalidRatioText = "Invalid split ratio";
inline constexpr const char* kInvalidLayoutText = "Invalid terminal workspace layout";

}  // namespace kavro
