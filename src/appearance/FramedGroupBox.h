#pragma once

#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QRect>
#include <QString>

#include <optional>

namespace sorvel {

// How a caption font is described: size in tenths of a point, weight,
// italic, face name.
struct FontDescription {
    int tenthsOfPoint = 80;
    int weight = 400;
    bool italic = false;
    QString face = "MS Sans Serif";
};

// A group box that draws its own frame and caption, with chosen colours,
// font, alignment and line style, and nothing else: the page's background
// shows through inside and around the frame.
class FramedGroupBox : public QGroupBox {
    Q_OBJECT
public:
    enum Alignment { AlignLeft = 0x100, AlignRight = 0x200, AlignCentre = 0x300 };
    enum FrameStyle { FrameSingle = 0x8000, FrameEtched = 11, FrameDouble = 12 };

    explicit FramedGroupBox(const QString& caption, QWidget* parent = nullptr);

    // none: 8 points, weight 400, not italic, "MS Sans Serif".
    void setCaptionFont(const std::optional<FontDescription>& description);
    void setTextColour(const QColor& colour, bool redraw);
    // Anything but the three alignments gives AlignLeft.
    void setAlignment(int alignment);
    // A colour of exactly black (0) stands for the system colour.
    void setFrameColours(const QColor& dark, const QColor& light, bool redraw);
    void setLineWidth(int width, bool redraw);
    // Anything but the three styles gives FrameEtched.
    void setFrameStyle(int style);
    void setCaptionIndent(int pixels) { captionIndent_ = pixels; }
    void setCaptionRaise(int pixels) { captionRaise_ = pixels; }

    QColor darkColour() const { return darkColour_; }
    QColor lightColour() const { return lightColour_; }
    QColor textColour() const { return textColour_; }
    const QFont& captionFont() const { return captionFont_; }
    int alignment() const { return alignment_; }
    int lineWidth() const { return lineWidth_; }
    int frameStyle() const { return frameStyle_; }
    int captionIndent() const { return captionIndent_; }
    QRect frameRect() const { return rect(); }

    // Where the frame's top line lies, and the caption gap [x1, x2) in it.
    int topLineY() const;
    int gapStart() const;
    int gapEnd() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString spacedCaption() const { return " " + title() + " "; }
    int captionWidth() const;

    QColor shadowColour_;
    QColor highlightColour_;
    QColor darkColour_;
    QColor lightColour_;
    int lineWidth_ = 1;
    QColor textColour_{0, 0, 0};
    QFont captionFont_;
    int alignment_ = AlignLeft;
    int captionIndent_ = 8;
    int captionRaise_ = 0;
    int frameStyle_ = FrameEtched;
};

// The program's own group boxes: Arial 10 points bold, black, centred, with
// near-black frame lines one pixel wide, in the given style.
void styleProgramGroupBox(FramedGroupBox* box, int frameStyle);

}  // namespace sorvel
