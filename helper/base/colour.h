// Colour numbers: -1 none, 0-7 and 90-97 basic and bright, 8 default, 9 terminal, or a flag with
// a 256-colour index, a 24-bit RGB value or one of the ten theme colours; and the per-pane
// palette.
#pragma once

#include "helper/vesk.h"

#define COLOUR_FLAG_256 0x01000000
#define COLOUR_FLAG_RGB 0x02000000
#define COLOUR_FLAG_THEME 0x04000000

// Colours 8 and 9 both count as the default background when lines and cells are cleared.
#define COLOUR_DEFAULT(c) ((c) == 8 || (c) == 9)

struct colour_palette {
  int fg;
  int bg;
  int *palette;          // set by programs: 256 entries, -1 unset; or none
  int *default_palette;  // from "pane-colours": 256 entries, -1 unset; or none
};

int colour_find_rgb(unsigned char r, unsigned char g, unsigned char b);
// Inline: the pane parser joins one for every 24-bit colour a program sets.
inline int colour_join_rgb(unsigned char r, unsigned char g, unsigned char b) {
  return (((int)r << 16) | ((int)g << 8) | (int)b) | COLOUR_FLAG_RGB;
}
void colour_split_rgb(int c, unsigned char *r, unsigned char *g, unsigned char *b);
int colour_force_rgb(int c);
const char *colour_tostring(int c);
int colour_fromstring(const char *s);
int colour_256toRGB(int c);
int colour_256to16(int c);
int colour_byname(const char *name);
int colour_parseX11(const char *p);
int colour_dim(int c, int percentage);
int colour_totheme(int c);
const char *colour_toescape(struct client *c, int colour, int background);
const char *colour_theme_option(int index, int theme);
int colour_theme_terminal_colour(int index);

void colour_palette_init(struct colour_palette *p);
void colour_palette_clear(struct colour_palette *p);
void colour_palette_free(struct colour_palette *p);
int colour_palette_get(struct colour_palette *p, int c);
int colour_palette_set(struct colour_palette *p, int n, int c);
