#pragma once
// GTK opens its interactive inspector on Control-Shift-D or Control-Shift-I in any window that
// does not take those keys itself (a dialog), when the desktop's settings allow it: a developer's
// tool that a user's typing must not open. It stays for developers who ask for it with
// GTK_DEBUG=interactive.

namespace kavro {

// For every GTK window of the process from now on; once is enough.
void keepInspectorKeysForDevelopers();

}  // namespace kavro
