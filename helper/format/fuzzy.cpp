/*
 * Cuts the subject into the cells it is drawn as, tries the alternatives of the pattern on that
 * one list and turns the cells of the best into a bitmap of display columns. In an alternative
 * every term must hold; terms are matched independently, so their cells may overlap, and their
 * scores are added. The matching steps pass indexes into the cell list, not bytes or columns.
 * Columns come in at the end, when fuzzy_match has fitted the parts into the width and can tell
 * which cells are still visible.
 */
#include "helper/format/fuzzy.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/style.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"

// Parts a cell can be drawn in: 1 left (also unaligned text), 2 centre, 3 right, 4 absolute
// centre.
#define FUZZY_PARTS 5

// The column counts from the start of the cell's own part at its full width, before any trimming.
// fuzzy_match moves it to a display column later.
struct fuzzy_cell {
  int part;
  struct utf8_data ud;
  unsigned int column;  // within its part
};

struct fuzzy_char {
  unsigned char data[UTF8_SIZE];
  unsigned int size;
};

// prefix and exact exclude each other, while suffix and inverse combine with either. With prefix,
// exact and suffix all unset the term is fuzzy, unless it is inverse, which is searched as
// contiguous text.
struct fuzzy_term {
  int inverse;
  int prefix;
  int exact;
  int suffix;
  std::vector<struct fuzzy_char> chars;
};

static int fuzzy_is_boundary(const struct fuzzy_cell *cell) {
  return cell->ud.size == 1 && strchr(" -_/.:", cell->ud.data[0]) != nullptr;
}

static void fuzzy_add_cell(std::vector<struct fuzzy_cell> &cells, unsigned int *widths, int part,
                           const struct utf8_data *ud) {
  struct fuzzy_cell cell;
  cell.part = part;
  cell.ud = *ud;
  // The column is the width used so far, so it must be read before this cell's own width is added.
  cell.column = widths[part];
  widths[part] += ud->width;
  cells.push_back(cell);
}

static void fuzzy_add_byte(std::vector<struct fuzzy_cell> &cells, unsigned int *widths, int part,
                           unsigned char ch) {
  struct utf8_data ud;
  utf8_set(&ud, ch);
  fuzzy_add_cell(cells, widths, part, &ud);
}

// Cuts the subject into the cells it would be drawn as; directives only choose the part.
static void fuzzy_cells(const char *s, std::vector<struct fuzzy_cell> &cells,
                        unsigned int *widths) {
  int part = 1;
  const char *cp = s;
  while (*cp != '\0') {
    if (cp[0] == '#' && cp[1] == '[') {
      const char *end = format_skip(cp + 2, "]");
      // An unterminated directive ends the subject; the cells before it still count.
      if (end == nullptr)
        return;
      char *text = xstrndup(cp + 2, end - (cp + 2));
      struct style sy;
      style_set(&sy, &style_default_cell);
      // The style starts again from the default for each directive, so one with the default
      // alignment returns to part 1 instead of keeping the part before it. Text that does not
      // parse leaves the part alone.
      if (style_parse(&sy, &style_default_cell, text) == 0)
        part = (sy.align == STYLE_ALIGN_DEFAULT) ? 1 : (int)sy.align;
      free(text);
      cp = end + 1;
      continue;
    }
    if (cp[0] == '#') {
      size_t n = 1;
      while (cp[n] == '#')
        n++;
      // Before "[" each pair of "#" stands for one. An even run leaves the bracket as text, so
      // "##[" gives "#["; an odd run leaves one "#" that opens a directive, so "###[" gives "#"
      // and the loop goes on at "#[".
      if (cp[n] == '[') {
        for (size_t i = 0; i < n / 2; i++)
          fuzzy_add_byte(cells, widths, part, '#');
        if (n % 2 == 0) {
          fuzzy_add_byte(cells, widths, part, '[');
          cp += n + 1;
        } else
          cp += n - 1;
        continue;
      }
      // Without a bracket a last unpaired "#" is drawn as well: one or two give one cell, three
      // give two.
      for (size_t i = 0; i < (n + 1) / 2; i++)
        fuzzy_add_byte(cells, widths, part, '#');
      cp += n;
      continue;
    }
    struct utf8_data ud;
    if (utf8_open(&ud, (unsigned char)*cp) == UTF8_RESULT_MORE) {
      const char *start = cp++;
      enum utf8_result more = UTF8_RESULT_MORE;
      while (*cp != '\0' && more == UTF8_RESULT_MORE)
        more = utf8_append(&ud, (unsigned char)*cp++);
      if (more == UTF8_RESULT_DONE) {
        fuzzy_add_cell(cells, widths, part, &ud);
        continue;
      }
      // After a broken or cut-off sequence only its first byte is dropped, so that valid text
      // directly behind it is still read.
      cp = start + 1;
      continue;
    }
    if (*cp >= 0x20 && *cp <= 0x7e)
      fuzzy_add_byte(cells, widths, part, (unsigned char)*cp);
    cp++;
  }
}

