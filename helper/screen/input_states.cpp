// The pane parser's states and their transition tables, which the step loop (input.cpp) indexes
// by state and byte.
#include "helper/screen/input.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <endian.h>

#include "helper/base/log.h"
#include "helper/screen/input_internal.h"

// CAN and SUB abandon any sequence; ESC starts a new one. Every state but the DCS body has them.
#define INPUT_STATE_ANYWHERE                                      \
  {0x18, 0x18, input_c0_dispatch, &input_state_ground},           \
  {0x1a, 0x1a, input_c0_dispatch, &input_state_ground},           \
  {0x1b, 0x1b, nullptr, &input_state_esc_enter}

#define INPUT_C0_AS_GROUND                      \
  {0x00, 0x17, input_c0_dispatch, nullptr},     \
  {0x19, 0x19, input_c0_dispatch, nullptr},     \
  {0x1c, 0x1f, input_c0_dispatch, nullptr}

#define INPUT_C0_NOTHING          \
  {0x00, 0x17, nullptr, nullptr}, \
  {0x19, 0x19, nullptr, nullptr}, \
  {0x1c, 0x1f, nullptr, nullptr}

#define INPUT_END {-1, -1, nullptr, nullptr}

static const struct input_transition input_ground_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x7e, input_print_char, nullptr},
    {0x7f, 0x7f, nullptr, nullptr},
    {0x80, 0xff, input_top_bit_set, nullptr},
    INPUT_END,
};

static const struct input_transition input_esc_enter_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x2f, input_collect_intermediate, &input_state_esc_intermediate},
    {0x30, 0x4f, input_esc_dispatch, &input_state_ground},
    {0x50, 0x50, nullptr, &input_state_dcs_enter},
    {0x51, 0x57, input_esc_dispatch, &input_state_ground},
    {0x58, 0x58, nullptr, &input_state_consume_st},
    {0x59, 0x59, input_esc_dispatch, &input_state_ground},
    {0x5a, 0x5a, input_esc_dispatch, &input_state_ground},
    {0x5b, 0x5b, nullptr, &input_state_csi_enter},
    {0x5c, 0x5c, input_esc_dispatch, &input_state_ground},
    {0x5d, 0x5d, nullptr, &input_state_osc_string},
    {0x5e, 0x5e, nullptr, &input_state_consume_st},
    {0x5f, 0x5f, nullptr, &input_state_apc_string},
    {0x60, 0x6a, input_esc_dispatch, &input_state_ground},
    {0x6b, 0x6b, nullptr, &input_state_rename_string},
    {0x6c, 0x7e, input_esc_dispatch, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_esc_intermediate_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x2f, input_collect_intermediate, nullptr},
    {0x30, 0x7e, input_esc_dispatch, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_csi_enter_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x2f, input_collect_intermediate, &input_state_csi_intermediate},
    {0x30, 0x39, input_collect_parameter, &input_state_csi_parameter},
    {0x3a, 0x3a, input_collect_parameter, &input_state_csi_parameter},
    {0x3b, 0x3b, input_collect_parameter, &input_state_csi_parameter},
    {0x3c, 0x3f, input_collect_intermediate, &input_state_csi_parameter},
    {0x40, 0x7e, input_csi_dispatch, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_csi_parameter_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x2f, input_collect_intermediate, &input_state_csi_intermediate},
    {0x30, 0x3b, input_collect_parameter, nullptr},
    {0x3c, 0x3f, nullptr, &input_state_csi_ignore},
    {0x40, 0x7e, input_csi_dispatch, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_csi_intermediate_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x2f, input_collect_intermediate, nullptr},
    {0x30, 0x3f, nullptr, &input_state_csi_ignore},
    {0x40, 0x7e, input_csi_dispatch, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_csi_ignore_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x3f, nullptr, nullptr},
    {0x40, 0x7e, nullptr, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_dcs_enter_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0x2f, input_collect_intermediate, &input_state_dcs_intermediate},
    {0x30, 0x39, input_collect_parameter, &input_state_dcs_parameter},
    {0x3a, 0x3a, nullptr, &input_state_dcs_ignore},
    {0x3b, 0x3b, input_collect_parameter, &input_state_dcs_parameter},
    {0x3c, 0x3f, input_collect_intermediate, &input_state_dcs_parameter},
    {0x40, 0x7e, input_collect_string, &input_state_dcs_handler},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_dcs_parameter_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0x2f, input_collect_intermediate, &input_state_dcs_intermediate},
    {0x30, 0x39, input_collect_parameter, nullptr},
    {0x3a, 0x3a, nullptr, &input_state_dcs_ignore},
    {0x3b, 0x3b, input_collect_parameter, nullptr},
    {0x3c, 0x3f, nullptr, &input_state_dcs_ignore},
    {0x40, 0x7e, input_collect_string, &input_state_dcs_handler},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_dcs_intermediate_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0x2f, input_collect_intermediate, nullptr},
    {0x30, 0x3f, nullptr, &input_state_dcs_ignore},
    {0x40, 0x7e, input_collect_string, &input_state_dcs_handler},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_dcs_handler_table[] = {
    {0x00, 0x1a, input_collect_string, nullptr},
    {0x1b, 0x1b, nullptr, &input_state_dcs_escape},
    {0x1c, 0xff, input_collect_string, nullptr},
    INPUT_END,
};

