#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Ogg Vorbis from interleaved float samples. The encoder stamps a random stream serial into every
// page; it is replaced by `serial` and each page's CRC recomputed, so the same samples always give
// the same bytes. The file is written beside the target and renamed over it, so a failure leaves
// any earlier file as it was. Quality is Vorbis's 0..1 scale. False with the reason on failure.
bool WriteOggVorbis(const std::string& path, const std::vector<float>& interleaved, int sampleRate, int channels,
                    double quality, std::string& error, uint32_t serial = 0x71756f6cu);

// Rewrites the serial number of every page of an Ogg stream (distinct streams of a chained file
// keep distinct numbers: serial, serial + 1, ... in order of appearance) and recomputes the page
// CRCs. False, leaving the bytes untouched, when they are not a sequence of whole Ogg pages.
bool NormaliseOggSerials(std::vector<unsigned char>& bytes, uint32_t serial, std::string& error);

// Writes bytes to path through a temporary file and a rename.
bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error);
