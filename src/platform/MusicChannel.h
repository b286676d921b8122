#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "platform/AudioDecoder.h"
#include "platform/AudioDevice.h"

// One decoded piece of music played once through an output device. The position is what the
// listener hears: the frames the device has taken, minus its output latency, interpolated between
// the device's pulls with the monotonic clock. It never runs backwards and never jumps by a pull.
class MusicChannel final : public AudioSink {
public:
    explicit MusicChannel(DecodedAudio audio, MonotonicClock clock = &SteadySeconds);
    ~MusicChannel() override;
    MusicChannel(const MusicChannel&) = delete;
    MusicChannel& operator=(const MusicChannel&) = delete;

    // Opens the output through the factory (the device stays silent until Play).
    bool Open(const AudioDeviceFactory& factory, std::string& error);
    // Starts playing from the position (clamped to the music's length).
    void Play(double startSeconds = 0.0);
    // Holds the position where it is heard and silences the output; Resume goes on from there.
    void Pause();
    void Resume();
    bool Paused() const { return paused_; }
    // Moves the position (clamped to the music's length), playing or paused.
    void Seek(double seconds);
    // True from Play until the heard position reaches the end (a paused channel stays active).
    bool IsActive();
    // Seconds of music heard so far (the start position until the first pull is heard).
    double PositionSeconds();
    double LengthSeconds() const { return double(audio_.FrameCount()) / audio_.format.sampleRate; }
    const AudioFormat& Format() const { return audio_.format; }

    void Pull(float* out, int frames, double latencySeconds) override;

private:
    double EstimateLocked(double now) const;

    DecodedAudio audio_;
    MonotonicClock clock_;
    std::unique_ptr<AudioDevice> device_;
    bool playing_ = false;
    bool paused_ = false;
    double lastPosition_ = 0.0;  // main thread only

    // Shared with the device's thread.
    std::mutex mutex_;
    long long cursor_ = 0;        // next frame handed to the device
    long long anchorFrame_ = -1;  // first frame of the latest pull
    double anchorTime_ = 0.0;     // when that frame is heard
    double pullSeconds_ = 0.0;    // length of the latest pull
};

// Decodes the file and opens it on the default output. Null with the reason when either fails;
// outputFailed (when given) tells a missing or busy output device from an unreadable file.
std::unique_ptr<MusicChannel> LoadMusic(const std::string& path, std::string& error, bool* outputFailed = nullptr);
