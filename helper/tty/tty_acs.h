// Line-drawing characters: the border sets drawn without the terminal's alternate character set.
#pragma once

#include <cstddef>

#include "helper/base/utf8.h"
#include "helper/screen/box_lines.h"

struct tty;

// Whether line drawing must use the terminal's alternate character set.
int tty_acs_needed(struct tty *tty);
// The text to write for an ACS character, or null.
const char *tty_acs_get(struct tty *tty, unsigned char ch);
// The ACS character of a UTF-8 box-drawing character, or -1.
int tty_acs_reverse_get(struct tty *tty, const char *s, size_t slen);

const struct utf8_data *tty_acs_double_borders(int cell_type);
const struct utf8_data *tty_acs_heavy_borders(int cell_type);
const struct utf8_data *tty_acs_rounded_borders(int cell_type);
