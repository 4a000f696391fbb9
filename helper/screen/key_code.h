// The layout of a key code (key_code, vesk.h): the key, its type, its modifiers and its flags.
// The terminals' keys are read into key codes, the pane's key encoding turns them into bytes
// (input_keys.h names the special keys) and key_string.h gives their names.
#pragma once

#include "helper/vesk.h"

// Bits 32-39 hold the key's type.
#define KEYC_TYPE_SHIFT 32
#define KEYC_TYPE_CHARACTER 0ULL
#define KEYC_TYPE_USER 1ULL
#define KEYC_TYPE_SPECIAL 2ULL
#define KEYC_MASK_TYPE (0xffULL << KEYC_TYPE_SHIFT)
#define KEYC_MASK_KEY 0xffffffffffULL  // value and type

#define KEYC_META 0x00100000000000ULL
#define KEYC_CTRL 0x00200000000000ULL
#define KEYC_SHIFT 0x00400000000000ULL
#define KEYC_MASK_MODIFIERS 0x00f00000000000ULL

#define KEYC_LITERAL 0x0001000000000000ULL
#define KEYC_KEYPAD 0x0002000000000000ULL
#define KEYC_CURSOR 0x0004000000000000ULL
#define KEYC_IMPLIED_META 0x0008000000000000ULL
#define KEYC_BUILD_MODIFIERS 0x0010000000000000ULL
#define KEYC_SENT 0x0040000000000000ULL
#define KEYC_MASK_FLAGS 0xff000000000000ULL

#define KEYC_SPECIAL(v) ((KEYC_TYPE_SPECIAL << KEYC_TYPE_SHIFT) | (v))
#define KEYC_USER(v) ((KEYC_TYPE_USER << KEYC_TYPE_SHIFT) | (v))
#define KEYC_NONE KEYC_SPECIAL(0)
#define KEYC_UNKNOWN KEYC_SPECIAL(1)
#define KEYC_ANY KEYC_SPECIAL(4)
#define KEYC_NUSER 1000
