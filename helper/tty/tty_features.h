// Terminal features: named bundles of capabilities, addressed by their bit in a feature mask,
// added to a terminal description when the terminal is believed to support more than its
// terminfo entry says.
#pragma once

#include <cstdint>

#include "helper/vesk.h"

struct tty_term;

// Adds the features named in s (split at any of the separators; a trailing "@" removes one) to
// the requested mask, recording removals in the removed mask when one is given.
void tty_parse_features(int *feat, const char *s, const char *separators, int *removed);
// The same on the client's requested and removed masks.
void tty_parse_client_features(struct client *c, const char *s, const char *separators);
// Requests the default features of a terminal recognised by name.
void tty_default_features(struct client *c, const char *name);
// The names of the mask's features joined by ",", in a static buffer.
const char *tty_get_features(int feat);
int tty_feature_present(struct tty_term *term, const char *name);
// Applies the client's features not yet applied; 1 when anything new was applied.
int tty_apply_features(struct tty_term *term);
