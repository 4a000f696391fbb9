#pragma once
// The application's bundle identifier: it names the private session directory, the data folder
// and the defaults, so it is fixed once here and never derived at run time.

namespace kavro {

inline constexpr const char* kBundleIdentifier = "dev.kavro.Kavro";

}  // namespace kavro
