// Paste buffers: named blocks of bytes that copies, the clipboard sequence and the buffer
// commands fill and pastes read. Automatic buffers are named from a counter and limited in number
// by the "buffer-limit" option; named buffers are kept until they are deleted or replaced.
#pragma once

#include <cstddef>
#include <ctime>

#include "helper/vesk.h"

// How many bytes of a buffer its sample shows, and so how long a sample may be before "..." is
// added.
#define PASTE_SAMPLE_BYTES 200

struct paste_buffer;

const char *paste_buffer_name(struct paste_buffer *pb);
unsigned int paste_buffer_order(struct paste_buffer *pb);
time_t paste_buffer_created(struct paste_buffer *pb);
const char *paste_buffer_data(struct paste_buffer *pb, size_t *size);

// The next older buffer after pb, or the newest with none; none after the oldest.
struct paste_buffer *paste_walk(struct paste_buffer *pb);
int paste_is_empty(void);
// The newest automatic buffer; *name (when given) points at its name.
struct paste_buffer *paste_get_top(const char **name);
struct paste_buffer *paste_get_name(const char *name);
void paste_free(struct paste_buffer *pb);
// Frees every buffer without telling anyone: for a server that is ending.
void paste_free_all(void);
// Each of these takes ownership of data (paste_set only when it succeeds).
void paste_add(const char *prefix, char *data, size_t size);
int paste_set(char *data, size_t size, const char *name, char **cause);
void paste_replace(struct paste_buffer *pb, char *data, size_t size);
int paste_rename(const char *oldname, const char *newname, char **cause);
char *paste_make_sample(struct paste_buffer *pb);
