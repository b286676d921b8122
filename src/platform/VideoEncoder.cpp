/*
 * Turns a stream of raw RGBA frames into an MP4 by running ffmpeg as a child process. Start
 * creates the output, a temporary log and a pipe, then spawns ffmpeg reading frames from that
 * pipe. WriteFrame pushes each frame as tightly packed rows. Finish closes the pipe and waits for
 * ffmpeg; when music is set, a second ffmpeg run joins the picture-only file with the audio, cut
 * to the frame count's length. A non-empty settings_.outputPath means a run is unfinished, and
 * Abandon uses it, child_ and pipe_ to stop the child and remove what was written.
 */
#include "platform/VideoEncoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

// Passed to posix_spawnp so each ffmpeg run gets the player's environment, including PATH and the
// override variable.
extern char** environ;

namespace {

// Prints one double with a printf format into a 64-byte buffer, which snprintf truncates if
// needed; "%.6f" with 2.5 gives "2.500000".
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The frames from the pipe as H.264 in an MP4 file.
std::vector<std::string> PictureArguments(const VideoSettings& s, const std::string& output) {
    // For example 1280 by 720 gives "1280x720".
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    // Raw frames carry no header, so ffmpeg is told the pixel format, size and rate of the stdin
    // stream; -y overwrites the file Start has already created.
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                     "-pix_fmt", "rgba", "-video_size", size, "-framerate",
                                     std::to_string(s.framesPerSecond), "-i", "pipe:0"};
    // yuv420p needs even sizes: an odd edge gets one black row or column.
    if ((s.width | s.height) & 1u) args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"});
    // An odd size such as 1281x720 gives (1281|720)&1 == 1, so the pad filter above makes the
    // picture 1282x720 before this yuv420p conversion; +faststart puts the index at the front of
    // the file.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                             "-movflags", "+faststart", "-f", "mp4", output});
    return args;
}

// The finished picture with the music from its start position, padded with silence or cut to
// exactly the picture's length.
std::vector<std::string> MusicArguments(const VideoSettings& s, const std::string& picture, double seconds) {
    // -ss before the second -i seeks into the music; the maps take video from the picture and
    // audio from the music; apad pads the audio without end, so -t cuts both, for example 300
    // frames at 60 per second give "-t 5.000000".
    return {"-hide_banner", "-loglevel", "error", "-y", "-i", picture, "-ss", Format("%.6f", s.musicStart),
            "-i", s.musicPath, "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-af", "apad", "-c:a", "aac",
            "-b:a", "192k", "-t", Format("%.6f", seconds), "-movflags", "+faststart", "-f", "mp4",
            s.outputPath};
}

}  // namespace

// A set but empty variable is ignored and "ffmpeg" is used.
std::string FfmpegProgram() {
    const char* override = std::getenv("QUOLM_FFMPEG");
    return override && *override ? override : "ffmpeg";
}

