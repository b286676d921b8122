/*
 * Decodes a whole audio file with libsndfile into interleaved float samples, plus its sample rate
 * and channel count. It returns false, with a message in error, when the file cannot be opened,
 * has an unsupported layout, passes the sample cap or yields no samples.
 */
#include "platform/AudioDecoder.h"

#include <sndfile.h>

#include <algorithm>

namespace {
// Four hours of 8-channel 48 kHz audio: anything larger is a damaged header or not music.
constexpr long long kMaxSamples = 4ll * 3600 * 48000 * 8;
constexpr int kMaxChannels = 8;
}  // namespace

bool DecodeAudioFile(const std::string& path, DecodedAudio& audio, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1000 || info.samplerate > 384000) {
        error = path + ": unsupported layout (" + std::to_string(info.channels) + " channels at " +
                std::to_string(info.samplerate) + " Hz)";
        sf_close(file);
        return false;
    }
    // The format is set before reading, so a later failure leaves it filled in while the samples
    // are emptied.
    audio.format = {info.samplerate, info.channels};
    audio.samples.clear();
    // The header's frame count is only a hint (streams may not know it); read until the end.
    if (info.frames > 0) audio.samples.reserve(size_t(std::min<long long>(info.frames * info.channels, kMaxSamples)));
    constexpr sf_count_t kChunkFrames = 16384;
    std::vector<float> chunk(size_t(kChunkFrames) * info.channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(file, chunk.data(), kChunkFrames);
        if (got <= 0) break;
        // The cap counts samples, not time: at 48 kHz stereo it allows sixteen hours.
        if ((long long)audio.samples.size() + got * info.channels > kMaxSamples) {
            error = path + ": longer than four hours";
            sf_close(file);
            audio.samples.clear();
            return false;
        }
        audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
    }
    const int status = sf_error(file);
    sf_close(file);
    // A read error after some samples were decoded still returns true with the partial audio.
    if (status != SF_ERR_NO_ERROR && audio.samples.empty()) {
        error = path + ": " + sf_error_number(status);
        return false;
    }
    if (audio.samples.empty()) {
        error = path + ": no audio in the file";
        return false;
    }
    return true;
}
