/*
 * Writes an 8-bit-per-channel RGBA image to a PNG file through libpng, one row at a time, with
 * rows taken rowPitch bytes apart. libpng reports errors through PngError, which records the
 * message and jumps back to the setjmp point. Every path therefore still destroys the libpng
 * structures and flushes and closes the file. Any failure calls RemovePartialFile on the path and
 * fills error.
 */
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/ImageWriters.h"

namespace {

struct PngFailure {
    std::string text;
};

void PngError(png_structp png, png_const_charp message) {
    static_cast<PngFailure*>(png_get_error_ptr(png))->text = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePngRgba8(const std::string& path, const RgbaImageView& image, std::string& error) {
    // A pitch below width * 4 would make rows overlap; for example, a width of 10 needs at least
    // 40 bytes per row.
    if (!image.pixels || image.width == 0 || image.height == 0 || image.rowPitch < image.width * 4u) {
        error = "empty image";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, &PngError, &PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // This is volatile so that the false stored after longjmp returns into setjmp is not lost.
    volatile bool ok = png && info;
    if (ok) {
        // setjmp returns nonzero when PngError jumps back, so any libpng error inside the block
        // lands here.
        if (setjmp(png_jmpbuf(png))) {
            ok = false;
        } else {
            png_init_io(png, file);
            // Frames compress poorly and are written often: favour speed.
            png_set_compression_level(png, 3);
            png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (uint32_t y = 0; y < image.height; ++y)
                png_write_row(png, const_cast<png_bytep>(image.pixels + size_t(y) * image.rowPitch));
            png_write_end(png, nullptr);
        }
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Cleared so that a nonzero errno read after fflush can only have come from fflush.
    errno = 0;
    const bool flushed = std::fflush(file) == 0;
    const int flushErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!ok || !flushed || !closed) {
        // Empty failure text means creating png or info failed, and that failure carries no libpng
        // message.
        error = !ok ? (failure.text.empty() ? "out of memory" : failure.text)
                    : (flushErrno ? std::strerror(flushErrno) : "write failed");
        RemovePartialFile(path);
        return false;
    }
    return true;
}
