/* The embedding interface compiled as C11: the action record's payload read the C way. */
#include "core/include/corvath.h"

uint32_t corvath_c_child_exit_code(corvath_action_s a) { return a.action.child_exited.exit_code; }
uint64_t corvath_c_child_runtime(corvath_action_s a) { return a.action.child_exited.runtime_ms; }
uint16_t corvath_c_key_sequence_mods(corvath_action_s a) { return a.action.key_sequence.mods; }
uint32_t corvath_c_key_sequence_key(corvath_action_s a) { return a.action.key_sequence.key; }
int8_t corvath_c_progress(corvath_action_s a) { return a.action.progress_report.progress; }
size_t corvath_c_url_len(corvath_action_s a) { return a.action.open_url.len; }
