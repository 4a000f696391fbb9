#include "core/search/page_formatter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/search/grapheme_index.h"
#include "core/search/plain_cells.h"
#include "core/support/utf8.h"

namespace corvath::search {

void appendUtf8(std::string& out, uint32_t cp) {
  // Cells can hold values no UTF-8 text may carry (surrogates, beyond U+10FFFF): written as U+FFFD.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  utf8::append(out, cp);
}

void appendHtmlEscaped(std::string& out, uint32_t cp) {
  switch (cp) {
    case '"': out += "&quot;"; return;
    case '&': out += "&amp;"; return;
    case '\'': out += "&#39;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    default: break;
  }
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  out += "&#";
  out += std::to_string(cp);
  out.push_back(';');
}

namespace {

constexpr size_t kStagingSize = 512;
constexpr size_t kStagingFlushAt = 496;

bool isSpacer(const Cell& c) {
  return c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head;
}
bool isBackground(const Cell& c) {
  return c.tag() == Cell::Tag::bg_color_palette || c.tag() == Cell::Tag::bg_color_rgb;
}
bool isEmpty(const Cell& c) { return !isBackground(c) && c.codepoint() == 0; }
// A cell that plain text writes as its one ASCII byte: a code point from "!" (or the space, unless
// spaces are trimmed) to DEL, without grapheme, in a cell that is not a spacer.
bool isAsciiText(const Cell& c, uint32_t lowest) {
  constexpr uint64_t kSpacerBit = uint64_t{1} << 43;  // spacer_tail and spacer_head
  const uint32_t cp = c.codepoint();
  return (c.raw & 3) == 0 && (c.raw & kSpacerBit) == 0 && cp >= lowest && cp < 0x80;
}

Style backgroundStyle(const Cell& c) {
  Style s;
  const uint32_t v = c.codepoint();
  if (c.tag() == Cell::Tag::bg_color_palette)
    s.bg = Style::Color::palette(static_cast<uint8_t>(v));
  else
    s.bg = Style::Color::rgb(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v >> 16));
  return s;
}
// Background cells of one kind and colour compare equal on their low bits.
uint64_t backgroundKey(const Cell& c) { return c.raw & ((uint64_t{1} << 26) - 1); }

void prefetchRow(const Page& page, uint16_t y) {
  const auto* p = reinterpret_cast<const char*>(page.cells(page.row(y)));
  const size_t bytes = size_t{page.cols} * sizeof(Cell);
  for (size_t i = 0; i < bytes; i += 64) __builtin_prefetch(p + i);
}

class Run {
 public:
  // `rows`: how many rows of the page the pass reads.
  Run(const PageFormatter::Options& o, Writer& sink, uint32_t rows)
      : o_(o), sink_(sink), map_(o.cell_map), graphemes_(*o.page, 4 * rows >= o.page->rows) {}

  bool failed() const { return failed_; }
  bool mapping() const { return map_ != nullptr; }

