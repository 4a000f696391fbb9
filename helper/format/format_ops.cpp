// The operators a reference's modifiers ask for: comparisons and matches, arithmetic, booleans,
// conditionals, repeats, cycles, searches, substitutions, colours and the client's terminal.
#include "helper/format/format.h"

#include <cmath>
#include <event2/event.h>
#include <fnmatch.h>
#include <regex.h>

#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/format/environ.h"
#include "helper/format/format_parse.h"
#include "helper/format/fuzzy.h"
#include "helper/base/osdep.h"
#include "helper/base/regsub.h"
#include "helper/format/format_services.h"
#include "helper/format/format_internal.h"

// Splits at the first "," outside nested formats; both sides are expanded.
int format_split_pair(struct format_expand_state *es, const char *s, char **left,
                      char **right) {
  // Only the first such comma splits, so a,b,c gives a and b,c. On -1 neither output has been set
  // and the caller must not free them; on 0 it owns both.
  const char *comma = format_skip1(es, s, ",");
  if (comma == nullptr)
    return -1;
  char *l = xstrndup(s, comma - s);
  *left = format_expand1(es, l);
  free(l);
  *right = format_expand1(es, comma + 1);
  return 0;
}

enum format_expr_op { EQ, NE, GT, GE, LT, LE, ADD, SUB, MUL, DIV, MOD };

// Arithmetic is done in doubles in both modes; without the f flag the operands and the result are
// truncated. 7 / 2 gives 3, and with f it gives 3.50. Comparisons yield 1 or 0 printed with the
// same precision, so 1.00 with f. Null means a bad operator, precision or operand, and the caller
// must supply at least the operator argument.
char *format_replace_expression(struct format_modifier *mexp,
                                struct format_expand_state *es, const char *copy) {
  int argc = mexp->argc;
  int use_fp = 0;
  int prec = 0;
  enum format_expr_op op;
  const char *o = mexp->argv[0];

  if (strcmp(o, "+") == 0)
    op = ADD;
  else if (strcmp(o, "-") == 0)
    op = SUB;
  else if (strcmp(o, "*") == 0)
    op = MUL;
  else if (strcmp(o, "/") == 0)
    op = DIV;
  else if (strcmp(o, "%") == 0 || strcmp(o, "m") == 0)
    op = MOD;
  else if (strcmp(o, "==") == 0)
    op = EQ;
  else if (strcmp(o, "!=") == 0)
    op = NE;
  else if (strcmp(o, ">") == 0)
    op = GT;
  else if (strcmp(o, "<") == 0)
    op = LT;
  else if (strcmp(o, ">=") == 0)
    op = GE;
  else if (strcmp(o, "<=") == 0)
    op = LE;
  else {
    format_log(es, "expression has no valid operator: '%s'", o);
    return nullptr;
  }

  if (argc >= 2 && strchr(mexp->argv[1], 'f') != nullptr) {
    use_fp = 1;
    prec = 2;
  }
  // An explicit precision replaces the 2 set by f and also applies without f, where 7 / 2 with
  // precision 1 prints 3.0. printf treats a negative precision as absent and prints six decimals.
  if (argc >= 3) {
    const char *errstr;
    prec = (int)strtonum(mexp->argv[2], -100, 100, &errstr);
    if (errstr != nullptr) {
      format_log(es, "expression precision %s: %s", errstr, mexp->argv[2]);
      return nullptr;
    }
  }

  char *left, *right;
  if (format_split_pair(es, copy, &left, &right) != 0) {
    format_log(es, "expression syntax error");
    return nullptr;
  }

  char *end;
  char *result = nullptr;
  // The whole operand has to be a number: 12abc stops before the terminator and is refused. Empty
  // text is tested separately because strtod would report it as 0 with nothing left over.
  double mleft = strtod(left, &end);
  if (*left == '\0' || *end != '\0') {
    format_log(es, "expression left side is invalid: %s", left);
    goto fail;
  }
  {
    // This lives in an inner block because C++ forbids the goto above from jumping past an
    // initialised variable that is still in scope at the label.
    double mright = strtod(right, &end);
    if (*right == '\0' || *end != '\0') {
      format_log(es, "expression right side is invalid: %s", right);
      goto fail;
    }
    if (!use_fp) {
      mleft = trunc(mleft);
      mright = trunc(mright);
    }
    format_log(es, "expression left side is: %.*f", prec, mleft);
    format_log(es, "expression right side is: %.*f", prec, mright);

    double r = 0;
    switch (op) {
    case ADD:
      r = mleft + mright;
      break;
    case SUB:
      r = mleft - mright;
      break;
    case MUL:
      r = mleft * mright;
      break;
    // With doubles, a zero divisor gives an infinity or a NaN instead of trapping, and that is
    // printed as text such as inf.
    case DIV:
      r = mleft / mright;
      break;
    case MOD:
      r = fmod(mleft, mright);
      break;
    // Equality has a tolerance but the ordering operators have none, so with f the values 1 and
    // 1.0000000001 are both == and <.
    case EQ:
      r = fabs(mleft - mright) < 1e-9;
      break;
    case NE:
      r = fabs(mleft - mright) > 1e-9;
      break;
    case GT:
      r = mleft > mright;
      break;
    case GE:
      r = mleft >= mright;
      break;
    case LT:
      r = mleft < mright;
      break;
    case LE:
      r = mleft <= mright;
      break;
    }
    if (!use_fp)
      r = trunc(r);
    // A huge precision of a huge value is bounded by printf itself; nothing here can overflow.
    result = format_printf("%.*f", prec, r);
    format_log(es, "expression result is %s", result);
  }
// Success falls through to here as well, so both operands are freed on each path after the split.
// The result is still null unless it was formatted.
fail:
  free(right);
  free(left);
  return result;
}

