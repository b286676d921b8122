/*
 * Plays decoded audio through a device that pulls frames on its own thread, while the main thread
 * estimates the heard position. Pull copies frames from cursor_ and records an anchor: the pull's
 * first frame and the clock time it will be heard. PositionSeconds interpolates from that anchor
 * under the mutex. Play and Seek set the anchor to -1, as Pause does after reading the position,
 * so estimates fall back to lastPosition_ until the next pull.
 */
#include "platform/MusicChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MusicChannel::MusicChannel(DecodedAudio audio, MonotonicClock clock)
    : audio_(std::move(audio)), clock_(std::move(clock)) {}

MusicChannel::~MusicChannel() {
    if (device_) device_->Stop();
    device_.reset();
}

bool MusicChannel::Open(const AudioDeviceFactory& factory, std::string& error) {
    if (audio_.format.channels <= 0 || audio_.format.sampleRate <= 0 || audio_.samples.empty()) {
        error = "no audio to play";
        return false;
    }
    device_ = factory(audio_.format, *this, error);
    return device_ != nullptr;
}

void MusicChannel::Play(double startSeconds) {
    if (!device_ || playing_) return;
    const long long total = audio_.FrameCount();
    // Negative starts clamp to 0 and starts past the end clamp to the frame count; 2.5 s at 48000
    // Hz gives frame 120000.
    const long long start = std::clamp<long long>((long long)(std::max(startSeconds, 0.0) * audio_.format.sampleRate), 0, total);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cursor_ = start;
        anchorFrame_ = -1;
    }
    lastPosition_ = double(start) / audio_.format.sampleRate;
    playing_ = true;
    device_->Start();
}

void MusicChannel::Pull(float* out, int frames, double latencySeconds) {
    const int channels = audio_.format.channels;
    const double now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    const long long total = audio_.FrameCount();
    // Near the end fewer frames than asked remain; the rest of the buffer is zero-filled so the
    // device plays silence, and cursor_ stops at the frame count.
    const long long available = std::max<long long>(0, std::min<long long>(frames, total - cursor_));
    if (available > 0)
        std::memcpy(out, audio_.samples.data() + cursor_ * channels, size_t(available) * channels * sizeof(float));
    if (available < frames) std::memset(out + available * channels, 0, size_t(frames - available) * channels * sizeof(float));
    // This pull's first frame is heard once the device's reported latency has passed.
    anchorFrame_ = cursor_;
    anchorTime_ = now + latencySeconds;
    pullSeconds_ = double(frames) / audio_.format.sampleRate;
    cursor_ += available;
}

double MusicChannel::EstimateLocked(double now) const {
    const double rate = audio_.format.sampleRate;
    if (anchorFrame_ < 0) return lastPosition_;
    const double anchor = double(anchorFrame_) / rate;
    // Until the pulled frames are heard, earlier ones still play (the latency may span several
    // pulls); if the device stops pulling (a stall, a lost device) the estimate must not run on past
    // what it was given.
    const double elapsed = std::min(now - anchorTime_, pullSeconds_);
    // With anchor frame 48000 at 48 kHz, a 0.02 s pull and 0.05 s past anchorTime_, elapsed caps
    // at 0.02 and the estimate is 1.02 s, never beyond cursor_.
    return std::min(anchor + elapsed, double(cursor_) / rate);
}

void MusicChannel::Pause() {
    if (!playing_ || paused_) return;
    // PositionSeconds only estimates while not paused, so the heard position is read before
    // paused_ is set.
    const double heard = PositionSeconds();
    device_->Stop();
    paused_ = true;
    // What was handed to the device but not yet heard is played again on Resume.
    std::lock_guard<std::mutex> lock(mutex_);
    cursor_ = std::min<long long>(std::llround(heard * audio_.format.sampleRate), audio_.FrameCount());
    anchorFrame_ = -1;
}

void MusicChannel::Resume() {
    if (!playing_ || !paused_) return;
    paused_ = false;
    device_->Start();
}

void MusicChannel::Seek(double seconds) {
    const long long total = audio_.FrameCount();
    const long long frame =
        std::clamp<long long>(std::llround(std::max(seconds, 0.0) * audio_.format.sampleRate), 0, total);
    const bool running = playing_ && !paused_;
    if (running) device_->Stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cursor_ = frame;
        anchorFrame_ = -1;
    }
    // The position may go back here: it is monotonic only between seeks.
    lastPosition_ = double(frame) / audio_.format.sampleRate;
    if (running) device_->Start();
}

double MusicChannel::PositionSeconds() {
    if (!playing_ || paused_) return lastPosition_;
    double estimate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        estimate = EstimateLocked(clock_());
    }
    // Clamping to the length and keeping the larger of old and new stops the position from running
    // backwards or past the end between seeks.
    lastPosition_ = std::max(lastPosition_, std::min(estimate, LengthSeconds()));
    return lastPosition_;
}

bool MusicChannel::IsActive() {
    if (!playing_) return false;
    // While paused nothing is pulled, so the stored position is used.
    if (paused_) return lastPosition_ < LengthSeconds();
    return PositionSeconds() < LengthSeconds();
}

std::unique_ptr<MusicChannel> LoadMusic(const std::string& path, std::string& error, bool* outputFailed) {
    if (outputFailed) *outputFailed = false;
    DecodedAudio audio;
    if (!DecodeAudioFile(path, audio, error)) return nullptr;
    auto channel = std::make_unique<MusicChannel>(std::move(audio));
    // Decoding has already succeeded here, so outputFailed marks the device as the cause.
    if (!channel->Open(&OpenSdlAudioDevice, error)) {
        if (outputFailed) *outputFailed = true;
        return nullptr;
    }
    return channel;
}