  // Bytes that belong to one coordinate.
  void put(std::string_view bytes, CellCoordinate at) {
    if (bytes.size() <= sizeof buf_ - len_) {
      const size_t before = len_;
      std::memcpy(buf_ + len_, bytes.data(), bytes.size());
      len_ += bytes.size();
      if (map_) stageCoordinates(before, at);
      maybeFlush();
      return;
    }
    // Longer than the room left (a long link target): written with what is staged, in one go.
    if (map_) {
      map_->insert(map_->end(), coords_, coords_ + len_);
      map_->insert(map_->end(), bytes.size(), at);
    }
    if (!failed_) {
      std::string joined(buf_, len_);
      joined.append(bytes);
      if (!sink_.write(joined)) failed_ = true;
    }
    len_ = 0;
  }
  // One ASCII byte of one cell: the common case, kept short.
  [[gnu::always_inline]] void putByte(char b, CellCoordinate at) {
    coords_[len_] = at;
    buf_[len_++] = b;
    if (len_ > kStagingFlushAt) flush();
  }
  // The bytes of the cells of row `y` from `x` on (up to `last`) for which `ascii` holds, each
  // its code point as one byte, read and written in one pass; the end of the run.
  template <typename Ascii>
  uint32_t putAsciiRun(const Cell* cells, uint32_t x, uint32_t last, uint32_t y, Ascii ascii) {
    for (;;) {
      // Flushed where byte by byte would have flushed.
      const auto room = static_cast<uint32_t>(kStagingFlushAt + 1 - len_);
      const uint32_t stop = std::min<uint32_t>(last + 1, x + room);
      char* out = buf_ + len_;
      uint32_t k = x;
      while (k < stop && ascii(cells[k])) *out++ = static_cast<char>(cells[k++].codepoint());
      if (map_)
        for (uint32_t i = x; i < k; ++i) coords_[len_ + i - x] = {static_cast<uint16_t>(i), y};
      len_ += k - x;
      if (len_ > kStagingFlushAt) flush();
      if (k < stop || k > last) return k;
      x = k;
    }
  }
  // A code point and its grapheme as UTF-8 straight into the staging buffer, when it surely fits
  // (plain and VT text without replacements); false when the caller must take the general path.
  bool putUtf8Cell(const Cell& c, CellCoordinate at) {
    std::span<const uint32_t> extra;
    if (c.tag() == Cell::Tag::codepoint_grapheme)
      if (auto e = graphemes_.lookup(c)) extra = *e;
    if (4 * (1 + extra.size()) > sizeof buf_ - len_) return false;
    const size_t before = len_;
    encodeUtf8(c.codepoint());
    for (const uint32_t cp : extra) encodeUtf8(cp);
    if (map_) stageCoordinates(before, at);
    maybeFlush();
    return true;
  }
  // The plain text of the cells of row `y` from `x` to `last`, without replacements: ASCII and
  // other code points in UTF-8, graphemes with their extra code points, blank cells owed in `pb`
  // until text follows (`blanks(x, y)` writes them, reading `pb`). The bytes, coordinates and
  // flushes of the cell-by-cell rules, in one loop that keeps its output position in a register
  // for the common cell: one code point, not blank, nothing owed.
  // Starts on a cache line, so that its loops keep their placement (and speed) when code linked
  // before it changes size: a shift of a few bytes measured as several percent here.
  template <bool kMap, typename Blanks>
  [[gnu::aligned(64)]]
  void plainRow(const Cell* cells, uint32_t x, uint32_t last, uint32_t y, uint32_t lowest,
                bool trim, uint64_t& pb, Blanks&& blanks) {
    constexpr uint64_t kSpacerBit = uint64_t{1} << 43;  // spacer_tail and spacer_head
    constexpr uint64_t kNotOneCodepoint = 3 | kSpacerBit;
    // The loop's own copy: the caller's may alias the bytes written.
    uint64_t owed = pb;
    char* out = buf_ + len_;
    for (; x <= last; ++x) {
      const uint64_t raw = cells[x].raw;
      const auto cp = static_cast<uint32_t>(raw >> 2) & 0x1FFFFF;
      const bool one_codepoint = (raw & kNotOneCodepoint) == 0 && cp >= lowest;
      // Blanks owed within this row, before a text cell: spaces standing for the cells just
      // before it, flushed where one at a time would flush.
      if (owed != 0 && owed <= x && cp != 0 && (raw & kSpacerBit) == 0 &&
          (one_codepoint || (raw & 3) == 1)) {
        const uint32_t from = x - static_cast<uint32_t>(owed);
        for (uint32_t i = from; i < x;) {
          const auto room = static_cast<uint32_t>(buf_ + kStagingFlushAt + 1 - out);
          const uint32_t n = std::min(x - i, room);
          // Mostly one or two: eight spaces stored at once (the buffer has room past the
          // flush mark) instead of a call.
          if (n <= 8)
            std::memcpy(out, "        ", 8);
          else
            std::memset(out, ' ', n);
          if constexpr (kMap)
            for (uint32_t k = 0; k < n; ++k)
              coords_[out - buf_ + k] = {static_cast<uint16_t>(i + k), y};
          out += n;
          i += n;
          if (out > buf_ + kStagingFlushAt) {
            len_ = static_cast<size_t>(out - buf_);
            flush();
            if (failed_) {
              pb = 0;
              return;
            }
            out = buf_;
          }
        }
        owed = 0;
      }
      // Whole vector steps of text cells, spacers and short graphemes; what they leave is
      // written below. Spaces are text to the steps even when trimmed (`lowest` is then past
      // the space): those the steps end with are then owed instead, as one at a time would owe
      // them, so that a space between words does not stop the steps.
      if (owed == 0 && (one_codepoint || ((raw & 3) == 1 && cp != 0))) {
        const PlainCells step =
            writePlainCells(cells, x, last + 1, ' ', out,
                            static_cast<size_t>(buf_ + kStagingFlushAt - out),
                            kMap ? coords_ + (out - buf_) : nullptr, y, &graphemes_);
        if (step.x != x) {
          out += step.bytes;
          if (trim) {
            for (uint32_t i = step.x; i > x; --i) {
              const uint64_t r = cells[i - 1].raw;
              if ((r & kSpacerBit) != 0) continue;
              if ((r & (3 | (uint64_t{0x1FFFFF} << 2))) != (uint64_t{' '} << 2)) break;
              ++owed;
              --out;
            }
          }
          x = step.x - 1;
          if (!flushPast(out)) break;
          continue;
        }
      }
      if (one_codepoint && owed == 0) {
        if (cp < 0x80) {
          // A run of ASCII cells, up to the cell after which the buffer is flushed.
          const uint32_t first = x;
          const auto room = static_cast<uint32_t>(buf_ + kStagingFlushAt + 1 - out);
          const uint32_t stop = std::min<uint32_t>(last + 1, x + room);
          *out++ = static_cast<char>(cp);
          ++x;
          // Four cells at a time while all four are ASCII text (tested together, without a
          // branch per cell).
          const auto text = [lowest](uint64_t r) -> unsigned {
            constexpr uint64_t kNotAscii = kNotOneCodepoint | (uint64_t{0x1FFF80} << 2);
            return (r & kNotAscii) == 0 && ((r >> 2) & 0x7F) >= lowest;
          };
          for (; x + 4 <= stop; x += 4) {
            const uint64_t r0 = cells[x].raw, r1 = cells[x + 1].raw;
            const uint64_t r2 = cells[x + 2].raw, r3 = cells[x + 3].raw;
            if (!(text(r0) & text(r1) & text(r2) & text(r3))) break;
            const uint32_t w = static_cast<uint32_t>((r0 >> 2) & 0x7F) |
                               static_cast<uint32_t>((r1 >> 2) & 0x7F) << 8 |
                               static_cast<uint32_t>((r2 >> 2) & 0x7F) << 16 |
                               static_cast<uint32_t>((r3 >> 2) & 0x7F) << 24;
            std::memcpy(out, &w, 4);
            out += 4;
          }
          for (; x < stop; ++x) {
            const uint64_t r = cells[x].raw;
            const auto c = static_cast<uint32_t>(r >> 2) & 0x1FFFFF;
            if ((r & kNotOneCodepoint) != 0 || c < lowest || c >= 0x80) break;
            *out++ = static_cast<char>(c);
          }
          if constexpr (kMap) {
            CellCoordinate* to = coords_ + (out - buf_) - (x - first);
            for (uint32_t i = first; i < x; ++i) *to++ = {static_cast<uint16_t>(i), y};
          }
          --x;
        } else {
          char* const at = out;
          out += utf8::storeWord(out, cp);
          if constexpr (kMap) {
            const CellCoordinate here{static_cast<uint16_t>(x), y};
            for (CellCoordinate* to = coords_ + (at - buf_); to < coords_ + (out - buf_); ++to)
              *to = here;
          }
        }
        if (!flushPast(out)) break;
        continue;
      }
      if ((raw & kSpacerBit) != 0) continue;
      // Empty, background and (trimmed) space cells, and the ones that follow them (a row's
      // trailing blanks) in a loop of their own.
      const auto blank = [trim](uint64_t r) {
        const auto c = static_cast<uint32_t>(r >> 2) & 0x1FFFFF;
        return (r & kSpacerBit) == 0 &&
               ((r & 2) != 0 || c == 0 || (trim && (r & 3) == 0 && c == ' '));
      };
      if (blank(raw)) {
        ++owed;
        // Cleared cells (every bit zero: the rest of a row after its text) eight at a time.
        while (x + 8 <= last) {
          uint64_t any = 0;
          for (uint32_t i = 1; i <= 8; ++i) any |= cells[x + i].raw;
          if (any != 0) break;
          owed += 8;
          x += 8;
        }
        while (x < last && blank(cells[x + 1].raw)) {
          ++owed;
          ++x;
        }
        continue;
      }
      len_ = static_cast<size_t>(out - buf_);
      if (owed != 0) {
        pb = owed;
        blanks(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
        owed = 0;
      }
      const CellCoordinate here{static_cast<uint16_t>(x), y};
      if ((raw & 3) == 0) {
        // One code point: at most four bytes, and a staging buffer flushed past 496 bytes has
        // room for them.
        const size_t before = len_;
        len_ = static_cast<size_t>(encodeUtf8To(buf_ + len_, cp) - buf_);
        if (map_) stageCoordinates(before, here);
        maybeFlush();
      } else if (!putGraphemeCell(cells[x], cp, here) && !putUtf8Cell(cells[x], here)) {
        scratch_.clear();
        appendCellText(scratch_, cells[x]);
        put(scratch_, here);
      }
      if (failed_) break;
      out = buf_ + len_;
    }
    if (!failed_) len_ = static_cast<size_t>(out - buf_);
    pb = owed;
  }
  // A grapheme cell's code points in UTF-8 straight into the staging buffer, when they surely
  // fit; false when the caller must take another path.
  bool putGraphemeCell(const Cell& c, uint32_t cp, CellCoordinate at) {
    const std::optional<std::span<const uint32_t>> extra = graphemes_.lookup(c);
    if (!extra || 4 * (1 + extra->size()) > sizeof buf_ - len_) return false;
    const size_t before = len_;
    char* out = buf_ + len_;
    out += utf8::storeWord(out, cp);
    for (const uint32_t e : *extra) out += utf8::storeWord(out, e);
    len_ = static_cast<size_t>(out - buf_);
    if (map_) stageCoordinates(before, at);
    maybeFlush();
    return true;
  }
  // Closing bytes: they belong to the last coordinate written.
  void putClosing(std::string_view bytes) { put(bytes, lastCoordinate()); }
  CellCoordinate lastCoordinate() const {
    if (!map_) return {};
    if (len_ > 0) return coords_[len_ - 1];
    return map_->empty() ? CellCoordinate{} : map_->back();
  }
  // The length the coordinate list has with what is staged.
  size_t mapSize() const { return map_ ? map_->size() + len_ : 0; }
  // Flushes the bytes up to `out` once they pass the mark, and writes on from the buffer's
  // start; false when the sink failed.
  [[gnu::always_inline]] bool flushPast(char*& out) {
    if (out <= buf_ + kStagingFlushAt) return true;
    len_ = static_cast<size_t>(out - buf_);
    flush();
    out = buf_;
    return !failed_;
  }
  void maybeFlush() {
    if (len_ > kStagingFlushAt) flush();
  }
  void flush() {
    if (len_ == 0) return;
    if (map_) map_->insert(map_->end(), coords_, coords_ + len_);
    if (!failed_ && !sink_.write(std::string_view(buf_, len_))) failed_ = true;
    len_ = 0;
  }
  std::string& scratch() { return scratch_; }

  // Text of a cell through the code-point map, escaped for HTML when asked.
  void appendCellText(std::string& out, const Cell& c) {
    appendCodepoint(out, c.codepoint());
    if (c.tag() == Cell::Tag::codepoint_grapheme) {
      if (auto extra = graphemes_.lookup(c))
        for (uint32_t cp : *extra) appendCodepoint(out, cp);
    }
  }

 private:
  void appendOne(std::string& out, uint32_t cp) const {
    if (o_.format == Format::html)
      appendHtmlEscaped(out, ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) ? 0xFFFD : cp);
    else
      appendUtf8(out, cp);
  }
  void appendCodepoint(std::string& out, uint32_t cp) const {
    if (o_.codepoint_map && !o_.codepoint_map->entries.empty()) {
      if (const CodepointMap::Entry* e = o_.codepoint_map->find(cp)) {
        if (const uint32_t* r = std::get_if<uint32_t>(&e->replacement)) {
          appendOne(out, *r);
        } else {
          const std::string& s = std::get<std::string>(e->replacement);
          // Decoded so that each code point is escaped in HTML; invalid bytes become U+FFFD.
          std::string_view rest(s);
          while (!rest.empty()) appendOne(out, decodeOne(rest));
        }
        return;
      }
    }
    appendOne(out, cp);
  }

