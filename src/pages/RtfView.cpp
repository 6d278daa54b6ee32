/*
 * Turns a parsed RTF document into a QTextDocument's content. Each paragraph becomes a text block
 * whose format comes from blockFormat, and each run is inserted with a character format from
 * charFormat, with twips turned into pixels and half-points into points on the way.
 */
#include "pages/RtfView.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace sorvel {

namespace {

// 1,440 twips an inch, 96 pixels an inch.
qreal pixels(int twips) {
    // For example 720 twips, half an inch, become 48 pixels.
    return twips / 15.0;
}

QColor colourOf(const RtfColour& c) {
    return QColor(c.red, c.green, c.blue);
}

QTextBlockFormat blockFormat(const RtfParagraphFormat& p) {
    QTextBlockFormat f;
    switch (p.alignment) {
        case RtfAlignment::Left:
            f.setAlignment(Qt::AlignLeft);
            break;
        case RtfAlignment::Centre:
            f.setAlignment(Qt::AlignHCenter);
            break;
        case RtfAlignment::Right:
            f.setAlignment(Qt::AlignRight);
            break;
        case RtfAlignment::Justified:
            f.setAlignment(Qt::AlignJustify);
            break;
    }
    f.setLeftMargin(pixels(p.leftIndent));
    f.setRightMargin(pixels(p.rightIndent));
    // A negative first indent pulls the first line left of the margin: -360 twips give a text
    // indent of -24 pixels and, below, a tab stop at 24 pixels where the text lines up.
    f.setTextIndent(pixels(p.firstIndent));
    f.setTopMargin(pixels(p.spaceBefore));
    f.setBottomMargin(pixels(p.spaceAfter));
    // A hanging first line (a bullet, a number) tabs to the text's indent.
    if (p.firstIndent < 0)
        f.setTabPositions({QTextOption::Tab(pixels(-p.firstIndent), QTextOption::LeftTab)});
    return f;
}

QTextCharFormat charFormat(const RtfCharacterFormat& r) {
    QTextCharFormat f;
    f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(r.italic);
    f.setFontUnderline(r.underline);
    f.setFontStrikeOut(r.strike);
    f.setVerticalAlignment(r.script > 0   ? QTextCharFormat::AlignSuperScript
                           : r.script < 0 ? QTextCharFormat::AlignSubScript
                                          : QTextCharFormat::AlignNormal);
    // Sizes are kept in half-points, so 24 becomes a 12 point font.
    f.setFontPointSize(r.halfPoints / 2.0);
    if (!r.fontName.empty())
        f.setFontFamilies(QStringList{QString::fromStdString(r.fontName)});
    if (r.colour)
        f.setForeground(colourOf(*r.colour));
    if (r.background)
        f.setBackground(colourOf(*r.background));
    if (!r.link.empty()) {
        f.setAnchor(true);
        f.setAnchorHref(QString::fromStdString(r.link));
        // A link is always underlined, whatever the run's own underline flag says.
        f.setFontUnderline(true);
    }
    return f;
}

}  // namespace

void showRtf(QTextDocument& target, const RtfDocument& document) {
    target.clear();
    QTextCursor cursor(&target);
    bool first = true;
    for (const RtfParagraph& paragraph : document.paragraphs) {
        // clear() leaves one empty block, so the first paragraph takes that block's format instead
        // of inserting a new one, which would leave an empty first line.
        if (first)
            cursor.setBlockFormat(blockFormat(paragraph.format));
        else
            cursor.insertBlock(blockFormat(paragraph.format));
        first = false;
        for (const RtfRun& run : paragraph.runs)
            cursor.insertText(QString::fromStdString(run.text), charFormat(run.format));
    }
}

}  // namespace sorvel
