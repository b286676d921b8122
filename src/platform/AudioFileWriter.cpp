/*
 * Encodes interleaved float samples to Ogg Vorbis in memory and writes the result to disk.
 * WriteOggVorbis checks the layout, opens a libsndfile writer over a MemoryFile through the Mem*
 * callbacks, feeds frames in chunks, and closes it so the last pages are flushed. It then stamps
 * fixed stream serials with fresh CRCs through NormaliseOggSerials and hands the buffer to
 * WriteFileAtomically. The Mem* callbacks share one MemoryFile, whose position is the cursor
 * libsndfile seeks, reads and writes against. NormaliseOggSerials parses the whole buffer before
 * changing a byte, so a bad stream is left as it was.
 */
#include "platform/AudioFileWriter.h"

#include <ogg/ogg.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace {

// libsndfile writes through these callbacks into memory, so the stream can be fixed up before
// anything reaches the disk.
struct MemoryFile {
    // Grows as the encoder writes. A write after a seek past the end resizes the vector, and the
    // gap is zero-filled.
    std::vector<unsigned char> bytes;
    // Cursor shared by the seek, read, write and tell callbacks. It may sit past the end of bytes
    // after a seek.
    sf_count_t position = 0;
};

sf_count_t MemLength(void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size()); }

// SEEK_SET keeps base 0. A target past the end is accepted, and only a negative target fails, with
// -1. Example: with 100 bytes, SEEK_END with offset -8 moves to 92.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = sf_count_t(file->bytes.size());
    const sf_count_t target = base + offset;
    if (target < 0) return -1;
    file->position = target;
    return target;
}

// Copies at most what lies between the cursor and the end. With position 90, size 100 and count
// 32, it copies 10 bytes and leaves position at 100.
sf_count_t MemRead(void* out, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t size = sf_count_t(file->bytes.size());
    if (file->position >= size || count <= 0) return 0;
    const sf_count_t n = std::min(count, size - file->position);
    std::memcpy(out, file->bytes.data() + file->position, size_t(n));
    file->position += n;
    return n;
}

// Overwrites in place and extends the buffer when the write runs past its end. With position 95,
// size 100 and count 10, the buffer is resized to 105.
sf_count_t MemWrite(const void* in, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    if (count <= 0) return 0;
    const size_t end = size_t(file->position + count);
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, in, size_t(count));
    file->position += count;
    return count;
}

sf_count_t MemTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

// Ogg header fields are little-endian. The serial is the four bytes at offset 14 of a page header.
uint32_t ReadLe32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void WriteLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

// Fixed part of an Ogg page header: capture pattern, version, flags, granule position, serial,
// sequence number, CRC, and the segment count at byte 26. The segment table follows it.
constexpr size_t kPageHeader = 27;

}  // namespace

// Pass two runs only once every page has been measured, so any early return leaves bytes
// untouched. Pass two renames serials and rewrites each page's CRC in place.
bool NormaliseOggSerials(std::vector<unsigned char>& bytes, uint32_t serial, std::string& error) {
    // First pass validates the whole layout, so a damaged stream is left exactly as it was.
    struct Page {
        size_t offset, headerLength, bodyLength;
    };
    std::vector<Page> pages;
    for (size_t at = 0; at < bytes.size();) {
        // Each page must start with "OggS" and version byte 0. The size check comes first so that
        // bytes[at + 26] is in range.
        if (bytes.size() - at < kPageHeader || std::memcmp(&bytes[at], "OggS", 4) != 0 || bytes[at + 4] != 0) {
            error = "not an Ogg page at byte " + std::to_string(at);
            return false;
        }
        // The body length is the sum of the lacing values. Example: 3 segments of 255, 255 and 10
        // give a 30-byte header and a 520-byte body.
        const size_t segments = bytes[at + 26];
        const size_t headerLength = kPageHeader + segments;
        if (bytes.size() - at < headerLength) {
            error = "truncated Ogg page header at byte " + std::to_string(at);
            return false;
        }
        size_t bodyLength = 0;
        for (size_t i = 0; i < segments; ++i) bodyLength += bytes[at + kPageHeader + i];
        // Written as a subtraction from the remaining length so that the comparison cannot
        // overflow.
        if (bytes.size() - at - headerLength < bodyLength) {
            error = "truncated Ogg page at byte " + std::to_string(at);
            return false;
        }
        pages.push_back({at, headerLength, bodyLength});
        at += headerLength + bodyLength;
    }
    if (pages.empty()) {
        error = "no Ogg pages";
        return false;
    }
    // Maps each original serial to serial + k, in order of first appearance. Pages with serials A,
    // A, B become serial, serial, serial + 1. The addition wraps in uint32_t.
    std::map<uint32_t, uint32_t> renamed;
    for (const Page& page : pages) {
        unsigned char* header = &bytes[page.offset];
        const uint32_t old = ReadLe32(header + 14);
        auto it = renamed.find(old);
        if (it == renamed.end()) it = renamed.emplace(old, serial + uint32_t(renamed.size())).first;
        WriteLe32(header + 14, it->second);
        // The view points into bytes itself, so ogg_page_checksum_set writes the new CRC straight
        // into the buffer. This must happen after the serial is changed, because the CRC covers
        // it.
        ogg_page view{header, long(page.headerLength), header + page.headerLength, long(page.bodyLength)};
        ogg_page_checksum_set(&view);  // zeroes the field, then stores the CRC of the whole page
    }
    return true;
}

