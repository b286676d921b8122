/*
 * Reads a whole regular file into a byte vector. It checks the length against a limit before
 * allocating and reports each failure as a short reason string.
 */
#include "device/assets/AssetFile.h"

#include <cstdio>
#include <filesystem>
#include <memory>

bool ReadAssetFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t maxBytes) {
    bytes.clear();
    std::error_code code;
    // The error_code overload does not throw. Directories and other non-regular paths also report
    // file not found.
    if (!std::filesystem::is_regular_file(path, code)) {
        error = "file not found";
        return false;
    }
    // The deleter closes the file on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = "cannot open file";
        return false;
    }
    // The size comes from the open file itself, so a file replaced meanwhile cannot mislead us.
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        error = "cannot read file";
        return false;
    }
    const long length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        error = "cannot read file";
        return false;
    }
    if (static_cast<uint64_t>(length) > maxBytes) {
        error = "file is larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    bytes.resize(static_cast<size_t>(length));
    // An empty file succeeds with an empty vector. A short read clears bytes, so the caller never
    // sees partial contents.
    if (length > 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        bytes.clear();
        error = "cannot read file";
        return false;
    }
    return true;
}