// Case is folded for ASCII alone. Other characters must agree byte for byte, so an accented
// capital does not match its small letter.
static int fuzzy_equal(const struct fuzzy_char *pc, const struct fuzzy_cell *cell, int exact) {
  if (pc->size == 1 && cell->ud.size == 1 && pc->data[0] < 0x80 && cell->ud.data[0] < 0x80) {
    if (exact)
      return pc->data[0] == cell->ud.data[0];
    return tolower(pc->data[0]) == tolower(cell->ud.data[0]);
  }
  return pc->size == cell->ud.size && memcmp(pc->data, cell->ud.data, pc->size) == 0;
}

static void fuzzy_decode(const char *s, size_t len, std::vector<struct fuzzy_char> &out) {
  size_t i = 0;
  while (i < len) {
    struct fuzzy_char fc;
    struct utf8_data ud;
    unsigned char ch = (unsigned char)s[i];
    if (utf8_open(&ud, ch) == UTF8_RESULT_MORE) {
      size_t j = i + 1;
      enum utf8_result more = UTF8_RESULT_MORE;
      while (j < len && more == UTF8_RESULT_MORE)
        more = utf8_append(&ud, (unsigned char)s[j++]);
      if (more == UTF8_RESULT_DONE) {
        memcpy(fc.data, ud.data, ud.size);
        fc.size = ud.size;
        out.push_back(fc);
        i = j;
        continue;
      }
    }
    // Unlike in the subject, a byte that decodes to nothing is kept. No cell can equal it, so the
    // term finds nothing instead of matching as if the byte were not there.
    fc.data[0] = ch;
    fc.size = 1;
    out.push_back(fc);
    i++;
  }
}

// A fuzzy term: the shortest window ending where the first left-to-right match ends.
static int fuzzy_term_fuzzy(const struct fuzzy_term *t, const std::vector<struct fuzzy_cell> &cells,
                            int exact, int *score, std::vector<size_t> &matched) {
  // There must be at least one character, which fuzzy_alternative ensures by refusing empty terms;
  // pos[0] and pos[n - 1] rely on it.
  size_t n = t->chars.size();
  size_t at = 0, last = 0;
  for (size_t i = 0; i < n; i++) {
    while (at < cells.size() && !fuzzy_equal(&t->chars[i], &cells[at], exact))
      at++;
    if (at == cells.size())
      return 0;
    last = at++;
  }
  std::vector<size_t> pos(n);
  // Walking back from the end found above pulls the start as close as possible, and it cannot run
  // out because the forward pass proved that a match exists. For "ab" in "aab" the forward pass
  // takes cells 0 and 2, the backward pass 1 and 2. The score is then 2 - 1 + 6 - 2 = 5:
  // characters, late start, adjacency, span.
  long cur = (long)last;
  for (size_t i = n; i-- > 0;) {
    while (cur >= 0 && !fuzzy_equal(&t->chars[i], &cells[cur], exact))
      cur--;
    pos[i] = (size_t)cur;
    cur--;
  }
  int s = (int)n;
  if (pos[0] == 0)
    s += 12;
  else if (fuzzy_is_boundary(&cells[pos[0] - 1]))
    s += 8;
  s -= (int)(pos[0] < 10 ? pos[0] : 10);
  for (size_t i = 1; i < n; i++) {
    if (pos[i] == pos[i - 1] + 1)
      s += 6;
    else if (fuzzy_is_boundary(&cells[pos[i] - 1]))
      s += 8;
  }
  s -= (int)(pos[n - 1] - pos[0] + 1);
  *score = s;
  matched.insert(matched.end(), pos.begin(), pos.end());
  return 1;
}