char *format_search(struct format_modifier *fm, struct window_pane *wp, const char *s) {
  int ignore = 0, regex = 0;
  // The letters may stand in any order within the argument; without an argument both switches are
  // off.
  if (fm->argc >= 1) {
    ignore = strchr(fm->argv[0], 'i') != nullptr;
    regex = strchr(fm->argv[0], 'r') != nullptr;
  }
  return format_printf("%u", format_services.pane_search_text(wp, s, regex, ignore));
}

// Letters in the first argument pick the matcher: p or z fuzzy, otherwise r a regular expression,
// otherwise a shell pattern. When both p and z are given, p wins. It returns the matched columns
// as a list, while the other modes return 1 or 0.
char *format_match(struct format_modifier *fm, const char *pattern, const char *text) {
  const char *s = "";
  if (fm->argc >= 1)
    s = fm->argv[0];

  if (strchr(s, 'p') != nullptr || strchr(s, 'z') != nullptr) {
    unsigned int width = format_width(text);
    // fuzzy_match returns null for a width of 0, so an empty text is treated as one column wide.
    if (width == 0)
      width = 1;
    unsigned char *bits = fuzzy_match(pattern, text, width, nullptr);
    if (strchr(s, 'z') != nullptr && strchr(s, 'p') == nullptr) {
      free(bits);
      return xstrdup(bits != nullptr ? "1" : "0");
    }
    // An empty pattern matches without marking a column, so p gives the same empty string for it
    // as for no match.
    if (bits == nullptr)
      return xstrdup("");
    char *out = xstrdup("");
    for (unsigned int i = 0; i < width; i++) {
      // With columns 1 and 2 marked, the list grows from nothing to 1 and then to 1,2; the comma
      // is left out while the list is still empty.
      if (!(bits[i / 8] & (1 << (i % 8))))
        continue;
      char *next = format_printf(*out == '\0' ? "%s%u" : "%s,%u", out, i);
      free(out);
      out = next;
    }
    free(bits);
    return out;
  }
  if (strchr(s, 'r') != nullptr) {
    int flags = REG_EXTENDED | REG_NOSUB;
    if (strchr(s, 'i') != nullptr)
      flags |= REG_ICASE;
    // A pattern that does not compile counts as no match, and regfree is reached only after a
    // successful regcomp.
    regex_t r;
    if (regcomp(&r, pattern, flags) != 0)
      return xstrdup("0");
    int matched = regexec(&r, text, 0, nullptr, 0) == 0;
    regfree(&r);
    return xstrdup(matched ? "1" : "0");
  }
  // A shell pattern has to cover the whole text: b does not match abc, but *b* does. Without
  // FNM_PATHNAME, * also matches a slash.
  int flags = 0;
  if (strchr(s, 'i') != nullptr)
    flags |= FNM_CASEFOLD;
  return xstrdup(fnmatch(pattern, text, flags) == 0 ? "1" : "0");
}

