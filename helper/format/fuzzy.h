// Fuzzy matching of a search pattern (alternatives, fuzzy, exact, prefix, suffix and inverse
// terms, smart case) against a line of formatted text, by the display columns it is drawn in.
#pragma once

// A new bitmap of (width + 7) / 8 bytes marking the matched display columns, or null when the
// pattern does not match (or width is 0); *score gets the best score (never negative).
unsigned char *fuzzy_match(const char *pattern, const char *subject, unsigned int width,
                           int *score);