// An exact, prefix or suffix term: the best-scoring start, the earliest among equals.
static int fuzzy_term_exact(const struct fuzzy_term *t, const std::vector<struct fuzzy_cell> &cells,
                            int exact, int *score, size_t *best_start) {
  size_t n = t->chars.size(), ncells = cells.size();
  // This also keeps the unsigned ncells - n below from wrapping round.
  if (n > ncells)
    return 0;
  size_t first = 0, last = ncells - n;
  // Anchors narrow the range of starts: a prefix allows only 0, a suffix only ncells - n, and both
  // together require the text to be exactly as long as the term.
  if (t->prefix && t->suffix) {
    if (ncells != n)
      return 0;
    last = 0;
  } else if (t->prefix)
    last = 0;
  else if (t->suffix)
    first = last;

  int found = 0, best = 0;
  for (size_t j = first; j <= last; j++) {
    size_t i;
    for (i = 0; i < n; i++) {
      if (!fuzzy_equal(&t->chars[i], &cells[j + i], exact))
        break;
    }
    if (i != n)
      continue;
    int s = 1000 + (t->prefix ? 200 : 0) + 6 * (int)n + (t->suffix ? 100 : 0);
    if (j == 0)
      s += 12;
    else if (fuzzy_is_boundary(&cells[j - 1]))
      s += 8;
    s -= (int)(j < 10 ? j : 10);
    // Without an anchor, each cell left after the match costs a point. "'foo" in "a foo" starts at
    // 2 and scores 1000 + 18, plus 8 for the space before it, less 2 for the start, with nothing
    // left over: 1024.
    if (!t->prefix && !t->suffix)
      s += (int)(j + n) - (int)ncells;
    if (!found || s > best) {
      found = 1;
      best = s;
      *best_start = j;
    }
  }
  if (found)
    *score = best;
  return found;
}

// Tries one alternative; on success fills its score and matched cells.
static int fuzzy_alternative(const char *alt, size_t len,
                             const std::vector<struct fuzzy_cell> &cells, int exact, int *score,
                             std::vector<size_t> &matched) {
  *score = 0;
  size_t i = 0;
  // An alternative with no terms runs through with score 0 and no cells, so it counts as a match:
  // "foo|" accepts every subject.
  while (i < len) {
    while (i < len && alt[i] == ' ')
      i++;
    if (i == len)
      break;
    size_t start = i;
    while (i < len && alt[i] != ' ')
      i++;
    const char *cp = alt + start;
    size_t n = i - start;

    struct fuzzy_term t = {};
    // The markers are peeled off in a fixed order, "!" first, then "^" or a single quote, and "$"
    // from the end, so "!^foo$" rejects just the subject "foo" itself.
    if (n > 0 && *cp == '!') {
      t.inverse = 1;
      cp++;
      n--;
    }
    if (n > 0 && *cp == '^') {
      t.prefix = 1;
      cp++;
      n--;
    } else if (n > 0 && *cp == '\'') {
      t.exact = 1;
      cp++;
      n--;
    }
    if (n > 0 && cp[n - 1] == '$') {
      t.suffix = 1;
      n--;
    }
    // A term of markers alone, such as "!" or "^", fails the whole alternative.
    if (n == 0)
      return 0;
    fuzzy_decode(cp, n, t.chars);

    int s = 0;
    if (t.inverse) {
      size_t at;
      if (fuzzy_term_exact(&t, cells, exact, &s, &at))
        return 0;
      // An inverse term that is absent adds neither score nor cells.
      continue;
    }
    if (t.prefix || t.exact || t.suffix) {
      size_t at;
      if (!fuzzy_term_exact(&t, cells, exact, &s, &at))
        return 0;
      for (size_t k = 0; k < t.chars.size(); k++)
        matched.push_back(at + k);
    } else if (t.chars.size() > cells.size() ||
               !fuzzy_term_fuzzy(&t, cells, exact, &s, matched))
      return 0;
    *score += s;
  }
  return 1;
}

