// Terminal features: named bundles of capabilities, addressed by their bit in a feature mask.
#pragma once

// Adds the features named in s (split at any of the separators; a trailing "@" removes one) to
// the requested mask, recording removals in the removed mask when one is given.
void tty_parse_features(int *feat, const char *s, const char *separators, int *removed);
// The names of the mask's features joined by ",", in a static buffer.
const char *tty_get_features(int feat);