namespace {

// Follows the search posix_spawnp makes: a name with a slash is checked as it stands, otherwise
// each PATH entry is tried; an empty entry means the current folder, so "/usr/bin::/bin" tries
// /usr/bin/ffmpeg, ./ffmpeg, then /bin/ffmpeg. An unset PATH falls back to "/usr/bin:/bin".
bool ProgramOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace

bool VideoEncoder::CheckCanStart(const std::string& outputPath, std::string& error) {
    const std::string program = FfmpegProgram();
    if (!ProgramOnPath(program)) {
        error = program + " was not found: video capture needs ffmpeg (Debian package ffmpeg)";
        return false;
    }
    std::error_code ignored;
    // Recorded before the open, because O_CREAT would make the file exist; only a file this probe
    // created is unlinked. Without O_TRUNC an existing file keeps its contents.
    const bool existed = std::filesystem::exists(outputPath, ignored);
    const int probe = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (probe < 0) {
        error = "cannot write " + outputPath + ": " + std::strerror(errno);
        return false;
    }
    ::close(probe);
    if (!existed) ::unlink(outputPath.c_str());
    return true;
}

VideoEncoder::~VideoEncoder() {
    Abandon();
    delete[] packed_;
}

bool VideoEncoder::Start(const VideoSettings& settings, std::string& error) {
    // Stored first, so that Abandon on a later failure knows which files to remove and
    // PictureOutput knows whether music follows.
    settings_ = settings;
    if (settings.width == 0 || settings.height == 0) {
        error = "empty frame size";
        return false;
    }
    // Find an unwritable path now, in our words, rather than as a broken pipe later.
    const int probe = ::open(settings.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (probe < 0) {
        error = "cannot write " + settings.outputPath + ": " + std::strerror(errno);
        return false;
    }
    ::close(probe);

    // mkstemp replaces the X's and creates the file. If it fails, logPath_ stays empty, Spawn
    // sends output to /dev/null and ChildLogTail returns nothing. Only the name is kept: Spawn
    // reopens it for appending on each run.
    char logTemplate[] = "/tmp/quolm-ffmpeg-XXXXXX";
    const int logFd = ::mkstemp(logTemplate);
    if (logFd >= 0) logPath_ = logTemplate;
    int fds[2];
    // Both ends are close-on-exec: if ffmpeg inherited the write end it would never see end of
    // input. Spawn's dup2 gives it the read end as stdin.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        if (logFd >= 0) ::close(logFd);
        // Removes the output file truncated above and the log.
        Abandon();
        return false;
    }
    if (logFd >= 0) ::close(logFd);
    pid_t pid = -1;
    // The read end is closed in the player right after the spawn; only the child's stdin keeps it
    // open.
    const int spawned = Spawn(PictureArguments(settings, PictureOutput()), fds[0], pid);
    ::close(fds[0]);
    // Kept even when the spawn fails, so that Abandon closes it.
    pipe_ = fds[1];
    if (spawned != 0) {
        const std::string program = FfmpegProgram();
        // posix_spawnp reports an unfound program as ENOENT.
        error = spawned == ENOENT ? program + " was not found: video capture needs ffmpeg (Debian package ffmpeg)"
                                  : "cannot start " + program + ": " + std::strerror(spawned);
        Abandon();
        return false;
    }
    // child_ is set only for a running child, so Abandon never signals a pid that was not spawned.
    child_ = pid;
    // A dead reader must show up as an error from write, not kill the player.
    ::signal(SIGPIPE, SIG_IGN);
    // Reset for each run, because AddMusic derives the audio length from it.
    frames_ = 0;
    return true;
}

bool VideoEncoder::WriteFrame(const RgbaImageView& frame, std::string& error) {
    if (pipe_ < 0) {
        error = "the encoder is not running";
        return false;
    }
    // The raw stream has no per-frame header, so a frame of another size would shift every later
    // frame.
    if (frame.width != settings_.width || frame.height != settings_.height) {
        error = "frame size changed during capture";
        return false;
    }
    // For example width 1280 gives 5120 bytes per row, and 720 rows give 3,686,400 bytes.
    const size_t rowBytes = size_t(frame.width) * 4;
    const size_t bytes = rowBytes * frame.height;
    const uint8_t* data = frame.pixels;
    // Rows with padding are copied one by one into packed_, which is allocated on first use and
    // reused for later frames.
    if (frame.rowPitch != rowBytes) {
        if (!packed_) packed_ = new uint8_t[bytes];
        for (uint32_t y = 0; y < frame.height; ++y)
            std::memcpy(packed_ + y * rowBytes, frame.pixels + size_t(y) * frame.rowPitch, rowBytes);
        data = packed_;
    }
    size_t done = 0;
    while (done < bytes) {
        // A pipe write may take only part of the frame; the loop resumes from done.
        const ssize_t n = ::write(pipe_, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        // With SIGPIPE ignored, a reader that has gone away shows up here as EPIPE.
        if (n <= 0) {
            const int code = errno;
            error = "ffmpeg stopped taking frames (" + std::string(std::strerror(code)) + ")";
            const std::string tail = ChildLogTail();
            if (!tail.empty()) error += ": " + tail;
            return false;
        }
        done += size_t(n);
    }
    // Counted only once the whole frame is in the pipe.
    ++frames_;
    return true;
}

bool VideoEncoder::Finish(std::string& error) {
    if (child_ < 0) {
        error = "the encoder is not running";
        return false;
    }
    ::close(pipe_);
    pipe_ = -1;
    // With the pipe closed ffmpeg reads end of input, finishes the file and exits; the wait is
    // retried when a signal interrupts it.
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared before Abandon, so the already reaped child is not signalled again.
    child_ = -1;
    // A nonzero exit or death by a signal both count as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "ffmpeg failed";
        const std::string tail = ChildLogTail();
        if (!tail.empty()) error += ": " + tail;
        Abandon();
        return false;
    }
    // The music step runs only when a music path is set; its failure also removes the output file.
    if (!settings_.musicPath.empty() && !AddMusic(error)) {
        Abandon();
        return false;
    }
    // On success the log is no longer needed.
    if (!logPath_.empty()) ::unlink(logPath_.c_str());
    logPath_.clear();
    settings_.outputPath.clear();  // finished: nothing to remove any more
    return true;
}

// With music, ffmpeg first writes "<output>.picture.mp4", for example "clip.mp4.picture.mp4", and
// the real output only comes from AddMusic.
std::string VideoEncoder::PictureOutput() const {
    return settings_.musicPath.empty() ? settings_.outputPath : settings_.outputPath + ".picture.mp4";
}

int VideoEncoder::Spawn(const std::vector<std::string>& args, int stdinFd, pid_t& pid) {
    // Opened in append mode for each spawn, so the music run adds to the picture run's messages
    // instead of overwriting them.
    int logFd = logPath_.empty() ? -1 : ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A stdinFd of -1 gives the child /dev/null as stdin.
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    } else if (nullFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, nullFd, 0);
    }
    // stdout and stderr both go to the log, else to /dev/null; if both opens failed the child
    // keeps the player's streams.
    const int out = logFd >= 0 ? logFd : nullFd;
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
    }
    // A process group of its own: a Ctrl-C on the terminal goes to the player, which then ends
    // the video cleanly, instead of killing the encoder mid-file.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The player blocks its stop signals; the encoder must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    // Group 0 with POSIX_SPAWN_SETPGROUP makes the child leader of a new group named by its own
    // pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    const std::string program = FfmpegProgram();
    // argv needs non-const char pointers, so the arguments are copied into list, which must
    // outlive the posix_spawnp call.
    std::vector<std::string> list = args;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& a : list) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp searches PATH and returns the error number instead of setting errno.
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child holds its own duplicates of these descriptors, so the player's copies can be
    // closed.
    if (logFd >= 0) ::close(logFd);
    if (nullFd >= 0) ::close(nullFd);
    return spawned;
}