char *format_sub(struct format_modifier *fm, const char *text, const char *pattern,
                 const char *with) {
  int flags = REG_EXTENDED;
  if (fm->argc >= 3 && strchr(fm->argv[2], 'i') != nullptr)
    flags |= REG_ICASE;
  char *value = regsub(pattern, with, text, flags);
  // A pattern that does not compile leaves the text as it was, so the caller gets a string of its
  // own either way.
  if (value == nullptr)
    return xstrdup(text);
  return value;
}

// The commas of a text found one after another, from its start and then after each comma found:
// from the kept places of the text's commas when there are, else by scanning.
struct format_comma_walk {
  const char *text;
  const uint32_t *at;  // null: scan
  // The count and the index matter only when kept places are in use.
  size_t n;
  size_t next;
};

static void format_comma_start(struct format_comma_walk *cw, const char *text) {
  cw->text = text;
  cw->next = 0;
  // A hold is taken only when kept places were found, and format_comma_end gives it back under the
  // same test. Each way out of a walk therefore has to reach format_comma_end.
  cw->at = format_parse_get_commas(text, strlen(text), &cw->n);
  if (cw->at != nullptr)
    format_parse_hold();
}

static void format_comma_end(struct format_comma_walk *cw) {
  if (cw->at != nullptr)
    format_parse_release();
}

// The next comma at or after from, which is the text's start or just after the last comma found.
static const char *format_comma_next(struct format_expand_state *es,
                                     struct format_comma_walk *cw, const char *from) {
  // Only scanning uses from. With kept places the index alone decides, so callers must take the
  // commas in order and skip none.
  if (cw->at == nullptr)
    return format_skip1(es, from, ",");
  // Null means either that no comma is left or that the scan check refused to go on; callers
  // handle both as the end of the text.
  if (!format_scan_check(es) || cw->next == cw->n)
    return nullptr;
  return cw->text + cw->at[cw->next++];
}

char *format_bool_op(struct format_expand_state *es, const char *copy, int is_and) {
  const char *cp = copy;
  // The start value is the answer if no operand decides: 1 for and, 0 for or. The loop stops at
  // the first deciding operand, so for 1,0,1 with and the third is not expanded.
  int result = is_and;
  struct format_comma_walk cw;
  format_comma_start(&cw, copy);
  for (;;) {
    const char *end = format_comma_next(es, &cw, cp);
    char *operand = end != nullptr ? xstrndup(cp, end - cp) : xstrdup(cp);
    char *value = format_expand1(es, operand);
    free(operand);
    format_log(es, "operator %s has operand: %s", is_and ? "&&" : "||", value);
    int truth = format_true(value);
    free(value);
    if (is_and && !truth) {
      result = 0;
      break;
    }
    if (!is_and && truth) {
      result = 1;
      break;
    }
    // This test follows the evaluation so that the last operand, which has no comma after it,
    // still counts.
    if (end == nullptr)
      break;
    cp = end + 1;
  }
  format_comma_end(&cw);
  return xstrdup(result ? "1" : "0");
}

