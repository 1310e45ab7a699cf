// iconrender: draws an SVG picture into a square PNG, for the icon theme's fixed sizes.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <iostream>

// Returns 64 on a wrong argument count, and 1 when the SVG or size is unusable or the PNG cannot
// be written.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: iconrender PICTURE.svg SIZE OUT.png\n";
        return 64;
    }
    QSvgRenderer picture(QString::fromLocal8Bit(argv[1]));
    // toInt yields 0 for text that is not a number, which the size check below rejects.
    const int size = QByteArray(argv[2]).toInt();
    if (!picture.isValid() || size <= 0) {
        std::cerr << "iconrender: cannot draw " << argv[1] << " at " << argv[2] << " pixels\n";
        return 1;
    }
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    // Starts transparent, so areas the SVG leaves unpainted stay clear in the PNG.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    // Renders the picture over the painter's whole device, the size by size square.
    picture.render(&painter);
    painter.end();
    if (!icon.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::cerr << "iconrender: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
