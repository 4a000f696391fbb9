// Colour numbers: -1 none, 0-7 and 90-97 basic and bright, 8 default, 9 terminal, or a flag with
// a 256-colour index, a 24-bit RGB value or one of the ten theme colours.
#pragma once

#define COLOUR_FLAG_256 0x01000000
#define COLOUR_FLAG_RGB 0x02000000
#define COLOUR_FLAG_THEME 0x04000000

int colour_fromstring(const char *s);
const char *colour_tostring(int c);
int colour_join_rgb(unsigned char r, unsigned char g, unsigned char b);