// The temporary name carries the process id, so two processes writing the same path do not share a
// temporary file.
bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error) {
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked too, because buffered data may only reach the file when it is closed.
    const bool closed = std::fclose(file) == 0;
    std::error_code ec;
    if (!written || !closed) {
        error = temporary + ": write failed";
        // The temporary file is removed on failure. The removal's own error lands in ec and is not
        // reported.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    // The rename replaces path in one step. If it fails, an existing file at path stays as it was,
    // and the temporary file is removed.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = path + ": " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

bool WriteOggVorbis(const std::string& path, const std::vector<float>& interleaved, int sampleRate, int channels,
                    double quality, std::string& error, uint32_t serial) {
    // Rejects channel counts outside 1..8 and rates outside 8000..192000 Hz before libsndfile is
    // touched.
    if (channels < 1 || channels > 8 || sampleRate < 8000 || sampleRate > 192000) {
        error = path + ": unsupported layout (" + std::to_string(channels) + " channels at " +
                std::to_string(sampleRate) + " Hz)";
        return false;
    }
    // An empty buffer is refused too. A partial trailing frame would otherwise be silently dropped
    // by the frame count below.
    if (interleaved.empty() || interleaved.size() % size_t(channels) != 0) {
        error = path + ": sample count is not a whole number of frames";
        return false;
    }
    MemoryFile memory;
    // The callbacks are listed in libsndfile's order: length, seek, read, write, tell. memory is
    // the user pointer passed to each of them.
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file) {
        error = path + ": " + sf_strerror(nullptr);
        // With no handle, sf_strerror(nullptr) reports the error of the failed open.
        return false;
    }
    // The quality is clamped into the 0..1 range before the first samples are written.
    double q = std::clamp(quality, 0.0, 1.0);
    sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &q, sizeof q);
    const sf_count_t frames = sf_count_t(interleaved.size() / size_t(channels));
    // Frames are written in chunks. Example: 20000 frames go out as 8192, 8192 and 3616.
    constexpr sf_count_t kChunk = 8192;
    for (sf_count_t at = 0; at < frames; at += kChunk) {
        const sf_count_t n = std::min(kChunk, frames - at);
        if (sf_writef_float(file, interleaved.data() + at * channels, n) != n) {
            error = path + ": " + sf_strerror(file);
            // The handle is closed even on failure, so the encoder's memory is released.
            sf_close(file);
            return false;
        }
    }
    // The final pages exist only after sf_close. The serial rewrite must therefore come after it
    // and work on the finished buffer.
    if (sf_close(file) != 0) {
        error = path + ": encoder failed to finish the stream";
        return false;
    }
    // On failure the error holds only the parser's reason, so the path is put in front of it.
    if (!NormaliseOggSerials(memory.bytes, serial, error)) {
        error = path + ": " + error;
        return false;
    }
    return WriteFileAtomically(path, memory.bytes, error);
}
