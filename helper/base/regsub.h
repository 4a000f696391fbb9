// Regular-expression substitution with group references (\0 to \9) in the replacement.
#pragma once

// Every match of pattern in text replaced by with; null when the pattern does not compile.
char *regsub(const char *pattern, const char *with, const char *text, int flags);
