// Test helpers: screens read back as text, one string per visible row, so that expected contents
// read like screens. Only the test binary includes this.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/screen/grid.h"
#include "helper/screen/screen.h"

// Characters and widths need a UTF-8 locale, as the program itself makes sure of at start.
inline const bool vesk_test_utf8_locale = [] {
  setlocale(LC_CTYPE, "C.UTF-8");
  return true;
}();

// Row y (absolute) of a grid as text: padding cells are left out, a tab shows as its spaces.
inline std::string grid_row_text(struct grid *gd, unsigned int y) {
  std::string out;
  struct grid_cell gc;
  for (unsigned int x = 0; x < gd->sx; x++) {
    grid_get_cell(gd, x, y, &gc);
    if (gc.flags & GRID_FLAG_PADDING)
      continue;
    out.append((const char *)gc.data.data, gc.data.size);
  }
  return out;
}

inline std::vector<std::string> screen_rows(struct screen *s) {
  std::vector<std::string> rows;
  for (unsigned int y = 0; y < s->grid->sy; y++)
    rows.push_back(grid_row_text(s->grid, s->grid->hsize + y));
  return rows;
}

inline std::vector<std::string> history_rows(struct screen *s) {
  std::vector<std::string> rows;
  for (unsigned int y = 0; y < s->grid->hsize; y++)
    rows.push_back(grid_row_text(s->grid, y));
  return rows;
}

// Row y (absolute) of a screen's grid as grid_string_cells gives it, trailing blanks trimmed.
inline std::string screen_row_trimmed(struct screen *s, unsigned int y) {
  char *text = grid_string_cells(s->grid, 0, y, screen_size_x(s), nullptr, 0, nullptr);
  std::string r = text;
  free(text);
  while (!r.empty() && r.back() == ' ')
    r.pop_back();
  return r;
}
