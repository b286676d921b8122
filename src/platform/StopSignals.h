#pragma once

// SIGINT and SIGTERM ask the process to stop: the player polls the flag between frames and
// between the operators it loads, finishes what it writes and exits 128 + the signal. A second
// SIGINT ends the process at once, for when a frame or an operator never finishes.
namespace StopSignals {

// Blocks the signals and takes them on a thread of its own. Call before any other thread starts
// (and before SDL, which would otherwise turn them into window events nobody reads headless).
// Child processes get an empty signal mask back (see VideoEncoder).
void Install();
// The first stop signal received, or 0.
int Received();
inline bool Requested() { return Received() != 0; }
// 130 for SIGINT, 143 for SIGTERM, 0 without a signal.
int ExitCode();

}  // namespace StopSignals
