#pragma once
// surfacerun's own child: a program on the surface's pty that writes what the script asks and
// records what the terminal sends it, talking to surfacerun over a Unix socket.
//
// Frames on the socket: one type byte, a 32-bit length, the bytes. To the sink: 'O' output these
// bytes (the sink then asks for a device status report), 'X' exit with the status in the first
// byte. From the sink: 'A' the output before a status report was applied (its reply came back),
// 'I' input the sink received (status replies it asked for left out).

#include <cstdint>
#include <string>
#include <string_view>

namespace surfacerun {

int runSink(const char* socket_path);

bool sendFrame(int fd, char type, std::string_view bytes);
// Appends what arrived to `buffer` and takes one whole frame off its front; false when none is
// complete yet.
bool takeFrame(std::string& buffer, char& type, std::string& bytes);

}  // namespace surfacerun
