/*
 * Checks with Qt Test how the program's widgets look when painted: the tiled background picture,
 * the framed group box's caption gap and edges, its fallbacks for unusable settings, and the field
 * and schedule line colours that follow settings. Each test slot gets a newly built main window
 * from the fixture, made in init() and closed in cleanup(). Widgets are rendered or grabbed into
 * images, and single pixels or whole images are tested against loose colour ranges, so antialiased
 * edges still count.
 */
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <QtMath>

#include <memory>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "appearance/BackgroundDialog.h"
#include "appearance/FieldColours.h"
#include "appearance/FramedGroupBox.h"
#include "gui/WindowFixture.h"
#include "pages/Pages.h"
#include "support/TempFolder.h"

namespace sorvel {

namespace {

// A pixel counts as black when each channel is below 60, so grey antialiased pixels of a dark line
// still match.
bool nearBlack(QRgb c) {
    return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60;
}

// Renders a widget over white, as a page would show it.
QImage renderOnWhite(QWidget& widget) {
    // Leaving out DrawWindowBackground means the widget's background is not filled, so any pixel
    // the widget does not paint stays white.
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Scans row by row and stops at the first pixel the test accepts; an empty image gives false.
bool hasColour(const QImage& image, bool (*match)(QRgb)) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (match(image.pixel(x, y)))
                return true;
        }
    }
    return false;
}

}  // namespace