bool VideoEncoder::AddMusic(std::string& error) {
    const std::string picture = PictureOutput();
    // For example 450 frames at 60 per second give 7.5 seconds.
    const double seconds = double(frames_) / settings_.framesPerSecond;
    pid_t pid = -1;
    // No stdin pipe here: the child reads /dev/null, not the player's terminal.
    const int spawned = Spawn(MusicArguments(settings_, picture, seconds), -1, pid);
    int status = 0;
    if (spawned == 0) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::unlink(picture.c_str());
    // The picture-only file is deleted before this check, on success and failure alike; status
    // stays 0 when the spawn failed, so spawned is tested first.
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "ffmpeg could not add the music " + settings_.musicPath;
        const std::string tail = ChildLogTail();
        if (!tail.empty()) error += ": " + tail;
        return false;
    }
    return true;
}

// Each step is guarded by its own field and resets it, so a second call does nothing more; the
// destructor relies on this after Finish.
void VideoEncoder::Abandon() {
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    // SIGTERM is followed by a wait, so the child is reaped.
    if (child_ > 0) {
        ::kill(child_, SIGTERM);
        int status;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    // A non-empty output path means the run did not finish; Finish clears it on success, so a
    // later Abandon leaves the finished video alone.
    if (!settings_.outputPath.empty()) {
        if (!settings_.musicPath.empty()) RemovePartialFile(PictureOutput());
        RemovePartialFile(settings_.outputPath);
        settings_.outputPath.clear();
    }
    if (!logPath_.empty()) {
        ::unlink(logPath_.c_str());
        logPath_.clear();
    }
}

// Returns the last non-empty line of the log, for example "b" for "a\nb\n\n"; an empty or
// unreadable log gives an empty string.
std::string VideoEncoder::ChildLogTail() const {
    if (logPath_.empty()) return {};
    std::ifstream in(logPath_);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}
