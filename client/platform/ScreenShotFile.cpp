#include "client/platform/ScreenShotFile.h"

#include <cstdio>
#include <jpeglib.h>
#include <memory>

namespace kro::client {
namespace {

constexpr int kQuality = 75;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

QString ScreenShotFile::offeredName(const QString& userId, const QDateTime& when) {
    return userId + when.toString(QStringLiteral("yyyyMMddHHmm")) + QStringLiteral("ScreenShot.jpg");
}

bool ScreenShotFile::writeJpeg(const QImage& picture, const QString& path) {
    if (picture.isNull()) return false;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(QFile::encodeName(path).constData(), "wb"));
    if (!file) return false;
    jpeg_compress_struct jpeg{};
    jpeg_error_mgr errors{};
    jpeg.err = jpeg_std_error(&errors);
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
        auto* row = const_cast<JSAMPLE*>(rgb.constScanLine(int(jpeg.next_scanline)));
        jpeg_write_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    return std::ferror(file.get()) == 0;
}

}  // namespace kro::client