// With shell, the chosen branch is expanded as the format's own text of a shell command.
static char *format_conditional1(struct format_expand_state *es, const char *copy,
                                 uint64_t modifiers, const char *time_format,
                                 struct format_shell_state *shell, struct format_comma_walk *cw) {
  struct format_tree *ft = es->ft;
  const char *cp = copy + 1;
  // The text is read as condition and value pairs with an optional final default: a,1,b,2,3 gives
  // 1 if a is true, else 2 if b is true, else 3.
  for (;;) {
    const char *cond_end = format_comma_next(es, cw, cp);
    if (cond_end == nullptr) {
      format_log(es, "no condition matched in '%s'; using last arg", copy + 1);
      // Set just around the chosen text and cleared straight after, so that later expansions with
      // this state do not inherit it. Conditions are expanded outside that span.
      es->shell = shell;
      char *result = format_expand1(es, cp);
      es->shell = nullptr;
      return result;
    }
    char condition_small[FORMAT_SMALL_COPY];
    char *condition = format_copy_small(condition_small, cp, cond_end - cp);
    format_log(es, "condition is: %s", condition);
    // The condition is tried as a name first and expanded as a format only if that finds nothing.
    // An expansion that returns the same text had nothing to replace, so a bare unknown word
    // becomes null and false instead of being judged as non-empty text.
    char *value = format_lookup(ft, condition, modifiers, time_format);
    if (value == nullptr) {
      value = format_expand1(es, condition);
      if (strcmp(value, condition) == 0) {
        format_log(es, "condition '%s' not found; assuming false", condition);
        free(value);
        value = nullptr;
      }
    } else
      format_log(es, "condition '%s' found: %s", condition, value);
    int truth = format_true(value);
    free(value);

    const char *branch = cond_end + 1;
    // The branch's comma is taken before the truth is tested, because a false condition has to
    // move the walk past the branch too.
    const char *branch_end = format_comma_next(es, cw, branch);
    if (truth) {
      format_log(es, "condition '%s' is true", condition);
      format_free_small(condition_small, condition);
      char text_small[FORMAT_SMALL_COPY];
      char *text = format_copy_small(
          text_small, branch, branch_end != nullptr ? (size_t)(branch_end - branch) : strlen(branch));
      es->shell = shell;
      char *result = format_expand1(es, text);
      es->shell = nullptr;
      format_free_small(text_small, text);
      return result;
    }
    format_log(es, "condition '%s' is false", condition);
    format_free_small(condition_small, condition);
    // A false condition whose value ends the text leaves no default: a,1 gives an empty string
    // when a is false.
    if (branch_end == nullptr) {
      format_log(es, "no condition matched in '%s'; using empty string", copy + 1);
      return xstrdup("");
    }
    cp = branch_end + 1;
  }
}

char *format_conditional(struct format_expand_state *es, const char *copy,
                         uint64_t modifiers, const char *time_format,
                         struct format_shell_state *shell) {
  struct format_comma_walk cw;
  format_comma_start(&cw, copy + 1);
  // The inner function returns from several places; calling it from here lets one format_comma_end
  // cover them all.
  char *value = format_conditional1(es, copy, modifiers, time_format, shell, &cw);
  format_comma_end(&cw);
  return value;
}

char *format_repeat(struct format_expand_state *es, const char *copy, int *failed) {
  char *left, *right;
  // A missing comma sets failed and returns null. A bad count or an overlong result gives an empty
  // string and leaves failed untouched.
  if (format_split_pair(es, copy, &left, &right) != 0) {
    format_log(es, "repeat syntax error: %s", copy);
    *failed = 1;
    return nullptr;
  }
  const char *errstr;
  long long n = strtonum(right, 1, FORMAT_REPEAT_MAX_COUNT, &errstr);
  char *value;
  if (errstr != nullptr)
    value = xstrdup("");
  else if (*left != '\0' && n > (long long)(FORMAT_REPEAT_MAX_BYTES / strlen(left))) {
    // Dividing the limit avoids multiplying before the size is known to fit: 10 bytes may be
    // repeated 6553 times, not 6554. The empty text is excluded first because its length would be
    // the divisor.
    format_log(es, "repeat is too long: %s", left);
    value = xstrdup("");
  } else {
    size_t len = strlen(left);
    value = (char *)xmalloc(len * n + 1);
    for (long long i = 0; i < n; i++)
      memcpy(value + i * len, left, len);
    value[len * n] = '\0';
  }
  free(right);
  free(left);
  return value;
}

// One cycle timer per client: a status line showing "A" values is redrawn 100 ms later, so the
// next part appears in step with the clock. Timers go with the client (format_lost_client).
static std::map<struct client *, struct event *> format_cycle_timers;

static void format_cycle_timer_fired(int, short, void *arg) {
  format_services.client_redraw_status((struct client *)arg);
}

