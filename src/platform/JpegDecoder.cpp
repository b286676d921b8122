#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "platform/ImageDecoders.h"

namespace {

// Progressive files may carry any number of scans, each costing a pass over the image; real
// encoders use about a dozen.
constexpr int kMaxScans = 500;

struct JpegErrors {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings about missing or corrupt entropy data would otherwise leave grey blocks in a texture
// that "loaded"; only harmless oddities are let through.
void OnJpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_JFIF_MAJOR:
        case JWRN_ADOBE_XFORM:
            return;
        default:
            OnJpegError(cinfo);
    }
}

void OnJpegProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
        std::longjmp(errors->jump, 1);
    }
}

// Four-channel ink to opaque RGB, in place. Adobe's writers store the channels inverted (255 = no
// ink); files without Adobe's marker store ink amounts as they are.
void CmykToRgba(DecodedImage& image, bool inverted) {
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        uint8_t* p = image.pixels.data() + i;
        const uint32_t k = inverted ? p[3] : 255u - p[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t paper = inverted ? p[c] : 255u - p[c];
            p[c] = static_cast<uint8_t>((paper * k + 127) / 255);
        }
        p[3] = 0xFF;
    }
}

// Only plain data in this frame: a longjmp out of libjpeg skips no destructor.
bool DecodeWithJump(jpeg_decompress_struct& cinfo, JpegErrors& errors, const uint8_t* data, size_t size,
                    DecodedImage& image, std::vector<JSAMPROW>& rows, std::string& error) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &errors.progress;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);

    const uint64_t stored = static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height * cinfo.num_components;
    if (!DecodedSizeIsPlausible(cinfo.image_width, cinfo.image_height, stored, size, error)) return false;

    DecodedPixelLayout layout;
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo.out_color_space = JCS_GRAYSCALE;
            layout = DecodedPixelLayout::R8;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            cinfo.out_color_space = JCS_EXT_RGBA;
            layout = DecodedPixelLayout::Rgba8;
            break;
        case JCS_CMYK:
        case JCS_YCCK:  // the library turns YCCK into CMYK
            cinfo.out_color_space = JCS_CMYK;
            layout = DecodedPixelLayout::Rgba8;
            break;
        default:
            error = "JPEG colour space " + std::to_string(cinfo.jpeg_color_space) + " has no matching texture format";
            return false;
    }
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * DecodedBytesPerPixel(layout);
    if (cinfo.output_components != static_cast<int>(DecodedBytesPerPixel(layout))) {
        error = "unexpected JPEG output components";
        return false;
    }
    AllocateDecodedPixels(image, layout, cinfo.output_width, cinfo.output_height);
    rows.resize(cinfo.output_height);
    for (JDIMENSION y = 0; y < cinfo.output_height; ++y) rows[y] = image.pixels.data() + rowBytes * y;
    while (cinfo.output_scanline < cinfo.output_height) {
        JDIMENSION done = jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline,
                                              cinfo.output_height - cinfo.output_scanline);
        if (done == 0) {
            error = "JPEG data ended early";
            return false;
        }
    }
    if (cinfo.out_color_space == JCS_CMYK) CmykToRgba(image, cinfo.saw_Adobe_marker != 0);
    jpeg_finish_decompress(&cinfo);
    return true;
}

}  // namespace

bool DecodeJpegImage(const uint8_t* data, size_t size, DecodedImage& image, std::string& error) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
        error = "not a JPEG file";
        return false;
    }
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnJpegError;
    errors.manager.emit_message = OnJpegMessage;
    errors.progress.progress_monitor = OnJpegProgress;
    std::vector<JSAMPROW> rows;
    std::string reason;
    const bool ok = DecodeWithJump(cinfo, errors, data, size, image, rows, reason);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        error = "JPEG: " + (reason.empty() ? std::string(errors.message) : reason);
        image = DecodedImage{};
    }
    return ok;
}
