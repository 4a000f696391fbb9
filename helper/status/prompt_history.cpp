// The two process-wide prompt histories with their file, and command-name completion.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/log.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd.h"
#include "helper/format/options.h"
#include "helper/status/prompt.h"

// Replaces input characters in place (prompt.cpp).
void prompt_splice(struct prompt *p, size_t at, size_t remove, const struct utf8_data *ud,
                   size_t n);

// A history-file line longer than this is skipped: no typed command comes near it.
static const size_t PROMPT_HISTORY_LINE_MAX = 16384;
// The longest word that Tab completes; command names are far shorter.
static const size_t PROMPT_COMPLETE_WORD_MAX = 63;

// Each list runs from oldest to newest. The type is used as an index unchecked, so callers compare
// it with PROMPT_NTYPES first.
static std::vector<std::string> &prompt_histories(unsigned int type) {
  static std::vector<std::string> lists[PROMPT_NTYPES];
  return lists[type];
}

// A negative limit counts as 0, which prompt_add_history takes as keeping no history at all.
static unsigned int prompt_history_limit(void) {
  long long limit = options_get_number(global_options, "prompt-history-limit");
  return limit < 0 ? 0 : (unsigned int)limit;
}

// Only a repeat of the newest entry is dropped; the same line further back is stored again. The
// limit is read at each call, so a lowered limit takes effect at the next add.
void prompt_add_history(const char *line, unsigned int type) {
  if (type >= PROMPT_NTYPES)
    return;
  std::vector<std::string> &h = prompt_histories(type);
  unsigned int limit = prompt_history_limit();
  if (limit == 0) {
    h.clear();
    return;
  }
  if (h.empty() || h.back() != line) {
    // Makes room for the new entry: with 5 entries and a limit of 3, the oldest 3 go, and the
    // append brings the list back to 3.
    if (h.size() >= limit)
      h.erase(h.begin(), h.begin() + (ptrdiff_t)(h.size() - limit + 1));
    h.emplace_back(line);
  } else if (h.size() > limit) {
    // A repeated line adds nothing, but the list may still be over a limit that was lowered since.
    h.erase(h.begin(), h.begin() + (ptrdiff_t)(h.size() - limit));
  }
}

// idx counts back from the newest entry, and 0 means none is chosen. With "ls" then "ps" stored,
// the calls give "ps" at 1, "ls" at 2, then none with idx left at 2. The text belongs to the list
// and holds only until that history changes.
const char *prompt_up_history(unsigned int *idx, unsigned int type) {
  if (type >= PROMPT_NTYPES)
    return nullptr;
  std::vector<std::string> &h = prompt_histories(type);
  if (h.empty() || *idx >= h.size())
    return nullptr;
  (*idx)++;
  return h[h.size() - *idx].c_str();
}

// The way back from prompt_up_history: stepping from 1 to 0 gives an empty line, not null.
const char *prompt_down_history(unsigned int *idx, unsigned int type) {
  if (type >= PROMPT_NTYPES)
    return "";
  std::vector<std::string> &h = prompt_histories(type);
  if (*idx == 0 || h.empty())
    return "";
  (*idx)--;
  // idx is kept by the prompt while the list is shared, so the list may have shrunk below it since
  // the last key.
  if (*idx == 0 || *idx > h.size())
    return "";
  return h[h.size() - *idx].c_str();
}

unsigned int prompt_history_size(unsigned int type) {
  if (type >= PROMPT_NTYPES)
    return 0;
  return (unsigned int)prompt_histories(type).size();
}

// Here idx counts from the oldest entry, the other way round from prompt_up_history.
const char *prompt_history_get(unsigned int type, unsigned int idx) {
  if (type >= PROMPT_NTYPES || idx >= prompt_histories(type).size())
    return nullptr;
  return prompt_histories(type)[idx].c_str();
}

void prompt_history_clear(unsigned int type) {
  if (type < PROMPT_NTYPES)
    prompt_histories(type).clear();
}