static void format_cycle_start(struct client *c) {
  struct event *ev;
  auto it = format_cycle_timers.find(c);
  if (it == format_cycle_timers.end()) {
    ev = evtimer_new(osdep_event_base(), format_cycle_timer_fired, c);
    if (ev == nullptr)
      return;
    format_cycle_timers.emplace(c, ev);
  } else
    ev = it->second;
  // A pending timer is left alone, since adding it again would postpone it; several cycles in one
  // line thus share a redraw. It fires once, and redraws stop when format_cycle no longer asks for
  // one.
  if (!evtimer_pending(ev, nullptr)) {
    struct timeval tv = {0, 100000};
    evtimer_add(ev, &tv);
  }
}

// This has to run while the client's address is still its own, because the timer carries that
// pointer and the map is keyed by it. event_free also cancels a pending timer.
void format_cycle_lost_client(struct client *c) {
  auto it = format_cycle_timers.find(c);
  if (it == format_cycle_timers.end())
    return;
  event_free(it->second);
  format_cycle_timers.erase(it);
}

char *format_cycle(struct format_expand_state *es, const char *copy,
                   unsigned int interval) {
  struct format_tree *ft = es->ft;
  if (!(ft->flags & FORMAT_STATUS_LINE) || (es->flags & FORMAT_EXPAND_NOCYCLE) || *copy == '\0')
    return xstrdup("");
  unsigned int n = 1;
  for (const char *cp = copy; *cp != '\0'; cp++) {
    if (*cp == ',')
      n++;
  }
  // The interval counts tenths of a second and must not be 0. For a,b,c with interval 5, a start
  // time of 1300 ms gives 2 and picks c, and 1700 ms gives 3 and wraps to a.
  unsigned int idx = (unsigned int)((es->start_ms / (100ULL * interval)) % n);
  const char *cp = copy;
  // The index is below the number of parts, so strchr finds a comma on each step.
  for (unsigned int i = 0; i < idx; i++)
    cp = strchr(cp, ',') + 1;
  size_t len = strcspn(cp, ",");
  char *value = xstrndup(cp, len);
  // A single part does not change, so it needs no timer.
  if (n >= 2 && ft->client != nullptr && osdep_event_base() != nullptr)
    format_cycle_start(ft->client);
  format_log(es, "cycle '%s' is: %s", copy, value);
  return value;
}

char *format_colour(struct format_tree *ft, const char *s, uint64_t modifiers) {
  if (modifiers & (FORMAT_COLOUR_FG | FORMAT_COLOUR_BG)) {
    if (strcasecmp(s, "none") == 0)
      return xstrdup("\033[0m");
    int c = colour_fromstring(s);
    if (c == -1)
      return xstrdup("");
    const char *esc = colour_toescape(ft->c, c, (modifiers & FORMAT_COLOUR_BG) != 0);
    return xstrdup(esc != nullptr ? esc : "");
  }
  int c = colour_fromstring(s);
  if (c == -1)
    return xstrdup("");
  // A colour can be recognised and still have no RGB form, which also gives an empty string. The
  // mask below keeps the low 24 bits, so six digits are printed.
  c = colour_force_rgb(c);
  if (c == -1)
    return xstrdup("");
  return format_printf("%06x", (unsigned int)(c & 0xffffff));
}

char *format_client_query(struct format_tree *ft, const char *body, uint64_t modifiers) {
  char *value = nullptr;
  // An unusable client gives an empty string, not 0. If several of the modifiers are set, the last
  // one tested wins and the earlier value is freed; null is left when none is set.
  if (!format_services.client_usable(ft->c))
    return xstrdup("");
  if (modifiers & FORMAT_CAPABILITY)
    value = xstrdup(format_services.client_has_capability(ft->c, body) ? "1" : "0");
  if (modifiers & FORMAT_FEATURE) {
    free(value);
    value = xstrdup(format_services.client_has_feature(ft->c, body) ? "1" : "0");
  }
  if (modifiers & FORMAT_CLIENT_ENV) {
    free(value);
    const char *env = format_services.client_environ(ft->c, body);
    value = xstrdup(env != nullptr ? env : "");
  }
  return value;
}
