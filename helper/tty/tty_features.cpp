/*
 * Turns lists of feature names into bit masks and applies the capabilities behind the bits to a
 * terminal description. Names reach the client's requested and removed masks through
 * tty_parse_features, either directly or from the default list of a recognised terminal. The
 * terminal itself changes when tty_apply_features runs: it takes the requested mask without the
 * removed one, hands the capability strings to tty_term_apply and records the bits in
 * term->features, so that later calls skip them. tty_feature_present answers from those bits first
 * and from the description's own capabilities second.
 */
#include "helper/tty/tty_features.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/tty/client_record.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_term.h"

namespace {

// One bundle. The capabilities array ends with nullptr, and the pointer itself is nullptr for a
// feature that adds no capability, as utf8 does.
struct tty_feature {
  const char *name;
  const char *const *capabilities;
  uint32_t flags;
};

// The colour strings have three cases in terminfo's conditional form. For setab, colour 3 gives
// 43, colour 9 gives 101 (10 and then 9 less 8) and colour 200 gives 48;5;200.
const char *const tty_feature_256_caps[] = {
    "AX", "setab=\\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m",
    "setaf=\\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", nullptr};
const char *const tty_feature_appesc_caps[] = {"Enesc=\\E[?7727h", "Dsesc=\\E[?7727l", nullptr};
const char *const tty_feature_bpaste_caps[] = {"Enbp=\\E[?2004h", "Dsbp=\\E[?2004l", nullptr};
const char *const tty_feature_ccolour_caps[] = {"Cs=\\E]12;%p1%s\\a", "Cr=\\E]112\\a", nullptr};
const char *const tty_feature_clipboard_caps[] = {"Ms=\\E]52;%p1%s;%p2%s\\a", nullptr};
const char *const tty_feature_hyperlinks_caps[] = {"Hls=\\E]8;%?%p1%l%tid=%p1%s%;;%p2%s\\E\\\\",
                                                   nullptr};
const char *const tty_feature_cstyle_caps[] = {"Ss=\\E[%p1%d q", "Se=\\E[2 q", nullptr};
const char *const tty_feature_extkeys_caps[] = {"Eneks=\\E[>4;2m", "Dseks=\\E[>4m", nullptr};
const char *const tty_feature_focus_caps[] = {"Enfcs=\\E[?1004h", "Dsfcs=\\E[?1004l", nullptr};
// In terminfo notation a trailing "@" cancels a capability, so this feature takes function keys
// away where the others add something.
const char *const tty_feature_ignorefkeys_caps[] = {
    "kf0@",  "kf1@",  "kf2@",  "kf3@",  "kf4@",  "kf5@",  "kf6@",  "kf7@",  "kf8@",  "kf9@",
    "kf10@", "kf11@", "kf12@", "kf13@", "kf14@", "kf15@", "kf16@", "kf17@", "kf18@", "kf19@",
    "kf20@", "kf21@", "kf22@", "kf23@", "kf24@", "kf25@", "kf26@", "kf27@", "kf28@", "kf29@",
    "kf30@", "kf31@", "kf32@", "kf33@", "kf34@", "kf35@", "kf36@", "kf37@", "kf38@", "kf39@",
    "kf40@", "kf41@", "kf42@", "kf43@", "kf44@", "kf45@", "kf46@", "kf47@", "kf48@", "kf49@",
    "kf50@", "kf51@", "kf52@", "kf53@", "kf54@", "kf55@", "kf56@", "kf57@", "kf58@", "kf59@",
    "kf60@", "kf61@", "kf62@", "kf63@", nullptr};
const char *const tty_feature_margins_caps[] = {"Enmg=\\E[?69h", "Dsmg=\\E[?69l", "Clmg=\\E[s",
                                                "Cmg=\\E[%i%p1%d;%p2%ds", nullptr};
const char *const tty_feature_mouse_caps[] = {"kmous=\\E[M", nullptr};
const char *const tty_feature_osc7_caps[] = {"Swd=\\E]7;", "fsl=\\a", nullptr};
const char *const tty_feature_overline_caps[] = {"Smol=\\E[53m", nullptr};
const char *const tty_feature_progressbar_caps[] = {"Spb=\\E]9;4;%p1%d;%p2%d\\E\\\\", nullptr};
const char *const tty_feature_rectfill_caps[] = {"Rect", nullptr};
// Repeats the palette strings of the 256 feature, so a request for RGB alone brings both palette
// and direct colours.
const char *const tty_feature_rgb_caps[] = {
    "AX", "setrgbf=\\E[38;2;%p1%d;%p2%d;%p3%dm", "setrgbb=\\E[48;2;%p1%d;%p2%d;%p3%dm",
    "setab=\\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m",
    "setaf=\\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", nullptr};
const char *const tty_feature_sixel_caps[] = {"Sxl", nullptr};
const char *const tty_feature_strikethrough_caps[] = {"smxx=\\E[9m", nullptr};
// Parameter 1 less 1 is zero and picks "h", which starts a synchronised update; parameter 2 picks
// "l", which ends it.
const char *const tty_feature_sync_caps[] = {"Sync=\\E[?2026%?%p1%{1}%-%tl%eh%;", nullptr};
const char *const tty_feature_title_caps[] = {"tsl=\\E]0;", "fsl=\\a", nullptr};
// Setulc takes one number and splits it into three bytes: 0x112233 is sent as 17, 34 and 51.
const char *const tty_feature_usstyle_caps[] = {
    "Smulx=\\E[4::%p1%dm",
    "Setulc=\\E[58::2::%p1%{65536}%/%d::%p1%{256}%/%{255}%&%d::%p1%{255}%&%d%;m",
    "Setulc1=\\E[58::5::%p1%dm", "ol=\\E[59m", nullptr};

// The position of a feature is its bit in every feature mask.
const struct tty_feature tty_features[] = {
    {"256", tty_feature_256_caps, TERM_256COLOURS},
    {"appesc", tty_feature_appesc_caps, 0},
    {"bpaste", tty_feature_bpaste_caps, 0},
    {"ccolour", tty_feature_ccolour_caps, 0},
    {"clipboard", tty_feature_clipboard_caps, 0},
    {"hyperlinks", tty_feature_hyperlinks_caps, 0},
    {"cstyle", tty_feature_cstyle_caps, TERM_ONLYIFMISSING},
    {"extkeys", tty_feature_extkeys_caps, 0},
    {"focus", tty_feature_focus_caps, 0},
    {"ignorefkeys", tty_feature_ignorefkeys_caps, 0},
    {"margins", tty_feature_margins_caps, TERM_DECSLRM},
    {"mouse", tty_feature_mouse_caps, 0},
    {"osc7", tty_feature_osc7_caps, 0},
    {"overline", tty_feature_overline_caps, 0},
    {"progressbar", tty_feature_progressbar_caps, 0},
    {"rectfill", tty_feature_rectfill_caps, TERM_DECFRA},
    {"RGB", tty_feature_rgb_caps, TERM_256COLOURS | TERM_RGBCOLOURS},
    {"sixel", tty_feature_sixel_caps, TERM_SIXEL},
    {"strikethrough", tty_feature_strikethrough_caps, 0},
    {"sync", tty_feature_sync_caps, 0},
    {"title", tty_feature_title_caps, 0},
    {"usstyle", tty_feature_usstyle_caps, 0},
    {"utf8", nullptr, 0},
};
// Masks are built with 1 << i on an int, so the table, now 23 entries long, must stay shorter than
// an int has bits.
const int tty_nfeatures = sizeof tty_features / sizeof tty_features[0];

// The name is compared with strcmp, so case counts here, while the feature names in the list match
// in either case.
struct tty_default_entry {
  const char *name;
  const char *features;
};

// Each list may use only names from tty_features, because parsing ends at the first unknown one
// and would lose the rest.
const struct tty_default_entry tty_default_table[] = {
    {"mintty", "256,RGB,bpaste,clipboard,mouse,strikethrough,title,appesc,ccolour,cstyle,"
               "extkeys,margins,overline,usstyle"},
    {"vesk", "256,RGB,bpaste,clipboard,mouse,strikethrough,title,ccolour,cstyle,extkeys,focus,"
             "overline,usstyle,hyperlinks,progressbar"},
    {"rxvt-unicode", "256,bpaste,ccolour,cstyle,mouse,title,ignorefkeys"},
    {"iTerm2", "256,RGB,bpaste,clipboard,mouse,strikethrough,title,cstyle,extkeys,margins,"
               "usstyle,sync,osc7,hyperlinks,progressbar"},
    {"foot", "256,RGB,bpaste,clipboard,mouse,strikethrough,title,ccolour,cstyle,extkeys,usstyle,"
             "sync,osc7,hyperlinks"},
    {"WezTerm", "256,RGB,bpaste,clipboard,mouse,strikethrough,title,ccolour,cstyle,extkeys,focus,"
                "hyperlinks,margins,usstyle"},
    {"corvath", "256,RGB,bpaste,clipboard,mouse,strikethrough,title,ccolour,cstyle,extkeys,focus,"
                "margins,overline,hyperlinks,osc7,sync,usstyle,progressbar"},
    {"Rio", "256,RGB,bpaste,clipboard,mouse,strikethrough,title,ccolour,cstyle,focus,overline,"
            "hyperlinks,osc7,sync,usstyle,progressbar"},
    {"XTerm", "256,RGB,bpaste,clipboard,mouse,strikethrough,title,ccolour,cstyle,extkeys,focus"},
};

}  // namespace

