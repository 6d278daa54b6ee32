#include "appearance/FramedGroupBox.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace sorvel {

namespace {

QFont fontFrom(const FontDescription& d) {
    QFont font(d.face);
    font.setPointSizeF(d.tenthsOfPoint / 10.0);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(d.weight, 100, 900)));
    font.setItalic(d.italic);
    return font;
}

}  // namespace

FramedGroupBox::FramedGroupBox(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent) {
    shadowColour_ = palette().color(QPalette::Dark);
    highlightColour_ = palette().color(QPalette::Light);
    darkColour_ = shadowColour_;
    lightColour_ = highlightColour_;
    setCaptionFont(std::nullopt);
    setFlat(true);
}

void FramedGroupBox::setCaptionFont(const std::optional<FontDescription>& description) {
    captionFont_ = fontFrom(description.value_or(FontDescription{}));
}

void FramedGroupBox::setTextColour(const QColor& colour, bool redraw) {
    textColour_ = colour;
    if (redraw)
        update();
}

void FramedGroupBox::setAlignment(int alignment) {
    alignment_ = alignment == AlignRight || alignment == AlignCentre ? alignment : AlignLeft;
}

void FramedGroupBox::setFrameColours(const QColor& dark, const QColor& light, bool redraw) {
    darkColour_ = dark.rgb() == qRgb(0, 0, 0) ? shadowColour_ : dark;
    lightColour_ = light.rgb() == qRgb(0, 0, 0) ? highlightColour_ : light;
    if (redraw)
        update();
}

void FramedGroupBox::setLineWidth(int width, bool redraw) {
    lineWidth_ = width;
    if (redraw)
        update();
}

void FramedGroupBox::setFrameStyle(int style) {
    frameStyle_ = style == FrameSingle || style == FrameDouble ? style : FrameEtched;
}

int FramedGroupBox::captionWidth() const {
    return QFontMetrics(captionFont_).horizontalAdvance(spacedCaption());
}

int FramedGroupBox::topLineY() const {
    // Half the caption's height in the box's own font, whatever the caption font.
    const int h0 = QFontMetrics(font()).height();
    return frameRect().top() + h0 / 2 - 1;
}

int FramedGroupBox::gapStart() const {
    const QRect r = frameRect();
    switch (alignment_) {
        case AlignRight:
            return r.right() + 1 - captionIndent_ - captionWidth();
        case AlignCentre:
            return (r.width() - captionWidth()) / 2;
        default:
            return r.left() + captionIndent_;
    }
}

int FramedGroupBox::gapEnd() const {
    return gapStart() + captionWidth();
}

void FramedGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = frameRect();
    // Right and bottom are the last pixels inside the box.
    const int L = r.left(), R = r.right(), B = r.bottom();
    const int w = lineWidth_;
    const int y = topLineY();
    const int x1 = gapStart(), x2 = gapEnd();
    const bool enabled = isEnabled();
    auto pen = [w](const QColor& c) {
        QPen p(c, w, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
        return p;
    };
    const QPen a = pen(enabled ? darkColour_ : shadowColour_);
    const QPen b = pen(enabled ? lightColour_ : highlightColour_);
    auto line = [&painter](const QPen& p, std::initializer_list<QPoint> points) {
        painter.setPen(p);
        painter.drawPolyline(std::data(points), static_cast<int>(points.size()));
    };
    if (frameStyle_ == FrameSingle) {
        line(a, {{x1, y}, {L, y}, {L, B}, {R, B}, {R, y}, {x2, y}});
    } else if (frameStyle_ == FrameDouble) {
        line(a, {{x1, y}, {L, y}, {L, B}, {R, B}, {R, y}, {x2, y}});
        line(b, {{x1, y - w},
                 {L - w, y - w},
                 {L - w, B + w},
                 {R + w, B + w},
                 {R + w, y - w},
                 {x2, y - w}});
    } else {
        line(a, {{x1, y}, {L, y}, {L, B - w}, {R - w, B - w}, {R - w, y}, {x2, y}});
        line(b, {{x1, y + w}, {L + w, y + w}, {L + w, B - 2 * w}});
        line(b, {{L + w, B}, {R, B}, {R, y + w}});
        line(b, {{R - 2 * w, y + w}, {x2, y + w}});
    }
    painter.setFont(captionFont_);
    const QString caption = spacedCaption();
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip | Qt::TextShowMnemonic |
                      Qt::TextSingleLine;
    if (enabled) {
        painter.setPen(textColour_);
        painter.drawText(QRect(x1, y - captionRaise_, x2 - x1, captionRaise_), flags, caption);
    } else {
        // Embossed: the light colour a pixel down and right, the shadow above it.
        const int cy = QFontMetrics(captionFont_).height();
        const QRect box(x1, y - cy / 2, x2 - x1, cy);
        painter.setPen(highlightColour_);
        painter.drawText(box.translated(1, 1), flags, caption);
        painter.setPen(shadowColour_);
        painter.drawText(box, flags, caption);
    }
}

void styleProgramGroupBox(FramedGroupBox* box, int frameStyle) {
    if (box == nullptr)
        return;
    box->setCaptionFont(FontDescription{100, 700, false, "Arial"});
    box->setTextColour(QColor(0, 0, 0), false);
    box->setAlignment(FramedGroupBox::AlignCentre);
    box->setFrameColours(QColor(10, 10, 10), QColor(10, 10, 10), false);
    box->setLineWidth(1, false);
    box->setFrameStyle(frameStyle);
}

}  // namespace sorvel
