#include "helper/screen/hyperlinks.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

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

// The key of a link with an id: the id, a NUL, then the URI (neither holds a NUL once visibly
// encoded). Anonymous links are never looked up, so they have no key.
std::string hyperlinks_key(const char *external_id, const char *uri) {
  std::string key(external_id);
  key.push_back('\0');
  key.append(uri);
  return key;
}

}  // namespace

struct hyperlinks {
  unsigned int next_inner;
  std::map<unsigned int, hyperlinks_uri *> by_inner;
  // Links with an id by id and URI. A program that gives every link an id of its own fills the
  // set, and from then on each new link is looked up and refused: a hash keeps that lookup at a
  // few memory reads where a tree of thousands of links took dozens.
  std::unordered_map<std::string, hyperlinks_uri *> by_uri;
  unsigned int references;
};

static void hyperlinks_remove(struct hyperlinks_uri *hlu) {
  struct hyperlinks *hl = hlu->tree;
  hl->by_inner.erase(hlu->inner);
  if (*hlu->external_id != '\0')
    hl->by_uri.erase(hyperlinks_key(hlu->external_id, hlu->uri));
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

  std::string key;
  if (*external_id != '\0') {
    key = hyperlinks_key(external_id, uri);
    auto it = hl->by_uri.find(key);
    if (it != hl->by_uri.end()) {
      free(uri);
      free(external_id);
      return it->second->inner;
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
  if (!key.empty())
    hl->by_uri.emplace(std::move(key), hlu);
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
