#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include <sys/types.h>

#include "platform/ImageWriters.h"

struct VideoSettings {
    std::string outputPath;  // .mp4
    uint32_t width = 0;
    uint32_t height = 0;
    int framesPerSecond = 60;
    std::string musicPath;     // empty: a silent video
    double musicStart = 0.0;   // seconds into the music where the video begins
};

// Raw RGBA frames piped into an ffmpeg child process that writes H.264 (yuv420p); the music is
// added as AAC when the frames are done, cut to exactly their length (muxing it live lets the
// sound run past the picture when frames arrive slowly). Every failure (no ffmpeg, an unwritable path, ffmpeg dying mid-way) is reported with the
// reason, and the partial output file is removed.
class VideoEncoder {
public:
    VideoEncoder() = default;
    ~VideoEncoder();  // an unfinished encoder is abandoned: the child is stopped, the file removed
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Before a long load: is the program there, can the output be created? Leaves no file behind.
    static bool CheckCanStart(const std::string& outputPath, std::string& error);
    bool Start(const VideoSettings& settings, std::string& error);
    bool WriteFrame(const RgbaImageView& frame, std::string& error);
    // Closes the pipe and waits for ffmpeg; false if it failed (the file is then removed).
    bool Finish(std::string& error);
    void Abandon();

    long long FramesWritten() const { return frames_; }

private:
    std::string ChildLogTail() const;
    std::string PictureOutput() const;
    // Runs ffmpeg with the arguments, output to the log; returns the spawn error or 0, and the pid.
    int Spawn(const std::vector<std::string>& args, int stdinFd, pid_t& pid);
    bool AddMusic(std::string& error);

    VideoSettings settings_;
    pid_t child_ = -1;
    int pipe_ = -1;
    std::string logPath_;
    long long frames_ = 0;
    uint8_t* packed_ = nullptr;
};

// The program the encoder runs: $QUOLM_FFMPEG when set (tests point it elsewhere), else "ffmpeg".
std::string FfmpegProgram();
