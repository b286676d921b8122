#pragma once
#include <string>

// Whole lines typed on a file descriptor (standard input by default), taken without ever waiting:
// the frame loop asks once a frame. Partial lines wait in the buffer for their newline.
class InputLines {
public:
    explicit InputLines(int fd = 0) : fd_(fd) {}
    // True when the descriptor is a terminal.
    bool IsTerminal() const;
    // Takes the next complete line (without its newline); false when none is ready or the input
    // has ended.
    bool Next(std::string& line);
    bool Ended() const { return ended_; }

private:
    int fd_;
    bool ended_ = false;
    std::string buffer_;
};