static const struct input_transition input_dcs_escape_table[] = {
    {0x00, 0x5b, input_collect_string, &input_state_dcs_handler},
    {0x5c, 0x5c, input_dcs_dispatch, &input_state_ground},
    {0x5d, 0xff, input_collect_string, &input_state_dcs_handler},
    INPUT_END,
};

static const struct input_transition input_dcs_ignore_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_osc_string_table[] = {
    INPUT_STATE_ANYWHERE,
    {0x00, 0x06, nullptr, nullptr},
    {0x07, 0x07, input_end_bel, &input_state_ground},
    {0x08, 0x17, nullptr, nullptr},
    {0x19, 0x19, nullptr, nullptr},
    {0x1c, 0x1f, nullptr, nullptr},
    {0x20, 0xff, input_collect_string, nullptr},
    INPUT_END,
};

static const struct input_transition input_apc_string_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0xff, input_collect_string, nullptr},
    INPUT_END,
};

static const struct input_transition input_rename_string_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0xff, input_collect_string, nullptr},
    INPUT_END,
};

static const struct input_transition input_consume_st_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0xff, nullptr, nullptr},
    INPUT_END,
};

const struct input_state input_state_ground = {0, "ground", input_enter_ground, nullptr,
                                                input_ground_table};
const struct input_state input_state_esc_enter = {1, "esc_enter", input_clear_sequence, nullptr,
                                                  input_esc_enter_table};
const struct input_state input_state_esc_intermediate = {2, "esc_intermediate", nullptr, nullptr,
                                                         input_esc_intermediate_table};
const struct input_state input_state_csi_enter = {3, "csi_enter", input_clear_sequence, nullptr,
                                                  input_csi_enter_table};
const struct input_state input_state_csi_parameter = {4, "csi_parameter", nullptr, nullptr,
                                                      input_csi_parameter_table};
const struct input_state input_state_csi_intermediate = {5, "csi_intermediate", nullptr, nullptr,
                                                         input_csi_intermediate_table};
const struct input_state input_state_csi_ignore = {6, "csi_ignore", nullptr, nullptr,
                                                   input_csi_ignore_table};
const struct input_state input_state_dcs_enter = {7, "dcs_enter", input_enter_dcs, nullptr,
                                                  input_dcs_enter_table};
const struct input_state input_state_dcs_parameter = {8, "dcs_parameter", nullptr, nullptr,
                                                      input_dcs_parameter_table};
const struct input_state input_state_dcs_intermediate = {9, "dcs_intermediate", nullptr, nullptr,
                                                         input_dcs_intermediate_table};
const struct input_state input_state_dcs_handler = {10, "dcs_handler", nullptr, nullptr,
                                                    input_dcs_handler_table};
const struct input_state input_state_dcs_escape = {11, "dcs_escape", nullptr, nullptr,
                                                   input_dcs_escape_table};
const struct input_state input_state_dcs_ignore = {12, "dcs_ignore", nullptr, nullptr,
                                                   input_dcs_ignore_table};
const struct input_state input_state_osc_string = {13, "osc_string", input_enter_osc, input_exit_osc,
                                                   input_osc_string_table};
const struct input_state input_state_apc_string = {14, "apc_string", input_enter_apc, input_exit_apc,
                                                   input_apc_string_table};
const struct input_state input_state_rename_string = {15, "rename_string", input_enter_rename,
                                                      input_exit_rename,
                                                      input_rename_string_table};
const struct input_state input_state_consume_st = {16, "consume_st", input_enter_rename, nullptr,
                                                   input_consume_st_table};

const struct input_state *const input_states[] = {
    &input_state_ground,           &input_state_esc_enter,      &input_state_esc_intermediate,
    &input_state_csi_enter,        &input_state_csi_parameter,  &input_state_csi_intermediate,
    &input_state_csi_ignore,       &input_state_dcs_enter,      &input_state_dcs_parameter,
    &input_state_dcs_intermediate, &input_state_dcs_handler,    &input_state_dcs_escape,
    &input_state_dcs_ignore,       &input_state_osc_string,     &input_state_apc_string,
    &input_state_rename_string,    &input_state_consume_st,
};
const unsigned int input_states_count = sizeof input_states / sizeof input_states[0];
