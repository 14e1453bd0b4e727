/*
 * Encodes a QImage as a one-channel JPEG with libjpeg and writes it to a file. saveGreyJpeg
 * converts the picture to 8-bit grey, clamps the quality and calls encode, which compresses into a
 * memory buffer that libjpeg allocates. Library errors reach encode through onError, which stores
 * the message and longjmps back to the setjmp point in encode. The bytes are copied into a string
 * and the buffer is freed before any exception is thrown, and a failed file write removes the
 * file.
 */
#include "grey_jpeg.h"

#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <string>

#include <jpeglib.h>

namespace nimbra::faxpage {

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to encode() with the library's message.
struct ErrorManager {
    // base must stay the first member: libjpeg keeps a pointer to it, and onError casts that
    // pointer back to the whole ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// The JPEG bytes of a grey picture; false with `error` set on failure. Kept
// free of C++ objects with destructors, as longjmp skips them.
bool encode(const QImage& grey, int quality, unsigned char** bytes, unsigned long* size, char* error, size_t errorSize)
{
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    // setjmp returns nonzero only when onError jumps back; the message is then copied and the
    // compressor destroyed before reporting failure.
    if (setjmp(errors.jump)) {
        std::snprintf(error, errorSize, "%s", errors.message);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the output buffer itself and stores its address and length in *bytes and
    // *size; the caller releases it with free.
    jpeg_mem_dest(&info, bytes, size);
    info.image_width = static_cast<JDIMENSION>(grey.width());
    info.image_height = static_cast<JDIMENSION>(grey.height());
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Grayscale8 rows hold one byte per pixel, matching input_components = 1; the const_cast
        // only fits libjpeg's non-const row type.
        JSAMPROW row = const_cast<JSAMPROW>(grey.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

void saveGreyJpeg(const QImage& picture, const std::filesystem::path& file, int quality)
{
    if (picture.isNull())
        throw JpegError("Нет рисунка для JPEG-файла " + file.string());
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    char error[JMSG_LENGTH_MAX + 1] = "";
    // Quality is clamped into 1..100, for example 0 becomes 1 and 150 becomes 100.
    const bool encoded = encode(grey, quality < 1 ? 1 : quality > 100 ? 100 : quality, &bytes, &size, error, sizeof error);
    // On failure the string is built with length 0, and the buffer is still freed because libjpeg
    // may have allocated it before the error.
    const std::string data(reinterpret_cast<const char*>(bytes), encoded ? size : 0);
    std::free(bytes);
    if (!encoded)
        throw JpegError("Ошибка кодирования JPEG-файла " + file.string() + ": " + error);

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        throw JpegError("Не удалось записать JPEG-файл " + file.string());
    }
}

} // namespace nimbra::faxpage