// history-file with "~/" made absolute; none unless absolute or home-relative.
static char *prompt_history_path(void) {
  const char *file = options_get_string(global_options, "history-file");
  if (file == nullptr || *file == '\0')
    return nullptr;
  if (file[0] == '/')
    return xstrdup(file);
  // Relative paths and forms such as "~name/file" are refused.
  if (file[0] != '~' || file[1] != '/')
    return nullptr;
  const char *home = getenv("HOME");
  if (home == nullptr || *home == '\0')
    return nullptr;
  char *path;
  // Skipping only the '~' keeps the slash: "~/.hist" with a home of /home/u gives /home/u/.hist.
  // The caller frees it.
  xasprintf(&path, "%s%s", home, file + 1);
  return path;
}

// Adds to what is already in the lists, through prompt_add_history, so the limit and the check for
// repeats apply to loaded lines too. A file that can't be opened is only logged.
void prompt_load_history_file(const char *path) {
  log_debug("loading history from %s", path);
  FILE *f = fopen(path, "r");
  if (f == nullptr) {
    log_debug("%s: %s", path, strerror(errno));
    return;
  }
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, f)) != -1) {
    if ((size_t)n > PROMPT_HISTORY_LINE_MAX)
      continue;
    if (n > 0 && line[n - 1] == '\n')
      line[--n] = '\0';
    // Only the first colon can end a type name: "command:a:b" stores "a:b". In "foo:bar" the
    // prefix is no type, so the colon is put back and the whole line becomes a command.
    char *colon = strchr(line, ':');
    if (colon != nullptr) {
      *colon = '\0';
      unsigned int type = prompt_type(line);
      if (type != PROMPT_TYPE_INVALID) {
        prompt_add_history(colon + 1, type);
        continue;
      }
      *colon = ':';
    }
    prompt_add_history(line, PROMPT_TYPE_COMMAND);
  }
  free(line);
  fclose(f);
}

int prompt_save_history_file(const char *path) {
  log_debug("saving history to %s", path);
  // Typed commands may hold anything the user typed: the file is private to them.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd == -1) {
    log_debug("%s: %s", path, strerror(errno));
    return -1;
  }
  // The mode given to open applies only when the file is created; a file that was already there
  // keeps its old mode without this.
  fchmod(fd, 0600);
  FILE *f = fdopen(fd, "w");
  // From here the stream owns fd and fclose closes it, so fd is closed by hand only when fdopen
  // fails.
  if (f == nullptr) {
    close(fd);
    return -1;
  }
  for (unsigned int type = 0; type < PROMPT_NTYPES; type++) {
    for (const std::string &entry : prompt_histories(type))
      fprintf(f, "%s:%s\n", prompt_type_string(type), entry.c_str());
  }
  // Buffered lines may reach the disk only now, so a full disk can first show in this result.
  return fclose(f) == 0 ? 0 : -1;
}

void prompt_load_history(void) {
  char *path = prompt_history_path();
  if (path != nullptr)
    prompt_load_history_file(path);
  free(path);
}

void prompt_save_history(void) {
  char *path = prompt_history_path();
  if (path != nullptr)
    prompt_save_history_file(path);
  free(path);
}

// Completion.

void prompt_clear_completion(struct prompt *p) {
  // Leaves the list null and the count 0, so calling it again, or with nothing to clear, does no
  // harm.
  for (unsigned int i = 0; i < p->complete_count; i++)
    free(p->complete_list[i]);
  free(p->complete_list);
  p->complete_list = nullptr;
  p->complete_count = 0;
  free(p->complete_hint);
  p->complete_hint = nullptr;
}

// Matches by leading bytes against the command table, then against the alias names, which end at
// the '=' of each option value. An alias named like a listed command appears once.
static std::vector<std::string> prompt_complete_candidates(const char *word) {
  std::vector<std::string> list;
  size_t len = strlen(word);
  for (const struct cmd_entry **e = cmd_table; *e != nullptr; e++) {
    if (strncmp((*e)->name, word, len) == 0)
      list.emplace_back((*e)->name);
  }
  struct options_entry *o = options_get_only(global_options, "command-alias");
  if (o != nullptr) {
    for (struct options_array_item *a = options_array_first(o); a != nullptr;
         a = options_array_next(a)) {
      const char *value = a->value.string;
      const char *eq = value != nullptr ? strchr(value, '=') : nullptr;
      if (eq == nullptr)
        continue;
      std::string name(value, (size_t)(eq - value));
      if (strncmp(name.c_str(), word, len) == 0 &&
          std::find(list.begin(), list.end(), name) == list.end())
        list.push_back(name);
    }
  }
  std::sort(list.begin(), list.end());
  for (size_t i = 0; i < list.size(); i++)
    log_debug("complete %u: %s", (unsigned int)i, list[i].c_str());
  return list;
}

