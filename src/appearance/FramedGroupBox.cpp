/*
 * Paints a flat group box whose frame and caption come entirely from paintEvent, using state set
 * through the setters: colours, a caption font built from a FontDescription, alignment, line width
 * and one of three line styles. The constructor keeps the palette's dark and light colours as
 * system colours, which stand in for black frame colours and give the disabled look. topLineY,
 * gapStart and gapEnd place the top line and the caption's gap from frameRect and the caption's
 * width. paintEvent maps these to whole device pixels and fills each frame line as a rectangle.
 * Setters with a redraw flag call update only when asked; the others show at the next paint.
 */
#include "appearance/FramedGroupBox.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace sorvel {

namespace {

// The weight is clamped to 100..900 to stay inside QFont::Weight's range; a size of 80 tenths
// becomes 8.0 points.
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
    // Shadow and highlight never change after this. Dark and light start equal to them and fall
    // back to them when set to black.
    shadowColour_ = palette().color(QPalette::Dark);
    highlightColour_ = palette().color(QPalette::Light);
    darkColour_ = shadowColour_;
    lightColour_ = highlightColour_;
    // Builds the default description's font, so captionFont_ is valid before the first paint.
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
    // Only the RGB part is compared, so black with any alpha still selects the stored system
    // colour.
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
    // Measures the padded caption, with a space on each side, in the caption font; gapEnd uses the
    // same width, so the gap fits the drawn text.
    return QFontMetrics(captionFont_).horizontalAdvance(spacedCaption());
}

int FramedGroupBox::topLineY() const {
    // Half the caption's height in the box's own font, whatever the caption font.
    const int h0 = QFontMetrics(font()).height();
    // For example, a box font 13 pixels high gives top + 6 - 1, that is top + 5.
    return frameRect().top() + h0 / 2 - 1;
}

int FramedGroupBox::gapStart() const {
    const QRect r = frameRect();
    switch (alignment_) {
        case AlignRight:
            // For example, width 200 (right 199), indent 8 and caption 40 give 200 - 8 - 40 = 152.
            return r.right() + 1 - captionIndent_ - captionWidth();
        case AlignCentre:
            // For example, width 200 and caption 40 give 80, so the gap is [80, 120).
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
    const int y = topLineY();
    const int x1 = gapStart(), x2 = gapEnd();
    const bool enabled = isEnabled();
    // The frame is drawn in whole device pixels: at a scale such as 1.5 a
    // line between two device pixels would be cut at the box's edges.
    const QTransform toDevice = painter.deviceTransform();
    // At scale 1.5, logical x 3 maps to 4.5, which rounds to device pixel 5.
    auto dx = [&toDevice](int x) { return qRound(toDevice.map(QPointF(x, 0)).x()); };
    auto dy = [&toDevice](int v) { return qRound(toDevice.map(QPointF(0, v)).y()); };
    const qreal scale = toDevice.m11();
    // Width 1 at scale 1.5 gives qRound(1.5) = 2 device pixels; never less than 1.
    const int w = std::max(1, qRound(lineWidth_ * scale));
    // Left, right (the last pixel column a line of width w may take), top,
    // bottom, and the gap for the caption, in device pixels.
    const int l = dx(L), rr = dx(R + 1) - w, t = dy(y), b = dy(B + 1) - w;
    const int g1 = dx(x1), g2 = dx(x2);
    painter.save();
    // From here on, coordinates are device pixels; restore brings back the logical transform for
    // the caption.
    painter.setWorldTransform(toDevice.inverted());
    const QColor a = enabled ? darkColour_ : shadowColour_;
    const QColor c = enabled ? lightColour_ : highlightColour_;
    // A line through points that differ in one coordinate, w pixels thick.
    auto line = [&painter, w](const QColor& colour, std::initializer_list<QPoint> points) {
        // Each pair of points becomes one rectangle reaching w - 1 past the larger corner, so the
        // segments overlap at the corners and leave no gaps.
        const QPoint* p = std::data(points);
        for (std::size_t i = 1; i < points.size(); ++i) {
            const QPoint from = p[i - 1], to = p[i];
            painter.fillRect(QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                                   QPoint(std::max(from.x(), to.x()) + w - 1,
                                          std::max(from.y(), to.y()) + w - 1)),
                             colour);
        }
    };
    if (frameStyle_ == FrameSingle) {
        // The path starts and ends at the gap's edges and runs round the left, bottom and right
        // sides, so the caption's gap stays open.
        line(a, {{g1, t}, {l, t}, {l, b}, {rr, b}, {rr, t}, {g2, t}});
    } else if (frameStyle_ == FrameDouble) {
        line(a, {{g1, t}, {l, t}, {l, b}, {rr, b}, {rr, t}, {g2, t}});
        // A second, light line runs w pixels outside the first.
        line(c, {{g1, t - w}, {l - w, t - w}, {l - w, b + w}, {rr + w, b + w}, {rr + w, t - w},
                 {g2, t - w}});
    } else {
        // The dark line is pulled in w from the bottom and right. Light lines run just inside it
        // at the top and left, and along the outer bottom and right, which gives the groove.
        line(a, {{g1, t}, {l, t}, {l, b - w}, {rr - w, b - w}, {rr - w, t}, {g2, t}});
        line(c, {{g1, t + w}, {l + w, t + w}, {l + w, b - 2 * w}});
        line(c, {{l + w, b}, {rr, b}, {rr, t + w}});
        line(c, {{rr - 2 * w, t + w}, {g2, t + w}});
    }
    painter.restore();
    painter.setFont(captionFont_);
    const QString caption = spacedCaption();
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip | Qt::TextShowMnemonic |
                      Qt::TextSingleLine;
    if (enabled) {
        painter.setPen(textColour_);
        // The text box ends at the top line and is captionRaise_ high; with a raise of 0, the
        // vertical centring and TextDontClip put the text across the line.
        painter.drawText(QRect(x1, y - captionRaise_, x2 - x1, captionRaise_), flags, caption);
    } else {
        // Embossed: the light colour a pixel down and right, the shadow above it.
        const int cy = QFontMetrics(captionFont_).height();
        const QRect box(x1, y - cy / 2, x2 - x1, cy);
        painter.setPen(highlightColour_);
        // The light copy is drawn first, so the shadow text drawn after it covers all but its
        // lower right edge.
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
    // These colours are not black, so they are kept rather than replaced by the system colours.
    box->setFrameColours(QColor(10, 10, 10), QColor(10, 10, 10), false);
    box->setLineWidth(1, false);
    box->setFrameStyle(frameStyle);
}

}  // namespace sorvel