class AppearanceTest : public QObject, test::WindowFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each slot and cleanup() after it, so no test sees another's
    // window or folder.
    void init() {
        newFolder();
        build();
    }

    void cleanup() { close(); }

    void tilesStartAtTheTopLeftAndAreCutAtTheEdges() {
        BackgroundDialog page;
        page.resize(250, 200);
        QVERIFY(page.setBackgroundImage(145));
        const QImage shown = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const DibImage& tile = page.image();
        QCOMPARE(tile.width(), 96);
        // Maps a page point into the tile by the remainder of each coordinate, which is what
        // tiling from the top left gives. With a tile 96 wide, x 200 falls at tile column 8, and x
        // 96 starts the second tile at column 0.
        auto tilePixel = [&tile](int x, int y) {
            return tile.rgb32()[static_cast<std::size_t>((y % tile.height()) * tile.width() +
                                                         x % tile.width())];
        };
        for (QPoint p : {QPoint(0, 0), QPoint(95, 95), QPoint(96, 0), QPoint(200, 150),
                         QPoint(249, 199), QPoint(191, 97)}) {
            QCOMPARE(shown.pixel(p) | 0xff000000u, tilePixel(p.x(), p.y()));
        }
        // The last ids, and one that does not exist, which keeps the picture.
        QVERIFY(page.setBackgroundImage(LastBackgroundId));
        QVERIFY(!page.setBackgroundImage(LastBackgroundId + 1));
        QVERIFY(page.image().present());
        QVERIFY(page.setBackgroundImage(156));
        QCOMPARE(page.image().bitsPerPixel(), 4);
    }

    void centredCaptionGapIsTheCaptionWithABlankEachSide() {
        FramedGroupBox box("Options");
        styleProgramGroupBox(&box, FramedGroupBox::FrameEtched);
        box.setTextColour(QColor(255, 0, 0), false);  // told apart from the frame
        box.resize(300, 100);
        QFont arial("Arial");
        arial.setPointSizeF(10);
        arial.setWeight(QFont::Bold);
        // The gap is the caption with a blank each side, measured in 10 point bold Arial and
        // centred in the box. Were that 70 pixels wide, a 300-wide box would put the gap from 115
        // to 185.
        const int cx = QFontMetrics(arial).horizontalAdvance(" Options ");
        QCOMPARE(box.gapStart(), (300 - cx) / 2);
        QCOMPARE(box.gapEnd(), box.gapStart() + cx);
        const QImage image = renderOnWhite(box);
        const int y = box.topLineY();
        // The frame line is dark just outside both ends of the gap. Inside the gap, from one pixel
        // past each end, no pixel is dark.
        QVERIFY(nearBlack(image.pixel(2, y)));
        QVERIFY(nearBlack(image.pixel(box.gapStart() - 2, y)));
        QVERIFY(nearBlack(image.pixel(box.gapEnd() + 2, y)));
        for (int x = box.gapStart() + 1; x < box.gapEnd() - 1; ++x) {
            QVERIFY2(!nearBlack(image.pixel(x, y)), qPrintable(QString::number(x)));
        }
        // The caption is drawn in the gap, on the line.
        bool red = false;
        for (int x = box.gapStart(); x < box.gapEnd(); ++x) {
            for (int dy = -4; dy <= 4; ++dy) {
                const QRgb c = image.pixel(x, y + dy);
                red = red || (qRed(c) > 200 && qGreen(c) < 100);
            }
        }
        QVERIFY(red);
    }

    void everyFrameEdgeShowsAtFractionalScales() {
        for (qreal scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
            for (int style : {int(FramedGroupBox::FrameSingle), int(FramedGroupBox::FrameEtched)}) {
                // A box at an odd place in its page, whose edges fall between
                // device pixels at a fractional scale.
                QWidget page;
                page.resize(240, 120);
                // The page owns the box, so the box is destroyed with the page at the end of each
                // pass.
                auto* box = new FramedGroupBox("Destination Folder(s)", &page);
                styleProgramGroupBox(box, style);
                box->setGeometry(37, 23, 163, 61);
                // The image is sized in device pixels, rounding up, and given the scale as its
                // ratio, so render() paints the page in logical coordinates.
                QImage image(QSize(qCeil(240 * scale), qCeil(120 * scale)), QImage::Format_RGB32);
                image.setDevicePixelRatio(scale);
                image.fill(Qt::white);
                page.render(&image);
                auto darkIn = [&image](int x0, int x1, int y0, int y1) {
                    for (int x = x0; x <= x1; ++x)
                        for (int y = y0; y <= y1; ++y)
                            if (nearBlack(image.pixel(x, y)))
                                return true;
                    return false;
                };
                const QString where = QString("scale %1, style %2").arg(scale).arg(style);
                // The expected edges are in device pixels, each checked over a band of
                // ceil(2*scale). At 1.25 the left edge is at 46, the right at 249 and the bottom
                // at 104. The sides are probed at row 79, and the bottom at column 146, over a
                // band of 3.
                const int left = qFloor(37 * scale), right = qCeil((37 + 163) * scale) - 1;
                const int bottom = qCeil((23 + 61) * scale) - 1;
                const int mid = qRound((23 + 40) * scale), centre = qRound((37 + 80) * scale);
                const int band = qCeil(2 * scale);
                QVERIFY2(darkIn(left, left + band, mid, mid), qPrintable(where + ": left edge"));
                QVERIFY2(darkIn(right - band, right, mid, mid), qPrintable(where + ": right edge"));
                QVERIFY2(darkIn(centre, centre, bottom - band, bottom),
                         qPrintable(where + ": bottom edge"));
            }
        }
    }

    void groupBoxSettersFallBack() {
        FramedGroupBox box("");
        box.resize(200, 80);
        // A dark grey is kept as given, while all black for both colours falls back to the
        // palette's Dark and Light.
        box.setFrameColours(QColor(10, 10, 10), QColor(10, 10, 10), false);
        QCOMPARE(box.darkColour(), QColor(10, 10, 10));
        box.setFrameColours(QColor(0, 0, 0), QColor(0, 0, 0), false);
        QCOMPARE(box.darkColour(), box.palette().color(QPalette::Dark));
        QCOMPARE(box.lightColour(), box.palette().color(QPalette::Light));
        // Style 5 becomes etched, and alignment 0 becomes left with the gap starting 8 pixels in.
        box.setFrameStyle(5);
        QCOMPARE(box.frameStyle(), int(FramedGroupBox::FrameEtched));
        box.setAlignment(0);
        QCOMPARE(box.alignment(), int(FramedGroupBox::AlignLeft));
        QCOMPARE(box.gapStart(), 8);
        // An empty caption still leaves a gap of two blanks.
        QCOMPARE(box.gapEnd() - box.gapStart(),
                 QFontMetrics(box.captionFont()).horizontalAdvance("  "));
        QCOMPARE(box.captionFont().family(), QString("MS Sans Serif"));
        QCOMPARE(box.captionFont().pointSize(), 8);
    }

    void blackFieldsFollowTheOptionAtTheNextPaint() {
        ProtectedSetsPage* page = window->protectedSetsPage();
        QLineEdit* name = page->nameEdit();
        const QColor usual = name->palette().color(QPalette::Base);
        QVERIFY(usual != FieldBackColour);
        // The option is written straight into the settings. grab() paints the page, and only then
        // do the colours change.
        program->settings().blackFields = 1;
        page->grab();
        QCOMPARE(name->palette().color(QPalette::Base), FieldBackColour);
        QCOMPARE(name->palette().color(QPalette::Text), FieldTextColour);
        QCOMPARE(page->setList()->palette().color(QPalette::Base), FieldBackColour);
        QCOMPARE(page->statusLine()->palette().color(QPalette::Base), StatusBackColour);
        window->optionsPage()->grab();
        QCOMPARE(window->optionsPage()->intervalEdit()->palette().color(QPalette::Base),
                 FieldBackColour);
        QVERIFY(window->optionsPage()->enabledBox()->palette().color(QPalette::Base) !=
                FieldBackColour);
        program->settings().blackFields = 0;
        page->grab();
        QCOMPARE(name->palette().color(QPalette::Base), usual);
        // The status line keeps its own background with the option on or off.
        QCOMPARE(page->statusLine()->palette().color(QPalette::Base), StatusBackColour);
    }

    void scheduleLineIsGreenOnlyWithSetsAndProtectionOn() {
        ScheduleLine* line = window->protectedSetsPage()->scheduleLine();
        auto green = [](QRgb c) { return qGreen(c) > 200 && qRed(c) < 80; };
        auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80; };
        QImage shown = line->grab().toImage();
        // With no sets the line shows red and no green, and its corner pixel is near black.
        QVERIFY(hasColour(shown, red) && !hasColour(shown, green));
        QVERIFY(nearBlack(shown.pixel(1, 1)));
        ProtectedSet set;
        QVERIFY(set.name.assign("S"));
        // Adding a set is enough for the next paint to turn the line green, and switching
        // protection off turns it red again.
        QVERIFY(program->table().append(set));
        shown = line->grab().toImage();
        QVERIFY(hasColour(shown, green) && !hasColour(shown, red));
        program->settings().enabled = 0;
        shown = line->grab().toImage();
        QVERIFY(hasColour(shown, red) && !hasColour(shown, green));
    }
};

}  // namespace sorvel

QTEST_MAIN(sorvel::AppearanceTest)
#include "AppearanceTest.moc"
