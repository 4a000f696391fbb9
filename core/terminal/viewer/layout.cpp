// Layout strings: node = width "x" height "," x "," y tail; tail = "," pane-id | "{" nodes "}" |
// "[" nodes "]".

#include "core/terminal/viewer/layout.h"

#include <new>

namespace corvath::viewer {

std::string_view errorName(LayoutError e) {
  switch (e) {
    case LayoutError::none:
      return "none";
    case LayoutError::SyntaxError:
      return "SyntaxError";
    case LayoutError::ChecksumMismatch:
      return "ChecksumMismatch";
    case LayoutError::OutOfMemory:
      return "OutOfMemory";
  }
  return "unknown";
}

std::optional<uint64_t> parseNumber(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // This runs after the sign is taken off, so "+_1" fails too. Between digits any number of "_"
  // passes: "1__2" is 12.
  if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests whether v * 10 + d would overflow without computing it. For v = 1844674407370955161
    // the digit 5 gives exactly the largest value and passes, while with 6 the bound drops to
    // 1844674407370955160 and the number is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (negative && v != 0) return std::nullopt;
  return v;
}

// Rotates the sum right by one bit before adding each byte, modulo 65536. For "ab" the sum is
// 0x0061 after "a", rotates to 0x8030 and ends as 0x8092. The cast to `uint8_t` keeps bytes above
// 0x7f from being added as negative numbers.
uint16_t layoutChecksum(std::string_view body) {
  uint16_t sum = 0;
  for (char c : body) {
    sum = static_cast<uint16_t>((sum >> 1) | ((sum & 1) << 15));
    sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  }
  return sum;
}

LayoutError Layout::parseWithChecksum(std::string_view text, Layout& out) {
  if (text.size() < 5 || text[4] != ',') return LayoutError::SyntaxError;
  const std::string_view body = text.substr(5);
  static constexpr char kHex[] = "0123456789abcdef";
  const uint16_t sum = layoutChecksum(body);
  const char digits[4] = {kHex[(sum >> 12) & 15], kHex[(sum >> 8) & 15], kHex[(sum >> 4) & 15],
                          kHex[sum & 15]};
  // Compared as text, so only lower-case digits match: "B25E" fails where "b25e" passes.
  if (text.substr(0, 4) != std::string_view(digits, 4)) return LayoutError::ChecksumMismatch;
  size_t pos = 0;
  // Parsing goes into a local node, so `out` keeps its old value on every error, including text
  // left over after the node.
  Layout node;
  if (const LayoutError e = parse(body, pos, node); e != LayoutError::none) return e;
  if (pos != body.size()) return LayoutError::SyntaxError;
  out = std::move(node);
  return LayoutError::none;
}

namespace {

// The field from `pos` up to the first of `delims`, or none when no delimiter follows.
std::optional<std::string_view> field(std::string_view text, size_t& pos, std::string_view delims) {
  const size_t end = text.find_first_of(delims, pos);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view f = text.substr(pos, end - pos);
  pos = end;
  return f;
}

}  // namespace

LayoutError Layout::parse(std::string_view text, size_t& pos, Layout& out, size_t depth) {
  if (depth > kMaxDepth || pos >= text.size()) return LayoutError::SyntaxError;
  const auto width = field(text, pos, "x");
  if (!width) return LayoutError::SyntaxError;
  ++pos;
  const auto height = field(text, pos, ",");
  if (!height) return LayoutError::SyntaxError;
  ++pos;
  const auto w = parseNumber(*width), h = parseNumber(*height);
  if (!w || !h || *w == 0 || *h == 0) return LayoutError::SyntaxError;
  const auto xs = field(text, pos, ",");
  if (!xs) return LayoutError::SyntaxError;
  ++pos;
  if (pos >= text.size()) return LayoutError::SyntaxError;
  // `pos` stays on the delimiter here, because that byte decides below whether the node is a pane
  // or a list.
  const auto ys = field(text, pos, ",[{");
  if (!ys) return LayoutError::SyntaxError;
  const auto x = parseNumber(*xs), y = parseNumber(*ys);
  if (!x || !y) return LayoutError::SyntaxError;
  out.width = *w;
  out.height = *h;
  out.x = *x;
  out.y = *y;

  const char opener = text[pos];
  if (opener == ',') {
    ++pos;
    size_t end = text.find_first_of(",]}", pos);
    // A pane that is the whole text has nothing after its id, so the end of the text closes the id
    // as well.
    if (end == std::string_view::npos) end = text.size();
    const auto id = parseNumber(text.substr(pos, end - pos));
    if (!id) return LayoutError::SyntaxError;
    pos = end;
    out.kind = Kind::pane;
    out.pane_id = *id;
    return LayoutError::none;
  }
  const char closer = opener == '{' ? '}' : ']';
  std::vector<Layout> children;
  try {
    for (;;) {
      // In "{40x24,0,0,1,39x24,41,0,2}" the first child stops on the comma after id 1, which
      // continues the loop, and the second stops on "}", which ends it. An empty list or a
      // trailing comma fails because a child must follow each step.
      ++pos;  // the opener or a ","
      Layout child;
      if (const LayoutError e = parse(text, pos, child, depth + 1); e != LayoutError::none) return e;
      children.push_back(std::move(child));
      if (pos >= text.size()) return LayoutError::SyntaxError;
      if (text[pos] == ',') continue;
      if (text[pos] != closer) return LayoutError::SyntaxError;
      ++pos;
      break;
    }
    children.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return LayoutError::OutOfMemory;
  }
  out.kind = opener == '{' ? Kind::horizontal : Kind::vertical;
  out.children = std::move(children);
  return LayoutError::none;
}

}  // namespace corvath::viewer