// Works on a copy, since strsep writes into the string and the trailing "@" is cut off in place.
// The masks change name by name, so whatever was read before an unknown name has already taken
// effect.
void tty_parse_features(int *feat, const char *s, const char *separators, int *removed) {
  log_debug("adding terminal features %s", s);
  char *copy = xstrdup(s);
  char *loop = copy;
  char *next;
  while ((next = strsep(&loop, separators)) != nullptr) {
    size_t len = strlen(next);
    // The length check keeps an empty name from reading the byte before the string.
    bool remove = len > 0 && next[len - 1] == '@';
    if (remove)
      next[len - 1] = '\0';
    int i;
    for (i = 0; i < tty_nfeatures; i++) {
      if (strcasecmp(tty_features[i].name, next) == 0)
        break;
    }
    // An unknown or empty name ends the whole parse, not just its own entry: "256,nosuch,title"
    // sets 256 alone.
    if (i == tty_nfeatures) {
      log_debug("unknown terminal feature: %s", next);
      break;
    }
    if (remove) {
      log_debug("removing terminal feature: %s", tty_features[i].name);
      *feat &= ~(1 << i);
      if (removed != nullptr)
        *removed |= (1 << i);
    } else {
      // A recorded removal outlasts later requests. After "mouse@", a default list that names
      // mouse leaves the request mask as it was.
      if ((removed != nullptr && (*removed & (1 << i))) || (*feat & (1 << i)))
        continue;
      log_debug("adding terminal feature: %s", tty_features[i].name);
      *feat |= (1 << i);
    }
  }
  free(copy);
}

