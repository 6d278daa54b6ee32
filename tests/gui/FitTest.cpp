// Every page at the resolution the test runs at (CTest runs it at 72, 96 and
// 144 dots an inch): each one-line text fits its control, measured with the
// control's own font.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QtMath>

#include <cmath>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "pages/Pages.h"
#include "support/TempFolder.h"
#include "WindowFixture.h"

namespace sorvel {

class FitTest : public QObject, test::WindowFixture {
    Q_OBJECT

private slots:
    void init() {
        newFolder();
        build();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { close(); }

    void everyTextFitsItsControl() {
        const QByteArray dpi = qgetenv("QT_FONT_DPI");
        QStringList tooWide;
        for (int p = 0; p < 5; ++p) {
            DialogPage* page = window->page(p);
            for (QWidget* w : page->findChildren<QWidget*>()) {
                const QString where = QString("DPI %1, page %2, control %3")
                                          .arg(QString::fromLatin1(dpi))
                                          .arg(p)
                                          .arg(w->property("controlId").toInt());
                if (auto* c = qobject_cast<QCheckBox*>(w)) {
                    if (c->sizeHint().width() > c->width())
                        tooWide << where + ": " + c->text();
                } else if (auto* b = qobject_cast<QPushButton*>(w); b && !b->text().isEmpty()) {
                    // The text and a little room on each side.
                    if (b->fontMetrics().horizontalAdvance(b->text()) + 6 > b->width())
                        tooWide << where + ": " + b->text();
                } else if (auto* l = qobject_cast<QLabel*>(w);
                           l && !l->wordWrap() && !l->text().isEmpty()) {
                    if (l->fontMetrics().horizontalAdvance(l->text()) > l->contentsRect().width())
                        tooWide << where + ": " + l->text();
                }
            }
        }
        QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join("\n")));
        // The set list and its scroll bar end above its buttons.
        ProtectedSetsPage* sets = window->protectedSetsPage();
        QVERIFY(sets->setList()->geometry().bottom() < sets->addButton()->geometry().top());
        // ... and reaches down to them, less than a line above, on a whole line.
        QListWidget* list = sets->setList();
        list->addItem("Xy");
        const int row = list->sizeHintForRow(0);
        delete list->takeItem(0);
        QVERIFY2(sets->addButton()->geometry().top() - list->geometry().bottom() <= row + 2,
                 qPrintable(QString("list ends at %1, Add starts at %2")
                                .arg(list->geometry().bottom())
                                .arg(sets->addButton()->geometry().top())));
        const int bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
        QCOMPARE((list->height() - 2 * list->frameWidth() - bar) % row, 0);
        QVERIFY(sets->destinationList()->geometry().bottom() <
                sets->addDestinationButton()->geometry().top());
        // Two check boxes side by side keep apart, inside their frame.
        QCheckBox* include = sets->includeSubfoldersBox();
        QCheckBox* orphans = sets->deleteOrphansBox();
        QVERIFY2(include->geometry().left() + include->sizeHint().width() + 4 <=
                     orphans->geometry().left(),
                 "Include subfolders runs into Delete orphaned files");
        QVERIFY(orphans->geometry().left() + orphans->sizeHint().width() <=
                sets->control(1030)->geometry().right());
        QVERIFY(include->geometry().left() > sets->control(1030)->geometry().left());
        // "Max Entries" shows its whole number.
        QLineEdit* max = window->activityLogPage()->maxEntriesEdit();
        max->setText("1000000");
        QVERIFY(max->fontMetrics().horizontalAdvance(max->text()) <
                max->contentsRect().width());
    }

    // The hint of add and modify modes shows whole in its box, in no larger
    // a font than the page's.
    void theHintShowsWholeInItsBox() {
        ProtectedSetsPage* sets = window->protectedSetsPage();
        const QFont pageFont = sets->hintText()->font();
        for (bool modify : {false, true}) {
            if (modify) {
                QTest::mouseClick(sets->cancelButton(), Qt::LeftButton);
                ProtectedSet set;
                QVERIFY(set.name.assign("A"));
                QVERIFY(set.sourceFolder.assign("/s/"));
                QVERIFY(set.addDestination("/d/"));
                QVERIFY(program->table().append(set));
                sets->setList()->addItem("A");
                sets->setList()->setCurrentRow(0);
                QTest::mouseClick(sets->modifyButton(), Qt::LeftButton);
            } else {
                QTest::mouseClick(sets->addButton(), Qt::LeftButton);
            }
            QPlainTextEdit* hint = sets->hintText();
            QTRY_VERIFY(hint->isVisible());
            QTest::qWait(20);
            QVERIFY(hint->toPlainText().endsWith("\"Cancel\" to discard them"));
            QCOMPARE(hint->verticalScrollBar()->maximum(), 0);
            QVERIFY(hint->font().pointSizeF() <= pageFont.pointSizeF());
        }
    }

    // At a fractional scale (CTest runs this at 1.5x too) every list keeps the
    // bottom line of its frame.
    void listFramesShowAtFractionalScales() {
        const qreal scale = window->devicePixelRatioF();
        if (scale == std::floor(scale))
            QSKIP("whole-number scale");
        const QImage image = window->grab().toImage();
        ProtectedSetsPage* sets = window->protectedSetsPage();
        for (QWidget* list : {static_cast<QWidget*>(sets->setList()),
                              static_cast<QWidget*>(sets->destinationList()),
                              static_cast<QWidget*>(sets->exclusionList())}) {
            const QPoint at = list->mapTo(window.get(), QPoint(0, 0));
            const int x = qRound((at.x() + list->width() / 2) * scale);
            const int bottom = qCeil((at.y() + list->height()) * scale) - 1;
            bool frame = false;
            for (int y = bottom - 2; y <= bottom; ++y)
                frame = frame || qGray(image.pixel(x, y)) < 235;
            QVERIFY2(frame, qPrintable(QString("control %1").arg(list->property("controlId").toInt())));
        }
    }
};

}  // namespace sorvel

QTEST_MAIN(sorvel::FitTest)
#include "FitTest.moc"