 public:
  // Decodes one UTF-8 code point from the front of `s` and drops its bytes; a maximal invalid
  // subpart gives U+FFFD.
  static uint32_t decodeOne(std::string_view& s) {
    const auto b0 = static_cast<uint8_t>(s[0]);
    if (b0 < 0x80) {
      s.remove_prefix(1);
      return b0;
    }
    size_t need = 0;
    uint32_t cp = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      s.remove_prefix(1);
      return 0xFFFD;
    }
    size_t i = 1;
    for (; i <= need; ++i) {
      if (i >= s.size()) break;
      const auto b = static_cast<uint8_t>(s[i]);
      if (b < lo || b > hi) break;
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (b & 0x3F);
    }
    s.remove_prefix(i);
    return i == need + 1 ? cp : 0xFFFD;
  }

 private:
  const PageFormatter::Options& o_;
  Writer& sink_;
  std::vector<CellCoordinate>* map_;
  GraphemeIndex graphemes_;
  // The bytes staged from `from` on belong to `at`.
  void stageCoordinates(size_t from, CellCoordinate at) {
    for (size_t i = from; i < len_; ++i) coords_[i] = at;
  }

  void encodeUtf8(uint32_t cp) { len_ = static_cast<size_t>(encodeUtf8To(buf_ + len_, cp) - buf_); }
  // The UTF-8 of a code point at `o`; the end of what was written.
  static char* encodeUtf8To(char* o, uint32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
      o[0] = static_cast<char>(cp);
      return o + 1;
    }
    if (cp < 0x800) {
      o[0] = static_cast<char>(0xC0 | (cp >> 6));
      o[1] = static_cast<char>(0x80 | (cp & 0x3F));
      return o + 2;
    }
    if (cp < 0x10000) {
      o[0] = static_cast<char>(0xE0 | (cp >> 12));
      o[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      o[2] = static_cast<char>(0x80 | (cp & 0x3F));
      return o + 3;
    }
    o[0] = static_cast<char>(0xF0 | (cp >> 18));
    o[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return o + 4;
  }

  // Past the size: room for what the vector loop writes beyond the flush mark.
  char buf_[kStagingSize + kPlainCellsSlack];
  // With a cell map, the coordinate of each staged byte; they join the list when the bytes are
  // flushed, a run at a time.
  CellCoordinate coords_[kStagingSize + kPlainCellsSlack];
  size_t len_ = 0;
  std::string scratch_;
  bool failed_ = false;
};

std::optional<PageFormatter::Carry> formatPage(const PageFormatter::Options& o, Writer& sink) {
  const Page& page = *o.page;
  PageFormatter::Carry carry;
  if (o.start_row == 0 && o.start_column == 0 && o.carry_in) carry = *o.carry_in;
  uint64_t& pn = carry.pending_newlines;
  uint64_t& pb = carry.pending_blanks;
  if (o.start_column >= page.cols || o.start_row >= page.rows) return carry;
  const uint16_t last_row = static_cast<uint16_t>(page.rows - 1);
  const uint16_t last_col = static_cast<uint16_t>(page.cols - 1);
  const uint16_t end_row = o.end_row ? std::min(*o.end_row, last_row) : last_row;
  const uint16_t end_col = o.end_column ? std::min(*o.end_column, last_col) : last_col;
  if (end_row < o.start_row) return carry;
  if (o.start_row == end_row && o.start_column > end_col) return carry;

  Run run(o, sink, uint32_t{end_row} - o.start_row + 1);
  const Format fmt = o.format;
  const bool links = page.hyperlink_set.live > 0;
  const CellCoordinate origin{};

  if (fmt == Format::vt && (o.foreground || o.background)) {
    char buf[kStagingSize];
    int n = 0;
    if (o.foreground)
      n += std::snprintf(buf + n, sizeof buf - n, "\x1b]10;rgb:%02x/%02x/%02x\x1b\\",
                         unsigned{o.foreground->r}, unsigned{o.foreground->g},
                         unsigned{o.foreground->b});
    if (o.background)
      n += std::snprintf(buf + n, sizeof buf - n, "\x1b]11;rgb:%02x/%02x/%02x\x1b\\",
                         unsigned{o.background->r}, unsigned{o.background->g},
                         unsigned{o.background->b});
    run.put(std::string_view(buf, static_cast<size_t>(n)), origin);
  } else if (fmt == Format::html) {
    std::string w = "<div style=\"font-family: monospace; white-space: pre;";
    StringWriter sw(w);
    if (o.background) (void)writeHtmlBackground(*o.background, sw);
    if (o.foreground) (void)writeHtmlForeground(*o.foreground, sw);
    w += "\">";
    run.put(w, origin);
  }

  // Style and hyperlink state of the output.
  uint16_t cur_id = 0;
  bool cur_bg = false;
  Style cur_style;
  bool style_open = false;
  std::optional<uint16_t> open_link;
  const uint64_t page_cells = uint64_t{page.rows} * page.cols;
  auto coordBack = [&](uint16_t x, uint16_t y, uint64_t k) -> CellCoordinate {
    const uint64_t at = uint64_t{y} * page.cols + x;
    if (k > at) return origin;
    const uint64_t l = at - k;
    (void)page_cells;
    return {static_cast<uint16_t>(l % page.cols), static_cast<uint32_t>(l / page.cols)};
  };
  auto putBlanks = [&](uint16_t x, uint16_t y) {
    if (pb <= x) {
      // All in this row: the cells just before `x`.
      for (uint64_t i = 0; i < pb; ++i)
        run.putByte(' ', CellCoordinate{static_cast<uint16_t>(x - (pb - i)), y});
      return;
    }
    for (uint64_t i = 0; i < pb; ++i) run.putByte(' ', coordBack(x, y, pb - i));
  };
  auto closeStyle = [&] {
    if (style_open) run.putClosing(fmt == Format::vt ? "\x1b[0m" : "</div>");
    style_open = false;
    cur_id = 0;
    cur_bg = false;
    cur_style = Style{};
  };
  std::string& s = run.scratch();
  // Without replacements an ASCII cell is its own byte.
  const bool plain_ascii = !o.codepoint_map || o.codepoint_map->entries.empty();
  const uint32_t ascii_lowest = o.trim ? 0x21 : 0x20;

  for (uint16_t y = o.start_row; y <= end_row && !run.failed(); ++y) {
    const Row& row = page.row(y);
    const Cell* cells = page.cells(row);
    // The cells of the row after next are fetched while this one is written: the branches of
    // the cell loops keep the processor from running far enough ahead to fetch them itself.
    if (y + 2 <= end_row) prefetchRow(page, static_cast<uint16_t>(y + 2));
    uint16_t x0 = (y == o.start_row || o.rectangle) ? o.start_column : 0;
    const uint16_t x1 = (y == end_row || o.rectangle) ? end_col : last_col;
    if (x0 > x1) continue;
    if (x0 != 0) {
      if (cells[x0].wide() == Cell::Wide::spacer_head) continue;
      if (cells[x0].wide() == Cell::Wide::spacer_tail) --x0;
    }
    bool blank = true;
    for (uint16_t x = x0; x <= x1; ++x) {
      // A cell that holds only a background colour is kept by the styled formats, so its row
      // is not blank for them: HTML writes it as a styled space, as VT erases it.
      if (cells[x].hasText() || (fmt != Format::plain && isBackground(cells[x]))) {
        blank = false;
        break;
      }
    }
    if (blank) {
      ++pn;
      continue;
    }
    if (pn != 0) {
      if (fmt != Format::plain) closeStyle();
      const std::string_view br = fmt == Format::vt ? "\r\n" : "\n";
      const CellCoordinate at = run.mapSize() > o.map_base ? run.lastCoordinate() : origin;
      for (uint64_t k = 0; k < pn; ++k) {
        run.put(br, k == 0 ? at : CellCoordinate{0, static_cast<uint32_t>(at.row + k)});
      }
    }
    if (!(row.wrapContinuation() && o.unwrap)) pb = 0;
    pn = (row.wrap() && o.unwrap) ? 0 : 1;

    for (uint16_t x = x0; x <= x1 && !run.failed(); ++x) {
      const Cell& c = cells[x];
      if (isSpacer(c)) continue;
      const CellCoordinate here{x, y};
      if (fmt == Format::plain) {
        if (plain_ascii) {
          if (run.mapping())
            run.plainRow<true>(cells, x, x1, y, ascii_lowest, o.trim, pb, putBlanks);
          else
            run.plainRow<false>(cells, x, x1, y, ascii_lowest, o.trim, pb, putBlanks);
          break;
        }
        if (isAsciiText(c, ascii_lowest)) {
          if (pb != 0) putBlanks(x, y);
          pb = 0;
          const auto ascii = [ascii_lowest](const Cell& k) { return isAsciiText(k, ascii_lowest); };
          x = static_cast<uint16_t>(run.putAsciiRun(cells, x, x1, y, ascii) - 1);
          continue;
        }
        const bool is_blank = isEmpty(c) || isBackground(c) ||
                              (o.trim && c.tag() == Cell::Tag::codepoint && c.codepoint() == ' ');
        if (is_blank) {
          ++pb;
          continue;
        }
        if (pb != 0) putBlanks(x, y);
        pb = 0;
        if (plain_ascii && c.tag() == Cell::Tag::codepoint && c.codepoint() < 0x80) {
          run.putByte(static_cast<char>(c.codepoint()), here);
          continue;
        }
        if (plain_ascii && run.putUtf8Cell(c, here)) continue;
        s.clear();
        run.appendCellText(s, c);
        run.put(s, here);
        continue;
      }
      // Text in the style and link in force, with nothing owed: one byte per cell.
      if (plain_ascii && pb == 0 && !cur_bg && (!links || !open_link)) {
        const uint64_t style_bits = uint64_t{cur_id} << 26;
        const bool html = fmt == Format::html;
        const auto ascii = [style_bits, html](const Cell& k) {
          const uint32_t cp = k.codepoint();
          return isAsciiText(k, 0x20) && (k.raw & Cell::style_mask) == style_bits &&
                 (k.raw & Cell::hyperlink_bit) == 0 &&
                 (!html || (cp != '"' && cp != '&' && cp != '\'' && cp != '<' && cp != '>'));
        };
        if (ascii(c)) {
          x = static_cast<uint16_t>(run.putAsciiRun(cells, x, x1, y, ascii) - 1);
          continue;
        }
      }
      const bool bg = isBackground(c);
      if (!bg && c.codepoint() == 0 && c.styleId() == 0 && c.wide() == Cell::Wide::narrow) {
        ++pb;
        continue;
      }
      // Owed blanks.
      if (fmt == Format::vt) {
        if (pb > uint64_t{x} - x0) {
          if (style_open) run.putClosing("\x1b[0m");
          if (open_link) run.putClosing("\x1b]8;;\x1b\\");
          putBlanks(x, y);
          style_open = false;
          cur_id = 0;
          cur_bg = false;
          cur_style = Style{};
          open_link.reset();
        } else if (pb != 0) {
          run.put("\x1b[" + std::to_string(pb) + "C", coordBack(x, y, pb));
        }
      } else if (pb != 0) {
        putBlanks(x, y);
      }
      pb = 0;
      // Style.
      // The style is looked up only when it may have changed.
      auto lookup = [&] {
        return bg ? backgroundStyle(c)
                  : (c.styleId() == 0 ? Style{} : page.styles.get(page.memory, c.styleId()));
      };
      Style style = cur_style;
      bool changed = c.styleId() != cur_id;
      if (changed || bg || cur_bg) {
        style = lookup();
        changed = changed || !(style == cur_style);
      }
      if (changed) {
        const bool to_default = !bg && c.styleId() == 0;
        if (fmt == Format::vt) {
          if (!to_default) {
            s.clear();
            StringWriter w(s);
            (void)writeVtStyle(style, o.palette, w);
            run.put(s, here);
            style_open = true;
          } else if (style_open) {
            run.putClosing("\x1b[0m");
            style_open = false;
          }
        } else {
          if (style_open) run.putClosing("</div>");
          style_open = false;
          if (!to_default) {
            s.clear();
            StringWriter w(s);
            (void)writeHtmlStyle(o.palette, w, style);
            run.put(s, here);
            style_open = true;
          }
        }
        cur_id = c.styleId();
        cur_bg = bg;
        cur_style = style;
      }
      // Hyperlink.
      if (links) {
        const std::optional<uint16_t> id = c.hyperlink() ? page.lookupHyperlink(c) : std::nullopt;
        if (!id && open_link) {
          run.putClosing(fmt == Format::vt ? "\x1b]8;;\x1b\\" : "</a>");
          open_link.reset();
        } else if (id && id != open_link) {
          const HyperlinkEntry& e = page.hyperlink_set.get(page.memory, *id);
          const std::string_view uri(reinterpret_cast<const char*>(page.memory + e.uri_offset),
                                     e.uri_len);
          s.clear();
          if (fmt == Format::vt) {
            s += "\x1b]8;";
            if (!e.implicit) {
              s += "id=";
              s.append(reinterpret_cast<const char*>(page.memory + e.id_offset),
                       e.id_len_or_number);
            }
            s += ";";
            s += uri;
            s += "\x1b\\";
          } else {
            if (open_link) run.putClosing("</a>");
            s += "<a href=\"";
            std::string_view rest = uri;
            while (!rest.empty()) appendHtmlEscaped(s, Run::decodeOne(rest));
            s += "\">";
          }
          run.put(s, here);
          open_link = id;
        }
      }
      // Content.
      if (bg) {
        uint16_t end = x;
        while (end < x1 && isBackground(cells[end + 1]) &&
               backgroundKey(cells[end + 1]) == backgroundKey(c))
          ++end;
        if (fmt == Format::vt) {
          const std::string n = std::to_string(end - x + 1);
          run.put("\x1b[" + n + "X\x1b[" + n + "C", here);
          x = end;
        } else {
          run.put(" ", here);
        }
      } else if (c.codepoint() != 0) {
        const uint32_t cp = c.codepoint();
        if (plain_ascii && c.tag() == Cell::Tag::codepoint && cp < 0x80 &&
            (fmt == Format::vt || (cp != '"' && cp != '&' && cp != '\'' && cp != '<' && cp != '>'))) {
          run.putByte(static_cast<char>(cp), here);
          continue;
        }
        if (fmt == Format::vt && plain_ascii && run.putUtf8Cell(c, here)) continue;
        s.clear();
        run.appendCellText(s, c);
        run.put(s, here);
      } else if (c.styleId() != 0) {
        run.put(" ", here);
      }
    }
  }

  if (fmt == Format::vt) {
    if (style_open) run.putClosing("\x1b[0m");
    if (open_link) run.putClosing("\x1b]8;;\x1b\\");
  } else if (fmt == Format::html) {
    if (style_open) run.putClosing("</div>");
    if (open_link) run.putClosing("</a>");
    run.putClosing("</div>");
    if (pn != 0) --pn;
  }
  run.flush();
  if (run.failed()) return std::nullopt;
  return carry;
}

}  // namespace

std::optional<PageFormatter::Carry> PageFormatter::format(const Options& options, Writer& sink) {
  try {
    return formatPage(options, sink);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace corvath::search
