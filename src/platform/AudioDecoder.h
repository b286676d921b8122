#pragma once
#include <string>
#include <vector>

#include "platform/AudioDevice.h"

// A whole music file decoded into memory in its own channel layout.
struct DecodedAudio {
    AudioFormat format;
    std::vector<float> samples;  // interleaved

    long long FrameCount() const { return format.channels ? (long long)(samples.size() / format.channels) : 0; }
};

// WAV, FLAC, Ogg Vorbis, Opus and MP3 (whatever the installed libsndfile reads). False with the
// reason when the file is missing, unreadable, empty or too large to hold.
bool DecodeAudioFile(const std::string& path, DecodedAudio& audio, std::string& error);
