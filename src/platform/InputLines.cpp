/*
 * Reads whatever the descriptor has ready without blocking, buffers bytes until a newline arrives,
 * then hands out one line per call.
 */
#include "platform/InputLines.h"

#include <poll.h>
#include <unistd.h>

bool InputLines::IsTerminal() const { return isatty(fd_) == 1; }

bool InputLines::Next(std::string& line) {
    while (buffer_.find('\n') == std::string::npos && !ended_) {
        pollfd ready{fd_, POLLIN, 0};
        // With a zero timeout, poll returns at once; POLLHUP lets the read observe end of input.
        if (poll(&ready, 1, 0) <= 0 || !(ready.revents & (POLLIN | POLLHUP))) break;
        char chunk[256];
        const ssize_t got = read(fd_, chunk, sizeof chunk);
        if (got <= 0) {
            ended_ = true;
            break;
        }
        buffer_.append(chunk, size_t(got));
    }
    const size_t end = buffer_.find('\n');
    if (end == std::string::npos) return false;
    line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return true;
}
