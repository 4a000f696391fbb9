// Format expansion. Until the format language exists, expansion returns the text unchanged.
#pragma once

#include "helper/vesk.h"

char *format_expand(struct format_tree *ft, const char *fmt);
// The truth of an expanded format: not empty and not "0".
int format_true(const char *s);
