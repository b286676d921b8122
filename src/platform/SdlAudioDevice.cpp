#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/AudioDevice.h"

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// The audio libraries under SDL print their own diagnostics straight to standard error (ALSA
// lists every configuration step that failed on a machine without a sound card); what matters
// reaches us through SDL_GetError. Standard error is closed to them while they run.
class AudioLibraryChatterMuted {
public:
    AudioLibraryChatterMuted() {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        saved_ = dup(STDERR_FILENO);
        if (saved_ >= 0) dup2(null, STDERR_FILENO);
        close(null);
    }
    ~AudioLibraryChatterMuted() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    AudioLibraryChatterMuted(const AudioLibraryChatterMuted&) = delete;
    AudioLibraryChatterMuted& operator=(const AudioLibraryChatterMuted&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

bool InitAudioOutput(std::string& error) {
    AudioLibraryChatterMuted muted;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

void ShutDownAudioOutput() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

namespace {

class SdlAudioDevice : public AudioDevice {
public:
    explicit SdlAudioDevice(AudioSink& sink) : sink_(sink) {}
    ~SdlAudioDevice() override {
        if (id_) SDL_CloseAudioDevice(id_);  // waits for a running callback
    }

    bool Open(const AudioFormat& format, std::string& error) {
        SDL_AudioSpec wanted{};
        wanted.freq = format.sampleRate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = Uint8(format.channels);
        wanted.samples = 1024;
        wanted.callback = &Callback;
        wanted.userdata = this;
        // No allowed changes: SDL converts our format to whatever the hardware takes.
        AudioLibraryChatterMuted muted;
        id_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &spec_, 0);
        if (id_ == 0) error = SDL_GetError();
        return id_ != 0;
    }

    void Start() override { SDL_PauseAudioDevice(id_, 0); }
    void Stop() override {
        SDL_PauseAudioDevice(id_, 1);
        // Taking the device lock waits out a callback that is still running.
        SDL_LockAudioDevice(id_);
        SDL_UnlockAudioDevice(id_);
    }

private:
    static void Callback(void* self, Uint8* stream, int bytes) {
        auto& device = *static_cast<SdlAudioDevice*>(self);
        const int frames = bytes / int(sizeof(float) * device.spec_.channels);
        // SDL fills one buffer while the previous one plays: what is written now is heard after it.
        const double latency = double(device.spec_.samples) / double(device.spec_.freq);
        device.sink_.Pull(reinterpret_cast<float*>(stream), frames, latency);
    }

    AudioSink& sink_;
    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec spec_{};
};

}  // namespace

std::unique_ptr<AudioDevice> OpenSdlAudioDevice(const AudioFormat& format, AudioSink& sink, std::string& error) {
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        error = "audio output is not initialised";
        return nullptr;
    }
    auto device = std::make_unique<SdlAudioDevice>(sink);
    if (!device->Open(format, error)) return nullptr;
    return device;
}
