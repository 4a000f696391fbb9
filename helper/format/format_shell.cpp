// Values quoted for where they land in a shell command or a command of the server's own, by
// following the quoting of the format's own text.
#include "helper/format/format.h"

#include <cstdio>

#include "helper/format/format_internal.h"

// Follows the shell's quoting through one character of the format's own text.
void format_shell_track(struct format_shell_state *sh, char ch) {
  if (sh->display) {
    format_display_track(sh, ch);
    return;
  }
  if (sh->depth == 0)
    sh->depth = 1;
  struct format_shell_frame *f = &sh->frames[sh->depth - 1];
  if (sh->command) {
    // The command parser: backslashes outside single quotes, and the two quotes; no nesting.
    if (sh->escaped)
      sh->escaped = 0;
    else if (f->quote != '\'' && ch == '\\')
      sh->escaped = 1;
    else if (f->quote == 0 && (ch == '\'' || ch == '"'))
      f->quote = ch;
    else if (f->quote == ch)
      f->quote = 0;
    return;
  }
  char last = sh->last;
  sh->last = ch;
  if (sh->escaped) {
    sh->escaped = 0;
    sh->last = 0;
    return;
  }
  if (f->quote == '\'') {
    if (ch == '\'')
      f->quote = 0;
    return;
  }
  if (ch == '\\') {
    sh->escaped = 1;
    return;
  }
  if (f->quote == 0 && f->closer == ')' && ch == '(') {
    f->parens++;
    return;
  }
  if (f->quote == 0 && f->closer == ')' && ch == ')') {
    if (f->parens != 0)
      f->parens--;
    else
      sh->depth--;
    return;
  }
  if (ch == '`' && f->quote != '\'' && f->closer == '`' && f->quote == 0) {
    sh->depth--;
    return;
  }
  // A command substitution starts a new quoting context, inside double quotes too.
  if ((ch == '`' || (ch == '(' && last == '$')) && sh->depth < FORMAT_SHELL_DEPTH) {
    struct format_shell_frame *n = &sh->frames[sh->depth++];
    n->quote = 0;
    n->closer = ch == '`' ? '`' : ')';
    n->parens = 0;
    return;
  }
  if (f->quote == 0 && (ch == '\'' || ch == '"'))
    f->quote = ch;
  else if (f->quote == '"' && ch == '"')
    f->quote = 0;
}

// A value escaped for the place it lands: outside quotes one single-quoted word; in double quotes
// a backslash before each of " \ $ `; in single quotes each ' as '\''.
// A value as the command parser's data: double-quoted (closing and reopening single quotes around
// it), with backslashes before " \\ $ ~, control characters as octal escapes and "#" doubled.
static char *format_command_escape(struct format_shell_state *sh, const char *value) {
  char quote = sh->frames[0].quote;
  size_t len = strlen(value);
  char *out = (char *)xmalloc(len * 4 + 5);
  char *at = out;
  if (quote == '\'')
    *at++ = '\'';
  if (quote != '"')
    *at++ = '"';
  for (const char *cp = value; *cp != '\0'; cp++) {
    u_char ch = (u_char)*cp;
    if (ch == '#') {
      *at++ = '#';
      *at++ = '#';
    } else if (ch == '"' || ch == '\\' || ch == '$' || ch == '~') {
      *at++ = '\\';
      *at++ = (char)ch;
    } else if (ch < 0x20 || ch == 0x7f) {
      at += sprintf(at, "\\%03o", ch);
    } else {
      *at++ = (char)ch;
    }
  }
  if (quote != '"')
    *at++ = '"';
  if (quote == '\'')
    *at++ = '\'';
  *at = '\0';
  return out;
}

char *format_shell_escape(struct format_shell_state *sh, const char *value) {
  if (sh->display)
    return format_display_escape(sh, value);
  if (sh->depth == 0)
    sh->depth = 1;
  if (sh->command)
    return format_command_escape(sh, value);
  char quote = sh->frames[sh->depth - 1].quote;
  size_t len = strlen(value);
  char *out = (char *)xmalloc(len * 4 + 3);
  char *at = out;
  const char *cp = value;
  if (len != 0) {
    sh->last = 0;
    // A backslash of the format's own text right before the value quotes its first character.
    if (sh->escaped) {
      sh->escaped = 0;
      if (quote == 0 || strchr("\"\\$`\n", *cp) != nullptr)
        *at++ = *cp++;
    }
  }
  if (quote == '"') {
    for (; *cp != '\0'; cp++) {
      if (strchr("\"\\$`", *cp) != nullptr)
        *at++ = '\\';
      *at++ = *cp;
    }
  } else if (quote != 0 || *cp != '\0' || cp == value) {
    // Inside single quotes each ' closes them, stands escaped and opens them again; outside any
    // quotes the value gets single quotes of its own (none when only its escaped first character
    // was left).
    if (quote == 0)
      *at++ = '\'';
    for (; *cp != '\0'; cp++) {
      if (*cp == '\'') {
        memcpy(at, "'\\''", 4);
        at += 4;
      } else
        *at++ = *cp;
    }
    if (quote == 0)
      *at++ = '\'';
  }
  *at = '\0';
  // Inside backquotes the shell takes a backslash before \ ` $ away before it parses the
  // command: each backquote level the value lies in gets its own backslashes.
  for (unsigned int i = sh->depth; i > 1; i--) {
    if (sh->frames[i - 1].closer != '`')
      continue;
    char *more = (char *)xmalloc(strlen(out) * 2 + 1);
    char *m = more;
    for (const char *c = out; *c != '\0'; c++) {
      if (*c == '\\' || *c == '`' || *c == '$')
        *m++ = '\\';
      *m++ = *c;
    }
    *m = '\0';
    free(out);
    out = more;
  }
  return out;
}
