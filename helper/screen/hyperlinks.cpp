#include "helper/screen/hyperlinks.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "helper/base/compat.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"

// Longest URI kept, after visible encoding; longer links are refused.
#define MAX_HYPERLINK_URI_LENGTH 1024
// Links one set keeps: far more than a screen and its history show at once, and small enough that
// a program printing a new anonymous link for every character cannot grow the server without end.
#define MAX_HYPERLINKS 16384

// Internal ids are unique across every set of the process.
static unsigned long long hyperlinks_next_internal_id = 1;

struct hyperlinks_uri {
  struct hyperlinks *tree;
  unsigned int inner;
  char *external_id;  // the id the program gave, visibly encoded; empty when anonymous
  char *internal_id;  // "vesk%llX"
  char *uri;
};

namespace {

// Links with an id first, ordered by id then URI; anonymous ones by number, so none are equal.
struct hyperlinks_by_uri_less {
  bool operator()(const hyperlinks_uri *a, const hyperlinks_uri *b) const {
    bool anon_a = *a->external_id == '\0', anon_b = *b->external_id == '\0';
    if (anon_a != anon_b)
      return anon_b;
    if (anon_a)
      return a->inner < b->inner;
    int r = strcmp(a->external_id, b->external_id);
    if (r != 0)
      return r < 0;
    return strcmp(a->uri, b->uri) < 0;
  }
};

}  // namespace

struct hyperlinks {
  unsigned int next_inner;
  std::map<unsigned int, hyperlinks_uri *> by_inner;
  std::set<hyperlinks_uri *, hyperlinks_by_uri_less> by_uri;
  unsigned int references;
};

static void hyperlinks_remove(struct hyperlinks_uri *hlu) {
  struct hyperlinks *hl = hlu->tree;
  hl->by_inner.erase(hlu->inner);
  hl->by_uri.erase(hlu);
  free(hlu->external_id);
  free(hlu->internal_id);
  free(hlu->uri);
  delete hlu;
}

struct hyperlinks *hyperlinks_init(void) {
  auto *hl = new hyperlinks;
  hl->next_inner = 1;
  hl->references = 1;
  return hl;
}

struct hyperlinks *hyperlinks_copy(struct hyperlinks *hl) {
  hl->references++;
  return hl;
}

void hyperlinks_reset(struct hyperlinks *hl) {
  while (!hl->by_inner.empty())
    hyperlinks_remove(hl->by_inner.begin()->second);
}

void hyperlinks_free(struct hyperlinks *hl) {
  if (--hl->references == 0) {
    hyperlinks_reset(hl);
    delete hl;
  }
}

unsigned int hyperlinks_put(struct hyperlinks *hl, const char *uri_in,
                            const char *external_id_in) {
  char *uri, *external_id;
  if (external_id_in == nullptr)
    external_id_in = "";
  utf8_stravis(&uri, uri_in, VIS_OCTAL | VIS_CSTYLE);
  if (strlen(uri) > MAX_HYPERLINK_URI_LENGTH) {
    free(uri);
    return 0;
  }
  utf8_stravis(&external_id, external_id_in, VIS_OCTAL | VIS_CSTYLE);

  if (*external_id != '\0') {
    hyperlinks_uri find{};
    find.external_id = external_id;
    find.uri = uri;
    auto it = hl->by_uri.find(&find);
    if (it != hl->by_uri.end()) {
      free(uri);
      free(external_id);
      return (*it)->inner;
    }
  }

  if (hl->by_inner.size() >= MAX_HYPERLINKS) {
    free(uri);
    free(external_id);
    return 0;
  }
  auto *hlu = new hyperlinks_uri;
  hlu->tree = hl;
  hlu->inner = hl->next_inner++;
  hlu->external_id = external_id;
  xasprintf(&hlu->internal_id, "vesk%llX", hyperlinks_next_internal_id++);
  hlu->uri = uri;
  hl->by_inner[hlu->inner] = hlu;
  hl->by_uri.insert(hlu);
  return hlu->inner;
}

int hyperlinks_get(struct hyperlinks *hl, unsigned int inner, const char **uri_out,
                   const char **external_id_out, const char **internal_id_out) {
  auto it = hl->by_inner.find(inner);
  if (it == hl->by_inner.end())
    return 0;
  *uri_out = it->second->uri;
  if (external_id_out != nullptr)
    *external_id_out = it->second->external_id;
  if (internal_id_out != nullptr)
    *internal_id_out = it->second->internal_id;
  return 1;
}