void tty_parse_client_features(struct client *c, const char *s, const char *separators) {
  tty_parse_features(&c->term_features, s, separators, &c->term_removed_features);
}

void tty_default_features(struct client *c, const char *name) {
  for (const auto &entry : tty_default_table) {
    if (strcmp(entry.name, name) == 0) {
      tty_parse_client_features(c, entry.features, ",");
      return;
    }
  }
}

// The next call overwrites the buffer, so a caller that keeps the text must copy it. Bits 0 and 16
// give "256,RGB", and an empty mask gives an empty string.
const char *tty_get_features(int feat) {
  static char s[512];
  *s = '\0';
  for (int i = 0; i < tty_nfeatures; i++) {
    if (~feat & (1 << i))
      continue;
    strlcat(s, tty_features[i].name, sizeof s);
    strlcat(s, ",", sizeof s);
  }
  // Drops the last comma. The check keeps strlen(s) - 1 from wrapping when no bit was set.
  if (*s != '\0')
    s[strlen(s) - 1] = '\0';
  return s;
}

int tty_feature_present(struct tty_term *term, const char *name) {
  struct client *c = term->tty != nullptr ? term->tty->client : nullptr;
  // utf8 has no capability to look for. Its state is the client flag that tty_apply_features sets,
  // so without a client the answer is 0.
  if (strcmp(name, "utf8") == 0)
    return c != nullptr && (c->flags & CLF_UTF8) ? 1 : 0;
  int i;
  for (i = 0; i < tty_nfeatures; i++) {
    if (strcmp(tty_features[i].name, name) == 0)
      break;
  }
  if (i == tty_nfeatures)
    return 0;
  if (term->features & (1u << i))
    return 1;
  const struct tty_feature *tf = &tty_features[i];
  // Names cannot prove these features: one has no list, the other cancels capabilities. Just the
  // applied bit above counts for them.
  if (tf->capabilities == nullptr || strcmp(tf->name, "ignorefkeys") == 0)
    return 0;
  if (tf->flags != 0 && (term->flags & tf->flags) != tf->flags)
    return 0;
  for (const char *const *cap = tf->capabilities; *cap != nullptr; cap++) {
    char capname[64];
    // Only the name is looked up, not the value: "Enbp=\\E[?2004h" is searched as Enbp, and "AX",
    // which has no "=", as a whole.
    size_t n = strcspn(*cap, "=");
    if (n >= sizeof capname)
      return 0;
    memcpy(capname, *cap, n);
    capname[n] = '\0';
    if (!tty_term_has_name(term, capname))
      return 0;
  }
  return 1;
}

// Needs term->tty and its client to be set. Nothing is undone here: a removal holds back a feature
// only while its bit is not yet in term->features.
int tty_apply_features(struct tty_term *term) {
  struct client *c = term->tty->client;
  uint32_t feat = (uint32_t)c->term_features & ~(uint32_t)c->term_removed_features;
  if (feat == 0)
    return 0;
  log_debug("applying terminal features: %s", tty_get_features((int)feat));

  for (int i = 0; i < tty_nfeatures; i++) {
    if ((term->features & (1u << i)) || (~feat & (1u << i)))
      continue;
    const struct tty_feature *tf = &tty_features[i];
    log_debug("applying terminal feature: %s", tf->name);
    if (tf->capabilities != nullptr) {
      for (const char *const *cap = tf->capabilities; *cap != nullptr; cap++) {
        log_debug("adding capability: %s", *cap);
        tty_term_apply(term, *cap, 1, tf->flags);
      }
    }
    // TERM_ONLYIFMISSING goes along with each capability above but is kept out of the terminal's
    // own flags.
    term->flags |= (tf->flags & ~TERM_ONLYIFMISSING);
    if (strcmp(tf->name, "utf8") == 0)
      c->flags |= CLF_UTF8;
  }
  // True when every wanted bit had been applied before, in which case the loop skipped them all.
  if ((term->features | feat) == term->features)
    return 0;
  term->features |= feat;
  return 1;
}
