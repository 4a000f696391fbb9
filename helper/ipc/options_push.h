// Bringing the running server in line with an option that has just been stored.
#pragma once

// Called after the value of the option name is stored.
void options_push_changes(const char *name);
