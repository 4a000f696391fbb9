/*
 * Keeps the paste buffers in two maps that hold the same pointers, one for lookup by name and one
 * for age. paste_add and paste_set build a buffer and hand it to paste_insert, which numbers it,
 * files it in both maps and fires a change event; paste_free undoes this and fires a deletion
 * event. A buffer made by paste_add counts against the limit until it is freed or renamed. The
 * maps, the counters and the automatic flags have to change together.
 */
#include "helper/session/paste.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "helper/base/compat.h"
#include "helper/base/osdep.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/session/records_services.h"
#include "helper/format/options.h"

struct paste_buffer {
  // Owned by the buffer and measured by size, so it need not end in a NUL.
  char *data;
  size_t size;
  char *name;
  time_t created;
  // 1 for a buffer named by paste_add, 0 once it is renamed or when paste_set was given a name.
  int automatic;
  // The key in paste_by_time; it must not change while the buffer is filed there.
  unsigned int order;
};

// By name (byte-wise), and by order number (iterated from the highest, the newest, down).
static std::map<std::string, struct paste_buffer *> paste_by_name;
static std::map<unsigned int, struct paste_buffer *> paste_by_time;

// Advances with each name tried, including those already taken.
static unsigned int paste_next_index;
static unsigned int paste_next_order;
// Equals the number of filed buffers whose automatic flag is set; adding, freeing and renaming
// keep it so.
static unsigned int paste_num_automatic;

static void paste_fire(const char *event, const char *name) {
  struct event_payload *ep = records_services.payload_new();
  records_services.payload_string(ep, "paste_buffer", "%s", name);
  records_services.fire_event(event, ep);
}

const char *paste_buffer_name(struct paste_buffer *pb) {
  return pb->name;
}

unsigned int paste_buffer_order(struct paste_buffer *pb) {
  return pb->order;
}

time_t paste_buffer_created(struct paste_buffer *pb) {
  return pb->created;
}

// The pointer is the buffer's own storage, valid until the buffer is replaced or freed.
const char *paste_buffer_data(struct paste_buffer *pb, size_t *size) {
  if (size != nullptr)
    *size = pb->size;
  return pb->data;
}

struct paste_buffer *paste_walk(struct paste_buffer *pb) {
  if (pb == nullptr)
    return paste_by_time.empty() ? nullptr : paste_by_time.rbegin()->second;
  auto it = paste_by_time.find(pb->order);
  if (it == paste_by_time.end() || it == paste_by_time.begin())
    return nullptr;
  // A lower order number means older, so with orders 2, 5 and 7 the walk gives 7, 5, 2 and then
  // nullptr.
  return std::prev(it)->second;
}

int paste_is_empty(void) {
  return paste_by_time.empty();
}

struct paste_buffer *paste_get_top(const char **name) {
  for (auto it = paste_by_time.rbegin(); it != paste_by_time.rend(); ++it) {
    if (it->second->automatic) {
      if (name != nullptr)
        *name = it->second->name;
      return it->second;
    }
  }
  if (name != nullptr)
    *name = nullptr;
  return nullptr;
}

struct paste_buffer *paste_get_name(const char *name) {
  if (name == nullptr || *name == '\0')
    return nullptr;
  auto it = paste_by_name.find(name);
  return it == paste_by_name.end() ? nullptr : it->second;
}

void paste_free(struct paste_buffer *pb) {
  // Fired first, while the name is still allocated and the buffer can still be found.
  paste_fire("paste-buffer-deleted", pb->name);
  paste_by_name.erase(pb->name);
  paste_by_time.erase(pb->order);
  if (pb->automatic)
    paste_num_automatic--;
  free(pb->data);
  free(pb->name);
  free(pb);
}

void paste_free_all(void) {
  // Each buffer is in both maps, so going through one frees each exactly once. paste_free would
  // erase from the map being walked.
  for (auto &it : paste_by_name) {
    free(it.second->data);
    free(it.second->name);
    free(it.second);
  }
  paste_by_name.clear();
  paste_by_time.clear();
  paste_num_automatic = 0;
}

// The caller has set the name and made sure that no other buffer holds it; otherwise the map entry
// would be overwritten and the earlier buffer lost from lookup.
static void paste_insert(struct paste_buffer *pb) {
  pb->created = time(nullptr);
  pb->order = paste_next_order++;
  paste_by_name[pb->name] = pb;
  paste_by_time[pb->order] = pb;
  paste_fire("paste-buffer-changed", pb->name);
}

