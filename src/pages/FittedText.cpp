#include "pages/FittedText.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace sorvel {

namespace {

// The number of lines the text takes, wrapped at words to width, in font.
int linesOf(const QString& text, const QFont& font, qreal width) {
    int lines = 0;
    for (const QString& paragraph : text.split('\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

}  // namespace

void fitPlainText(QPlainTextEdit* box, const QFont& largest) {
    const QString text = box->toPlainText();
    const qreal margin = box->document()->documentMargin();
    // The box as it stands: its frame and the text's margins left out, the
    // cursor's pixel at the end of a line, and room for the scroll bar, which
    // may still be there from a longer text when the box lays this one out.
    const QRect inside = box->contentsRect();
    const int bar = box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box);
    const qreal width = inside.width() - 2 * margin - 1 - bar;
    QFont font = largest;
    const qreal start = largest.pointSizeF() > 0 ? largest.pointSizeF() : 9;
    for (qreal size = start; size >= 4; size -= 0.25) {
        font.setPointSizeF(size);
        // The box scrolls by whole lines: every line must show whole.
        const int shown =
            static_cast<int>((inside.height() - 2 * margin) / QFontMetrics(font).lineSpacing());
        if (linesOf(text, font, width) <= shown)
            break;
    }
    box->setFont(font);
}

}  // namespace sorvel
