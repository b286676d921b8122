/*
 * Writes an 8-bit RGBA image as an uncompressed TIFF in one strip, with the fourth channel
 * declared as associated alpha. Errors are reported as text, preferring errno from the open, write
 * or flush, then the last message libtiff's handler captured, then a generic phrase. After a
 * failed write the partial file is deleted through RemovePartialFile.
 */
#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/ImageWriters.h"

namespace {

// libtiff reports through a handler rather than return values; keep its last words for the caller.
int CaptureTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    char text[512];
    // Messages longer than 511 characters are truncated; each call replaces the previous text, so
    // the caller sees the last one.
    std::vsnprintf(text, sizeof text, format, args);
    *static_cast<std::string*>(user) = text;
    return 1;
}

}  // namespace

void RemovePartialFile(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so only a regular file at the path itself is deleted;
    // errors are ignored.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored))) std::filesystem::remove(path, ignored);
}

bool WriteTiffRgba8(const std::string& path, const RgbaImageView& image, std::string& error) {
    // A pitch below four bytes per pixel would make rows overlap.
    if (!image.pixels || image.width == 0 || image.height == 0 || image.rowPitch < image.width * 4u) {
        error = "empty image";
        return false;
    }
    std::string libraryError;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &CaptureTiffError, &libraryError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    // Cleared so a stale errno is not reported as the cause of an open failure.
    errno = 0;
    TIFF* tiff = TIFFOpenExt(path.c_str(), "w", options);
    TIFFOpenOptionsFree(options);
    if (!tiff) {
        error = errno ? std::strerror(errno) : (libraryError.empty() ? "cannot create the file" : libraryError);
        return false;
    }
    // The single extra sample marks channel four as associated (premultiplied) alpha.
    const uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // One strip: the rows go out in a single write when they are packed.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, image.height);
    const tmsize_t rowBytes = tmsize_t(image.width) * 4;
    bool ok = true;
    errno = 0;
    // Packed rows go out in one call; padded ones row by row. Example: width 100 and pitch 416
    // leave 16 bytes a row that must be skipped.
    if (image.rowPitch == uint32_t(rowBytes)) {
        ok = TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(image.pixels), rowBytes * image.height) >= 0;
    } else {
        for (uint32_t y = 0; y < image.height && ok; ++y)
            ok = TIFFWriteScanline(tiff, const_cast<uint8_t*>(image.pixels + size_t(y) * image.rowPitch), y, 0) == 1;
    }
    // errno is saved after each step because the next call, and TIFFClose, may change it.
    const int writeErrno = errno;
    if (ok) ok = TIFFFlush(tiff) == 1;
    const int flushErrno = errno;
    TIFFClose(tiff);
    if (!ok) {
        // The write's errno wins over the flush's, since it names the first failure.
        const int code = writeErrno ? writeErrno : flushErrno;
        error = code ? std::strerror(code) : (libraryError.empty() ? "write failed" : libraryError);
        RemovePartialFile(path);
        return false;
    }
    return true;
}
