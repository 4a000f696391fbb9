#include "platform/update/version.h"

#include <vector>

namespace platform::update {
namespace {

// A part longer than this is not a number anyone releases under, and would overflow.
constexpr size_t kMaxPartDigits = 9;
// Beyond this many parts the text is not a version either.
constexpr size_t kMaxParts = 8;

std::optional<std::vector<unsigned long>> parts(std::string_view text) {
  std::vector<unsigned long> out;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > kMaxPartDigits) return std::nullopt;
    unsigned long value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    out.push_back(value);
    if (out.size() > kMaxParts) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  auto pa = parts(a);
  auto pb = parts(b);
  if (!pa || !pb) return std::nullopt;
  size_t n = std::max(pa->size(), pb->size());
  for (size_t i = 0; i < n; ++i) {
    unsigned long x = i < pa->size() ? (*pa)[i] : 0;
    unsigned long y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool isVersion(std::string_view text) { return parts(text).has_value(); }

}  // namespace platform::update
