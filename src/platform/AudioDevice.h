#pragma once
#include <functional>
#include <memory>
#include <string>

// What a device plays: interleaved float frames at the source's own rate and channel count.
struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
};

// The device pulls from this on its own thread.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Fills frames x channels floats. latencySeconds is how long after this call the first of
    // these frames is heard.
    virtual void Pull(float* out, int frames, double latencySeconds) = 0;
};

// An output stream that calls its sink whenever it needs more frames, between Start and Stop.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual void Start() = 0;
    // Returns once no Pull is running or will run.
    virtual void Stop() = 0;
};

using AudioDeviceFactory =
    std::function<std::unique_ptr<AudioDevice>(const AudioFormat& format, AudioSink& sink, std::string& error)>;

// Seconds of a monotonic clock; injectable so tests can drive time.
using MonotonicClock = std::function<double()>;
double SteadySeconds();

// SDL's audio subsystem. False when no output can exist (no driver, no server, no card).
bool InitAudioOutput(std::string& error);
void ShutDownAudioOutput();
// Opens the default output in the format (SDL converts to what the hardware takes).
std::unique_ptr<AudioDevice> OpenSdlAudioDevice(const AudioFormat& format, AudioSink& sink, std::string& error);