void paste_add(const char *prefix, char *data, size_t size) {
  if (size == 0) {
    free(data);
    return;
  }
  if (prefix == nullptr)
    prefix = "buffer";

  // Oldest first: the automatic buffers past the limit go, named ones stay and do not count.
  unsigned int limit = (unsigned int)options_get_number(global_options, "buffer-limit");
  for (auto it = paste_by_time.begin(); it != paste_by_time.end();) {
    struct paste_buffer *pb = it->second;
    // Step on before paste_free erases this entry, which would invalidate an iterator still on it.
    ++it;
    // Stops one below the limit to leave room for the new buffer: with a limit of 3 and 3
    // automatic buffers, one goes and the addition brings the count back to 3.
    if (paste_num_automatic < limit)
      break;
    if (pb->automatic)
      paste_free(pb);
  }

  struct paste_buffer *pb = (struct paste_buffer *)xcalloc(1, sizeof *pb);
  for (;;) {
    xasprintf(&pb->name, "%s%u", prefix, paste_next_index++);
    // A named buffer may already be called "buffer7", say; the next number is then tried rather
    // than replacing it.
    if (paste_get_name(pb->name) == nullptr)
      break;
    free(pb->name);
  }
  pb->data = data;
  pb->size = size;
  pb->automatic = 1;
  paste_num_automatic++;
  paste_insert(pb);
}

int paste_rename(const char *oldname, const char *newname, char **cause) {
  if (cause != nullptr)
    *cause = nullptr;
  if (oldname == nullptr || *oldname == '\0') {
    if (cause != nullptr)
      *cause = xstrdup("no buffer");
    return -1;
  }
  if (newname == nullptr || *newname == '\0') {
    if (cause != nullptr)
      *cause = xstrdup("new name is empty");
    return -1;
  }
  char *name = clean_name(newname, 0);
  if (name == nullptr) {
    if (cause != nullptr)
      xasprintf(cause, "invalid buffer name: %s", newname);
    return -1;
  }
  struct paste_buffer *pb = paste_get_name(oldname);
  if (pb == nullptr) {
    free(name);
    if (cause != nullptr)
      xasprintf(cause, "no buffer %s", oldname);
    return -1;
  }
  // Renaming to the same cleaned name succeeds without an event, and an automatic buffer stays
  // automatic.
  if (strcmp(pb->name, name) == 0) {
    free(name);
    return 0;
  }

  // The names differ here, so other cannot be pb. The buffer that held the new name is freed
  // before its map entry is reused.
  struct paste_buffer *other = paste_get_name(name);
  if (other != nullptr)
    paste_free(other);

  char *old = pb->name;
  paste_by_name.erase(old);
  pb->name = name;
  paste_by_name[pb->name] = pb;
  if (pb->automatic)
    paste_num_automatic--;
  // A renamed buffer leaves the automatic count and is no longer removed by the limit. Its order
  // is untouched, so it keeps its place in paste_walk.
  pb->automatic = 0;

  paste_fire("paste-buffer-deleted", old);
  paste_fire("paste-buffer-changed", pb->name);
  // The old name has to outlive the deletion event that carries it.
  free(old);
  return 0;
}

int paste_set(char *data, size_t size, const char *name, char **cause) {
  if (cause != nullptr)
    *cause = nullptr;
  if (size == 0) {
    free(data);
    return 0;
  }
  if (name == nullptr) {
    paste_add(nullptr, data, size);
    return 0;
  }
  if (*name == '\0') {
    if (cause != nullptr)
      *cause = xstrdup("empty buffer name");
    return -1;
  }
  // Every failure comes before the old buffer is touched, so a rejected name changes nothing and
  // leaves data with the caller.
  char *clean = clean_name(name, 0);
  if (clean == nullptr) {
    if (cause != nullptr)
      xasprintf(cause, "invalid buffer name: %s", name);
    return -1;
  }

  // An existing buffer is freed and a new one made, so the contents get a new order number and
  // become the newest.
  struct paste_buffer *old = paste_get_name(clean);
  if (old != nullptr)
    paste_free(old);

  struct paste_buffer *pb = (struct paste_buffer *)xcalloc(1, sizeof *pb);
  pb->name = clean;
  pb->data = data;
  pb->size = size;
  pb->automatic = 0;
  paste_insert(pb);
  return 0;
}

// Keeps the name, order and creation time, unlike paste_set on an existing name. data must not be
// the buffer's current block, which is freed first.
void paste_replace(struct paste_buffer *pb, char *data, size_t size) {
  free(pb->data);
  pb->data = data;
  pb->size = size;
  paste_fire("paste-buffer-changed", pb->name);
}

char *paste_make_sample(struct paste_buffer *pb) {
  const int flags = VIS_OCTAL | VIS_CSTYLE | VIS_TAB | VIS_NL;
  size_t len = pb->size < PASTE_SAMPLE_BYTES ? pb->size : PASTE_SAMPLE_BYTES;
  // Four characters for each byte, the length of an octal escape such as \001, plus 16 for the
  // ending: 200 bytes get 816.
  char *buf = (char *)xreallocarray(nullptr, len + 4, 4);
  int used = utf8_strvis(buf, pb->data, len, flags);
  // Escaping can pass the limit even for a small buffer: 150 bytes that become 600 characters are
  // cut to 200 and "..." is added, 203 in all.
  if (pb->size > PASTE_SAMPLE_BYTES || used > PASTE_SAMPLE_BYTES)
    strlcpy(buf + (used > PASTE_SAMPLE_BYTES ? PASTE_SAMPLE_BYTES : used), "...", 4);
  return buf;
}
