/*
 * Loads a background picture from the program's resources through DibImage and paints it tiled
 * over the whole widget. The 32-bit pixels are copied into a QImage once per load. Each paint
 * first lets a page refresh its field colours, then draws that tile or, with no tile, the
 * palette's window colour.
 */
#include "appearance/BackgroundDialog.h"

#include <QFile>
#include <QPainter>

#include <cstring>

namespace sorvel {

BackgroundDialog::BackgroundDialog(QWidget* parent) : QWidget(parent) {
    // paintEvent covers every pixel itself, so Qt's own background fill is left off.
    setAutoFillBackground(false);
}

bool BackgroundDialog::setBackgroundImage(int resourceId) {
    QFile file(QStringLiteral(":/backgrounds/%1.bmp").arg(resourceId));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (!image_.load(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                     static_cast<std::size_t>(bytes.size()))) {
        tile_ = QImage();
        imageId_ = 0;
        return false;
    }
    imageId_ = resourceId;
    // Converted once; painting copies the ready pixels.
    tile_ = QImage(image_.width(), image_.height(), QImage::Format_RGB32);
    for (int y = 0; y < image_.height(); ++y) {
        // Each rgb32 row is width pixels of 4 bytes, matching one RGB32 scan line of tile_.
        std::memcpy(tile_.scanLine(y),
                    image_.rgb32().data() +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width()),
                    static_cast<std::size_t>(image_.width()) * 4);
    }
    return true;
}

void BackgroundDialog::paintEvent(QPaintEvent*) {
    refreshFieldColours();
    QPainter painter(this);
    if (tile_.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    // Tiles start at multiples of the tile size: a widget 250 pixels wide with a 100-pixel tile
    // gets tiles at x 0, 100 and 200, the last one cut at the edge.
    for (int y = 0; y < height(); y += tile_.height()) {
        for (int x = 0; x < width(); x += tile_.width())
            painter.drawImage(x, y, tile_);
    }
}

}  // namespace sorvel
