// A page error as the log's error field, for the files that log what a page operation refused.
#pragma once

#include "core/support/log.h"
#include "core/terminal/page/page.h"

namespace corvath {

inline log::Err errOf(PageError e) { return log::Err{errorName(e)}; }

}  // namespace corvath