unsigned char *fuzzy_match(const char *pattern, const char *subject, unsigned int width,
                           int *score) {
  if (width == 0)
    return nullptr;
  // Leading blanks and bars are skipped, and a pattern of nothing else matches everything with
  // score 0 and an empty bitmap.
  while (*pattern == ' ' || *pattern == '|')
    pattern++;
  if (*pattern == '\0') {
    if (score != nullptr)
      *score = 0;
    return (unsigned char *)xcalloc(1, (width + 7) / 8);
  }

  // One ASCII capital anywhere makes the whole pattern case-sensitive, including its other
  // alternatives.
  int exact = 0;
  for (const char *cp = pattern; *cp != '\0'; cp++) {
    if (*cp >= 'A' && *cp <= 'Z')
      exact = 1;
  }

  std::vector<struct fuzzy_cell> cells;
  unsigned int widths[FUZZY_PARTS] = {};
  fuzzy_cells(subject, cells, widths);

  int found = 0, best = 0;
  std::vector<size_t> best_cells;
  const char *alt = pattern;
  for (;;) {
    size_t len = strcspn(alt, "|");
    int s;
    std::vector<size_t> matched;
    // Scores can be negative, so found and not best says whether there is one yet. On a tie the
    // earlier alternative stays.
    if (fuzzy_alternative(alt, len, cells, exact, &s, matched) && (!found || s > best)) {
      found = 1;
      best = s;
      best_cells = matched;
    }
    if (alt[len] == '\0')
      break;
    alt += len + 1;
  }
  if (!found)
    return nullptr;
  // The score is raised to 0 only here, after the alternatives were compared by their true values.
  if (score != nullptr)
    *score = best < 0 ? 0 : best;

  // Place the parts as an unlisted status line does and map the cells to display columns.
  unsigned int l = widths[1], c = widths[2], r = widths[3], a = widths[4];
  format_draw_fit(width, {&c, &r, &l});
  if (a > width)
    a = width;
  // For each part: the first of its own columns still visible, how many are visible, and where
  // they start on the display. A trimmed left part keeps its beginning, a right part its end and a
  // centre part its middle. With fitted widths 10, 20 and 10 in 80 columns, the centre starts at
  // 10 + 60 / 2 - 10 = 30 and the right part at 70.
  unsigned int first[FUZZY_PARTS], count[FUZZY_PARTS], offset[FUZZY_PARTS];
  first[1] = 0, count[1] = l, offset[1] = 0;
  first[3] = widths[3] - r, count[3] = r, offset[3] = width - r;
  first[2] = widths[2] / 2 - c / 2, count[2] = c, offset[2] = l + (width - r - l) / 2 - c / 2;
  first[4] = 0, count[4] = a, offset[4] = (width - a) / 2;

  unsigned char *bits = (unsigned char *)xcalloc(1, (width + 7) / 8);
  for (size_t idx : best_cells) {
    const struct fuzzy_cell *cell = &cells[idx];
    int p = cell->part;
    // Matched cells that were trimmed away leave no mark, so a match can return a bitmap with no
    // bits set.
    if (cell->column < first[p] || cell->column >= first[p] + count[p])
      continue;
    unsigned int at = offset[p] + (cell->column - first[p]);
    // A wide character marks each of its columns. The lowest bit comes first: column 10 is bit 2
    // of byte 1.
    for (unsigned int k = 0; k < cell->ud.width && at + k < width; k++)
      bits[(at + k) / 8] |= (unsigned char)(1 << ((at + k) % 8));
  }
  return bits;
}
