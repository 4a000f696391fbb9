// Key codes and their names.
#pragma once

#include "helper/screen/key_code.h"
#include "helper/vesk.h"

key_code key_string_lookup_string(const char *string);
const char *key_string_lookup_key(key_code key, int with_flags);
