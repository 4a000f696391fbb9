#pragma once
// uishot's scenes of the whole terminal window: its controller over fake sessions.

#include <ostream>
#include <string>

#include "tests/tools/uishot_tabs.h"

bool isWindowScene(const std::string& name);
void listWindowScenes(std::ostream& out);
int runWindowScene(const std::string& name, const std::string& out, int width, int height, UishotWritePng write);
