#pragma once
// windowgeom's commands for the tab strip, the pills, the sidebar and its rows.

#include <string>
#include <vector>

// The usage lines of these commands.
extern const char* kWindowgeomTabBarUsage;
// Runs one of them: 0 when done, 2 for a usage error, -1 when the command is none of them.
int windowgeomTabBar(const std::string& command, const std::vector<std::string>& args);
