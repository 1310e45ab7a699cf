/*
 * Turns a picture into a JPEG file that only its owner may read, and makes the name under which
 * the file is offered. writeJpeg converts the picture to packed RGB and opens the file with mode
 * 0600. It hands the stdio stream to libjpeg, whose fatal errors are turned into a longjmp back
 * into writeJpeg, so every failure ends in a false return.
 */
#include "client/platform/ScreenShotFile.h"

#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <jpeglib.h>
#include <memory>
#include <unistd.h>

namespace kro::client {
namespace {

// Passed to jpeg_set_quality with baseline tables forced.
constexpr int kQuality = 75;

// Closing the stream also closes the descriptor that fdopen took over.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The library's own error handling ends the process; this one returns to the writer instead.
struct JpegErrors {
    // Must stay the first member: returnToWriter casts jpeg->err, which points at this manager,
    // back to the whole JpegErrors.
    jpeg_error_mgr manager{};
    std::jmp_buf back{};
};

[[noreturn]] void returnToWriter(j_common_ptr jpeg) {
    std::longjmp(reinterpret_cast<JpegErrors*>(jpeg->err)->back, 1);
}

}  // namespace

QString ScreenShotFile::offeredName(const QString& userId, const QDateTime& when) {
    // The minute is written as twelve digits, year through minute, between the user id and the
    // fixed suffix.
    return userId + when.toString(QStringLiteral("yyyyMMddHHmm")) + QStringLiteral("ScreenShot.jpg");
}

bool ScreenShotFile::writeJpeg(const QImage& picture, const QString& path) {
    if (picture.isNull()) return false;
    // Three bytes per pixel on each scan line, matching input_components 3 and JCS_RGB below.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // A screen shot is private until it is sent: only its owner may read the file.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) return false;
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(descriptor, "wb"));
    if (!file) {
        ::close(descriptor);
        return false;
    }
    jpeg_compress_struct jpeg{};
    JpegErrors errors;
    jpeg.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = returnToWriter;
    // Reached a second time, with a nonzero value, after an encoder error; the unique_ptr closes
    // the file.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&jpeg);
        return false;
    }
    jpeg_create_compress(&jpeg);
    jpeg_stdio_dest(&jpeg, file.get());
    jpeg.image_width = JDIMENSION(rgb.width());
    jpeg.image_height = JDIMENSION(rgb.height());
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, kQuality, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    while (jpeg.next_scanline < jpeg.image_height) {
        // libjpeg takes non-const rows but only reads them.
        auto* row = const_cast<JSAMPLE*>(rgb.constScanLine(int(jpeg.next_scanline)));
        jpeg_write_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    // Write errors on the buffered stream show up in ferror, checked before the stream is closed.
    return std::ferror(file.get()) == 0;
}

}  // namespace kro::client
