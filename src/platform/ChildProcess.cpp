/*
 * Runs a function in a forked child and returns its string result through a pipe. Time-outs,
 * signals, running out of memory and bad exits become a one-line failure text. RunChild arms an
 * alarm, restores default crash handlers, optionally caps its address space, runs work, and writes
 * an 8-byte length followed by the answer. The parent reads until end of file or the deadline,
 * kills the child on time-out, reaps it, and classifies its wait status. If pipe or fork fails,
 * work runs in the calling process with no limits.
 */
#include "platform/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit status the child uses for a std::bad_alloc. The parent tests for it after waitpid and
// reports it as running out of memory.
constexpr int kOutOfMemoryExit = 86;
// Reserved up front from the child's announced answer size; larger answers still arrive, in steps.
constexpr uint64_t kMaxReservedAnswer = uint64_t(1) << 30;

// Loops over partial writes and retries on EINTR. It returns false on any other error or on a
// write of zero bytes.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The address space the child starts with: everything inherited from the parent.
uint64_t CurrentAddressSpace() {
    // The first field of /proc/self/statm is the total program size in pages, so it is multiplied
    // by the page size. If the file cannot be read it returns 0, and the limit becomes memoryBytes
    // alone.
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Ends only through _exit, which skips the destructors and atexit handlers copied from the parent.
[[noreturn]] void RunChild(int fd, const std::function<std::string()>& work, const ChildLimits& limits) {
    // A backstop in case the parent is gone and nobody is left to stop this process.
    alarm(limits.seconds + 5);
    // Crash handlers inherited from the parent (sanitizers, fuzzers, libraries) would report the
    // child's crash as the parent's; the child simply dies of the signal.
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM}) std::signal(signal, SIG_DFL);
    // The soft limit is the inherited size plus the allowance. Example: 200 MiB inherited and
    // memoryBytes of 512 MiB give 712 MiB. The hard limit is kept, and the soft limit is lowered
    // to it when the hard limit is finite.
    if (limits.memoryBytes) {
        const rlimit limit{CurrentAddressSpace() + limits.memoryBytes, RLIM_INFINITY};
        rlimit hard{};
        getrlimit(RLIMIT_AS, &hard);
        rlimit applied = limit;
        applied.rlim_max = hard.rlim_max;
        if (hard.rlim_max != RLIM_INFINITY && applied.rlim_cur > hard.rlim_max) applied.rlim_cur = hard.rlim_max;
        setrlimit(RLIMIT_AS, &applied);
    }
    std::string answer;
    // Only std::bad_alloc is caught. Any other exception ends the child through std::terminate,
    // which the parent sees as a signal.
    try {
        answer = work();
    } catch (const std::bad_alloc&) {
        _exit(kOutOfMemoryExit);
    }
    // The length goes first, in native byte order. The parent reads it on the same machine with
    // memcpy.
    const uint64_t size = answer.size();
    const bool ok = WriteAll(fd, &size, sizeof size) && WriteAll(fd, answer.data(), answer.size());
    _exit(ok ? 0 : 1);
}

}  // namespace

ChildOutcome RunInChildProcess(const std::function<std::string()>& work, const ChildLimits& limits) {
    ChildOutcome outcome;
    int fds[2];
    // Without a pipe no answer could come back, so work runs here, unbounded.
    if (pipe(fds) != 0) {
        outcome.answer = work();
        outcome.completed = true;
        return outcome;
    }
    // Flushing before fork keeps pending stdio output from being written once by each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        outcome.answer = work();
        outcome.completed = true;
        return outcome;
    }
    if (child == 0) {
        close(fds[0]);
        RunChild(fds[1], work, limits);
    }
    // The parent closes its write end so that read returns end of file once the child's end is
    // closed.
    close(fds[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
    std::string bytes;
    bool timedOut = false;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A deadline already passed counts as a time-out, even if data is still arriving.
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{fds[0], POLLIN, 0};
        // poll waits at most the milliseconds left. A zero return goes back to the deadline check.
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;  // the deadline is checked above
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file. An error other than EINTR also ends the loop, and the exit
        // status then decides the outcome.
        if (n <= 0) break;
        // Records whether the length prefix was complete before this chunk, so the reservation
        // happens only on the read that completes it.
        const bool sized = bytes.size() >= sizeof(uint64_t);
        bytes.append(buffer, static_cast<size_t>(n));
        if (!sized && bytes.size() >= sizeof(uint64_t)) {
            // The answer announces its size first: one allocation instead of repeated doubling.
            uint64_t announced = 0;
            std::memcpy(&announced, bytes.data(), sizeof announced);
            // Announced sizes up to 1 GiB are reserved in one step. Larger answers still arrive,
            // and the string grows as usual.
            if (announced <= kMaxReservedAnswer) bytes.reserve(sizeof announced + announced);
        }
    }
    close(fds[0]);
    // The child is killed only on time-out. Otherwise waitpid below waits for it to exit.
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // SIGALRM comes from the child's own backstop alarm, so it counts as a time-out too.
    if (timedOut || (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)) {
        outcome.failure = "gave up after " + std::to_string(limits.seconds) + " seconds";
    } else if (WIFSIGNALED(status)) {
        outcome.failure = "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryExit) {
        // Shown in MiB: a limit of 536870912 bytes prints as 512.
        outcome.failure = "ran out of memory (limit " + std::to_string(limits.memoryBytes >> 20) + " MiB)";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.failure = "failed (exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    } else {
        uint64_t size = 0;
        if (bytes.size() < sizeof size) {
            outcome.failure = "answer was cut short";
            return outcome;
        }
        std::memcpy(&size, bytes.data(), sizeof size);
        // The answer counts as complete only when the bytes are exactly the 8-byte prefix plus the
        // announced length.
        if (bytes.size() != sizeof size + size) {
            outcome.failure = "answer was cut short";
            return outcome;
        }
        outcome.answer.assign(bytes, sizeof size, std::string::npos);
        outcome.completed = true;
    }
    return outcome;
}
