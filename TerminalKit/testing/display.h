#pragma once
// The GTK display of TerminalKit's tests: a private Xvfb with GTK opened on it, once per binary,
// and a main-loop spin with a generous bound.

#include <functional>
#include <optional>
#include <string>

namespace terminalkit::testing {

// True when GTK runs on a display; tests that need widgets skip otherwise.
bool displayReady();
// What is missing when displayReady() is false.
const char* displayMissing();
// Runs the main loop until `done` holds, for at most 30 seconds; false at the bound.
bool spinUntil(const std::function<bool()>& done);
// Runs everything the main loop has ready now.
void drainMainLoop();
// What another program (xclip) reads of the display's `selection` ("primary", "clipboard") as
// `target`, the main loop running meanwhile, as it must for this process to hand it over; none
// when the reader failed or was still reading after the spin's bound (then it is killed).
std::optional<std::string> otherProgramReads(const std::string& selection, const std::string& target);

}  // namespace terminalkit::testing
