// OSC 8 hyperlinks of a screen: cells store a number, the set maps it to the URI, the id the
// program gave and an id of this program's making that terminals use to group a link's cells.
// A set is reference counted; popups and copy mode share their pane's set.
#pragma once

#include <cstddef>

#include "helper/vesk.h"

struct hyperlinks;

struct hyperlinks *hyperlinks_init(void);
struct hyperlinks *hyperlinks_copy(struct hyperlinks *hl);
void hyperlinks_free(struct hyperlinks *hl);
void hyperlinks_reset(struct hyperlinks *hl);
unsigned int hyperlinks_put(struct hyperlinks *hl, const char *uri_in, const char *external_id_in);
// The same for a URI and an id given by their bytes (no NUL among them), an empty id for none.
unsigned int hyperlinks_put_text(struct hyperlinks *hl, const char *uri_in, size_t uri_len,
                                 const char *external_id_in, size_t external_id_len);
int hyperlinks_get(struct hyperlinks *hl, unsigned int inner, const char **uri_out,
                   const char **external_id_out, const char **internal_id_out);
