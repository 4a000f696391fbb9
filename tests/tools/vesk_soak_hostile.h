// The hostile pane program of vesk_soak: output a program could write that is hard on the pane's
// parser and screen, from a seed.
#pragma once

#include <random>
#include <string>

namespace vesk_soak {

// One burst of output: random bytes, and well-formed sequences chosen to be hard on the screen
// (alternate screens in every mix, huge counts, margins, origin mode, wide and combining
// characters at the edges, resets, long strings); now and then ESC[?1049h a million times.
std::string hostileChunk(std::mt19937_64 &rng);

// Writes bursts to standard output until it is closed (the pane went) or `seconds` have passed;
// returns the exit status.
int hostileMain(unsigned long seed, int seconds);

}  // namespace vesk_soak
