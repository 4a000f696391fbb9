/*
 * Defines the bundle identifier from a macro the build must supply.
 */
#include "Kavro/support/bundle.h"

namespace kavro {

const char* const kBundleIdentifier = KAVRO_BUNDLE_IDENTIFIER;

}  // namespace kavro
