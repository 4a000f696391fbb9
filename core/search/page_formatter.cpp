#include "core/search/page_formatter.h"

#include <cstdio>
#include <new>
#include <string>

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

class Run {
 public:
  Run(const PageFormatter::Options& o, Writer& sink) : o_(o), sink_(sink), map_(o.cell_map) {
    buf_.reserve(kStagingSize);
  }

  bool failed() const { return failed_; }

  // Bytes that belong to one coordinate.
  void put(std::string_view bytes, CellCoordinate at) {
    buf_.append(bytes);
    if (map_) map_->insert(map_->end(), bytes.size(), at);
    maybeFlush();
  }
  // One ASCII byte of one cell: the common case, kept short.
  void putByte(char b, CellCoordinate at) {
    buf_.push_back(b);
    if (map_) map_->push_back(at);
    if (buf_.size() > kStagingFlushAt) flush();
  }
  // Closing bytes: they belong to the last coordinate written.
  void putClosing(std::string_view bytes) { put(bytes, lastCoordinate()); }
  CellCoordinate lastCoordinate() const {
    return map_ && !map_->empty() ? map_->back() : CellCoordinate{};
  }
  void maybeFlush() {
    if (buf_.size() > kStagingFlushAt) flush();
  }
  void flush() {
    if (buf_.empty() || failed_) return;
    if (!sink_.write(buf_)) failed_ = true;
    buf_.clear();
  }
  std::string& scratch() { return scratch_; }

  // Text of a cell through the code-point map, escaped for HTML when asked.
  void appendCellText(std::string& out, const Page& page, const Cell& c) const {
    appendCodepoint(out, c.codepoint());
    if (c.tag() == Cell::Tag::codepoint_grapheme) {
      if (auto extra = page.lookupGrapheme(c))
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
  std::string buf_;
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

  Run run(o, sink);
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
    for (uint64_t i = 0; i < pb; ++i) run.put(" ", coordBack(x, y, pb - i));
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

  for (uint16_t y = o.start_row; y <= end_row && !run.failed(); ++y) {
    const Row& row = page.row(y);
    const Cell* cells = page.cells(row);
    uint16_t x0 = (y == o.start_row || o.rectangle) ? o.start_column : 0;
    const uint16_t x1 = (y == end_row || o.rectangle) ? end_col : last_col;
    if (x0 > x1) continue;
    if (x0 != 0) {
      if (cells[x0].wide() == Cell::Wide::spacer_head) continue;
      if (cells[x0].wide() == Cell::Wide::spacer_tail) --x0;
    }
    bool blank = true;
    for (uint16_t x = x0; x <= x1; ++x) {
      if (cells[x].hasText() || (fmt == Format::vt && isBackground(cells[x]))) {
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
      CellCoordinate at = o.cell_map && o.cell_map->size() > o.map_base ? o.cell_map->back() : origin;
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
        const bool is_blank = isEmpty(c) || isBackground(c) ||
                              (o.trim && c.tag() == Cell::Tag::codepoint && c.codepoint() == ' ');
        if (is_blank) {
          ++pb;
          continue;
        }
        putBlanks(x, y);
        pb = 0;
        if (plain_ascii && c.tag() == Cell::Tag::codepoint && c.codepoint() < 0x80) {
          run.putByte(static_cast<char>(c.codepoint()), here);
          continue;
        }
        s.clear();
        run.appendCellText(s, page, c);
        run.put(s, here);
        continue;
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
      } else {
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
        s.clear();
        run.appendCellText(s, page, c);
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