// Replaces input positions [start, end) with text and puts the cursor after it.
static void prompt_replace_word(struct prompt *p, size_t start, size_t end, const char *text) {
  // The converted text is freed right after the splice, so prompt_splice has to copy what it
  // inserts. n leaves out the end entry.
  struct utf8_data *ud = utf8_fromcstr(text);
  size_t n = utf8_strlen(ud);
  prompt_splice(p, start, end - start, ud, n);
  free(ud);
  p->cursor = start + n;
}

// The word around the cursor: [*start, *end); 0 when it is not completable.
static int prompt_complete_word(struct prompt *p, size_t *start, size_t *end) {
  if (p->type != PROMPT_TYPE_COMMAND)
    return 0;
  size_t size = p->input_size, s = p->cursor, e = p->cursor;
  auto space = [&](size_t i) { return p->input[i].size == 1 && p->input[i].data[0] == ' '; };
  // Widens from the cursor in both directions, so Tab inside a word takes all of it. Only a word
  // starting at position 0 qualifies: in "ls sel" the word starts at 3 and is refused.
  while (s > 0 && !space(s - 1))
    s--;
  while (e < size && !space(e))
    e++;
  if (s != 0 || e == s)
    return 0;
  *start = s;
  *end = e;
  return 1;
}

void prompt_complete_with(struct prompt *p, const char *name) {
  size_t start, end;
  if (!prompt_complete_word(p, &start, &end))
    return;
  std::string text = std::string(name) + " ";
  prompt_replace_word(p, start, end, text.c_str());
  prompt_clear_completion(p);
}

// Returns 1 when the input was changed.
int prompt_complete(struct prompt *p) {
  size_t start, end;
  if (!prompt_complete_word(p, &start, &end))
    return 0;
  // The extra zeroed entry has size 0 and so ends the copy, which utf8_tocstr needs to know where
  // to stop.
  struct utf8_data *copy = static_cast<struct utf8_data *>(xcalloc(end - start + 1, sizeof *copy));
  memcpy(copy, p->input + start, (end - start) * sizeof *copy);
  char *word = utf8_tocstr(copy);
  free(copy);
  if (strlen(word) > PROMPT_COMPLETE_WORD_MAX) {
    free(word);
    return 0;
  }
  std::vector<std::string> list = prompt_complete_candidates(word);
  if (list.empty()) {
    free(word);
    return 0;
  }
  // The replacement is always longer than the word: it ends in a space, or it is a longer prefix.
  if (list.size() == 1) {
    prompt_replace_word(p, start, end, (list[0] + " ").c_str());
    free(word);
    return 1;
  }
  // Shortens the first candidate to what all of them share. For "sel", select-layout, select-pane
  // and select-window leave "select-".
  std::string prefix = list[0];
  for (const std::string &s : list) {
    size_t i = 0;
    while (i < prefix.size() && i < s.size() && prefix[i] == s[i])
      i++;
    prefix.resize(i);
  }
  int changed = prefix != word;
  if (changed) {
    prompt_replace_word(p, start, end, prefix.c_str());
  } else {
    // The word is already the whole common prefix, so the candidates are offered instead. The
    // input stays the same, so the result is 0 although there is a new hint to draw.
    p->complete_count = (unsigned int)list.size();
    p->complete_list = static_cast<char **>(xcalloc(list.size(), sizeof *p->complete_list));
    std::string hint;
    for (size_t i = 0; i < list.size(); i++) {
      p->complete_list[i] = xstrdup(list[i].c_str());
      hint += " " + list[i];
    }
    p->complete_hint = xstrdup(hint.c_str());
  }
  free(word);
  return changed;
}
