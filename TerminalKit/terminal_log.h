#pragma once
// TerminalKit's messages: the platform log with the application's identifier as subsystem and the
// category "Terminal", at error level. Any thread.

#include <string>

namespace terminalkit {

void logError(const std::string& message);

}  // namespace terminalkit
