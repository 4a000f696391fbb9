#include "helper/base/regsub.h"

#include <cctype>
#include <cstring>
#include <regex.h>
#include <string>

#include "helper/base/xmalloc.h"

static void regsub_expand(std::string &out, const char *with, const char *text,
                          const regmatch_t *m, unsigned int n) {
  for (const char *cp = with; *cp != '\0'; cp++) {
    if (*cp != '\\' || cp[1] == '\0') {
      out += *cp;
      continue;
    }
    cp++;
    if (isdigit((unsigned char)*cp)) {
      unsigned int i = (unsigned int)(*cp - '0');
      if (i < n && m[i].rm_so != -1 && m[i].rm_eo > m[i].rm_so) {
        out.append(text + m[i].rm_so, m[i].rm_eo - m[i].rm_so);
        continue;
      }
    }
    out += *cp;
  }
}

char *regsub(const char *pattern, const char *with, const char *text, int flags) {
  if (*text == '\0')
    return xstrdup("");
  if (*pattern == '\0')
    return xstrdup(text);

  regex_t r;
  if (regcomp(&r, pattern, flags) != 0)
    return nullptr;

  std::string out;
  regmatch_t m[10];
  size_t end = strlen(text);
  size_t start = 0, last = 0;
  int skipped = 0;
  while (start <= end) {
    // Each search starts afresh at the position, so "^" matches there too.
    if (regexec(&r, text + start, 10, m, 0) != 0)
      break;
    size_t so = start + m[0].rm_so, eo = start + m[0].rm_eo;
    out.append(text + last, so - last);

    if (*pattern == '^') {
      regsub_expand(out, with, text + start, m, 10);
      last = eo;
      break;
    }
    if (so == eo && so == last && !skipped) {
      // An empty match where the last replacement ended: step over one character, which is
      // still copied with the text before the next match.
      start++;
      skipped = 1;
      continue;
    }
    regsub_expand(out, with, text + start, m, 10);
    last = eo;
    start = eo;
    skipped = 0;
  }
  if (last < end)
    out.append(text + last);
  regfree(&r);
  return xstrdup(out.c_str());
}
