#pragma once
// The application's bundle identifier: it names the private session directory, the data folder,
// the application's bus name and the log. It is fixed when the program is built, never derived at
// run time; a test build takes one of its own, so its runs never touch a user's private directory,
// socket or workspace.

namespace kavro {

extern const char* const kBundleIdentifier;

}  // namespace kavro
