#pragma once

#include <QImage>
#include <QWidget>

#include "appearance/DibImage.h"

namespace sorvel {

// Resource id of the first background picture; backgroundImage 0 to 20 shows
// 145 + backgroundImage.
constexpr int FirstBackgroundId = 145;
constexpr int LastBackgroundId = 165;

// The base of the four pages: its background picture tiled from the top-left
// corner, rows top to bottom, cut at the right and bottom edges. Labels,
// check boxes and group boxes draw over it transparently.
class BackgroundDialog : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundDialog(QWidget* parent = nullptr);

    // Loads picture id (145 to 165) from the program's resources. A missing
    // id keeps the old picture; a damaged one leaves none. Does not repaint.
    bool setBackgroundImage(int resourceId);
    const DibImage& image() const { return image_; }
    // The id of the picture shown, or 0 when none is.
    int imageId() const { return imageId_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Called before every paint, so that a page's field colours follow the
    // options as soon as it is next painted.
    virtual void refreshFieldColours() {}

private:
    DibImage image_;
    QImage tile_;
    int imageId_ = 0;
};

}  // namespace sorvel
