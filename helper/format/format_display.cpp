// Text expanded for drawing. The line drawer reads "#[" as the start of a style directive and a
// run of "#" as escapes, so a value put into a drawn line (a session or window name, a pane title
// a program set, paste buffer data, a client's name) would restyle the line, hide itself or open
// a clickable range. The expansion follows the format's own text the way the drawer will read
// it, and writes each value so that the drawer shows exactly its characters.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "helper/base/xmalloc.h"
#include "helper/format/format.h"

static void format_display_word(struct format_shell_state *sh) {
  // The style parser compares its words without case; a word longer than the buffer is neither.
  if (sh->tokenlen == 6 && strncasecmp(sh->token, "ignore", 6) == 0)
    sh->style_ignore = 1;
  else if (sh->tokenlen == 8 && strncasecmp(sh->token, "noignore", 8) == 0)
    sh->style_ignore = 0;
  sh->tokenlen = 0;
}

// Follows the drawer through one character of the text: a directive starts at "[" after an odd
// run of "#" (an even run draws as "#" characters and a "["), and once one of them sets
// "ignore", the drawer reads no further directive on the line.
void format_display_track(struct format_shell_state *sh, char ch) {
  if (sh->in_style) {
    if (ch == ']' || ch == ' ' || ch == ',' || ch == '\n') {
      format_display_word(sh);
      if (ch == ']') {
        sh->in_style = 0;
        sh->ignoring = sh->style_ignore;
      }
    } else if (sh->tokenlen < sizeof sh->token) {
      sh->token[sh->tokenlen++] = ch;
    } else {
      sh->tokenlen = sizeof sh->token + 1;
    }
    sh->hashes = 0;
    return;
  }
  if (ch == '#') {
    sh->hashes++;
    return;
  }
  if (ch == '[' && !sh->ignoring && sh->hashes % 2 == 1) {
    sh->in_style = 1;
    sh->style_ignore = 0;
    sh->tokenlen = 0;
  }
  sh->hashes = 0;
}

// A value as the drawer must see it to show its own characters. Every "#" is doubled: the drawer
// draws half of an even run, and an even run before "[" draws as "#" characters and the "[".
// After an "ignore" directive the drawer shows a run not before "[" as half its length rounded
// up, so the doubling holds there too; but it drops pairs of "#" before "[" and shows a single
// one with the "[", so only one "#" of such a run can be shown. Inside a directive of the
// format's own text (a style taken from an option) the value is style text and stays as it is.
char *format_display_escape(struct format_shell_state *sh, const char *value) {
  if (sh->in_style) {
    for (const char *cp = value; *cp != '\0'; cp++)
      format_display_track(sh, *cp);
    return xstrdup(value);
  }
  if (*value == '\0')
    return xstrdup("");
  char *out = (char *)xmalloc(strlen(value) * 2 + 2);
  char *at = out;
  // An odd run of "#" of the format's own text right before the value would join the value's
  // first "#" characters (doubled, so even) and make a "[" after them start a directive: one
  // more "#" keeps the run even, and the drawer shows the format's "#" and the value as it is.
  if (!sh->ignoring && sh->hashes % 2 == 1 && value[strspn(value, "#")] == '[')
    *at++ = '#';
  for (const char *cp = value; *cp != '\0';) {
    if (*cp != '#') {
      *at++ = *cp++;
      continue;
    }
    size_t n = strspn(cp, "#");
    if (sh->ignoring && cp[n] == '[') {
      *at++ = '#';
    } else {
      for (size_t i = 0; i < n; i++) {
        *at++ = '#';
        *at++ = '#';
      }
    }
    cp += n;
  }
  *at = '\0';

  unsigned int tail = 0;
  while (at - tail > out && at[-(long)tail - 1] == '#')
    tail++;
  sh->hashes = at - tail == out ? sh->hashes + tail : tail;
  return out;
}
