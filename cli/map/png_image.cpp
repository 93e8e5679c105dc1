/*
 * Compresses an RGBA raster to PNG bytes in memory with libpng, and turns bytes into base64 text.
 * EncodePng sets up the encoder and writeRows feeds it, while libpng hands its output back through
 * appendBytes into EncodePng's vector.
 */
#include "png_image.h"

#include <png.h>

#include "cli_error.h"
#include "interrupt.h"

namespace varo_cli {
namespace {

// The io pointer is the vector registered with png_set_write_fn. Output arrives in pieces of
// varying length, so each is added at the end.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The vector needs no flushing, but a null callback would make libpng fall back to its own, which
// expects a FILE.
void noFlush(png_structp /*png*/) {}

// The image after its header, one row at a time, so that Ctrl-C is looked at between rows (a row
// is well under a millisecond of compression). False, with the file unfinished, after Ctrl-C.
bool writeRows(png_structp png, png_infop info, const RgbaImage& image) {
    png_write_info(png, info);
    for (int r = 0; r < image.height; ++r) {
        // Returning instead of throwing lets EncodePng free the libpng structs first.
        if (InterruptRequested()) {
            return false;
        }
        // The cast comes first so that the product is computed in size_t: row 2 of a 100 pixel
        // wide image starts at byte 800.
        png_write_row(png, image.pixels.data() + static_cast<std::size_t>(r) * image.width * 4);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const RgbaImage& image) {
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        throw CliError("cannot start the PNG encoder");
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw CliError("cannot start the PNG encoder");
    }
    // libpng reports errors by longjmp; nothing with a destructor is created past this point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw CliError("the PNG encoder failed");
    }
    png_set_write_fn(png, &bytes, appendBytes, noFlush);
    // The header and the compression level must be set before writeRows, which begins by writing
    // the header.
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    const bool complete = writeRows(png, info, image);
    png_destroy_write_struct(&png, &info);
    if (!complete) {
        throw Interrupted(InterruptSignal());
    }
    return bytes;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t k = 0;
    // Writing k + 2 < size avoids subtracting from an unsigned size, which would wrap for fewer
    // than three bytes.
    for (; k + 2 < bytes.size(); k += 3) {
        // Three bytes form 24 bits, read as four 6-bit digits: 77, 97, 110 give 19, 22, 5, 46, or
        // "TWFu".
        const unsigned v = (bytes[k] << 16) | (bytes[k + 1] << 8) | bytes[k + 2];
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += kAlphabet[v & 63];
    }
    // Leftover bits are padded with zeros: 77 alone gives "TQ==", 77 and 97 give "TWE=".
    if (k + 1 == bytes.size()) {
        const unsigned v = bytes[k] << 16;
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        text += "==";
    } else if (k + 2 == bytes.size()) {
        const unsigned v = (bytes[k] << 16) | (bytes[k + 1] << 8);
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += '=';
    }
    return text;
}

}  // namespace varo_cli
