// The Help page with the real documents in a temporary program folder.
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "pages/Pages.h"
#include "support/TempFolder.h"
#include "WindowFixture.h"

namespace sorvel {

// init() only makes the program folder. start() builds and shows the window separately, so a test
// can remove or change a document before the window loads the overview at start.
class HelpPageTest : public QObject, test::WindowFixture {
    Q_OBJECT

    void start() {
        build();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    HelpPage* help() const { return window->helpPage(); }
    QString shown() const { return help()->viewer()->toPlainText(); }

private slots:
    void init() { newFolder(); }
    void cleanup() { close(); }

    void theOverviewAtStartThenHowToThenOverview() {
        start();
        QVERIFY(shown().startsWith("Sorvel\n"));
        QVERIFY(shown().contains("Protected sets"));
        QTest::mouseClick(help()->howToButton(), Qt::LeftButton);
        QVERIFY(shown().startsWith("How To\n"));
        QTest::mouseClick(help()->overviewButton(), Qt::LeftButton);
        QVERIFY(shown().startsWith("Sorvel\n"));
        QTest::mouseClick(help()->licenseButton(), Qt::LeftButton);
        QVERIFY(shown().contains("MIT"));
        QVERIFY(messages->shown.empty());
        // Headings bold, links as anchors.
        QTextCursor first(help()->viewer()->document());
        first.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(first.charFormat().fontWeight(), int(QFont::Bold));
        const QString link = QStringLiteral("href=\"https://opensource.org/license/mit\"");
        QVERIFY(help()->viewer()->document()->toHtml().contains(link));
    }

    // The viewer is compared with its earlier text, so a failed load leaves the shown document in
    // place. The caption is the program's name.
    void aMissingDocumentIsReportedAndTheViewerKeepsItsText() {
        start();
        QVERIFY(::unlink((*tmp / "howto.rtf").c_str()) == 0);
        const QString before = shown();
        QTest::mouseClick(help()->howToButton(), Qt::LeftButton);
        QCOMPARE(messages->shown.size(), size_t(1));
        QCOMPARE(messages->shown[0].text, tmp->path() + "/howto.rtf was not found.");
        QCOMPARE(messages->shown[0].icon, MessageIcon::Error);
        QCOMPARE(messages->shown[0].caption, std::string("sorvel"));
        QCOMPARE(shown(), before);
    }

    // The overview is removed before the window is built, so the first load at start fails.
    // Exactly one message is shown, and the viewer stays empty.
    void aMissingOverviewAtStartShowsOnceAndAnEmptyViewer() {
        QVERIFY(::unlink((*tmp / "overview.rtf").c_str()) == 0);
        start();
        QCOMPARE(messages->shown.size(), size_t(1));
        QCOMPARE(messages->shown[0].text, tmp->path() + "/overview.rtf was not found.");
        QVERIFY(shown().isEmpty());
    }

    // With the file's mode set to 0, a process that can override permissions would still read it,
    // so the override is dropped around the click. The test is skipped where that cannot be done.
    // The mode is put back before the checks, which return early on failure.
    void anUnreadableDocumentIsReported() {
        start();
        ::chmod((*tmp / "license.rtf").c_str(), 0);
        {
            test::ScopedNoPermissionOverride asUser;
            if (!asUser.active())
                QSKIP("cannot drop the permission override here");
            QTest::mouseClick(help()->licenseButton(), Qt::LeftButton);
        }
        ::chmod((*tmp / "license.rtf").c_str(), 0644);
        QCOMPARE(messages->shown.size(), size_t(1));
        QCOMPARE(messages->shown[0].text, "Access to " + tmp->path() + "/license.rtf was denied.");
        QVERIFY(shown().startsWith("Sorvel\n"));
    }

    // Tab 3 is the Help page. The wait for a positive scroll maximum means the document has been
    // laid out. After the extra 50 ms, the scroll position must still be at the top. Loading a
    // document from a button resets it to the top the same way.
    void theOverviewShowsFromItsTopWhenTheTabIsFirstShown() {
        start();
        QTest::mouseClick(window->tabBar(), Qt::LeftButton, {},
                          window->tabBar()->tabRect(3).center());
        QTRY_COMPARE(window->currentPage(), 3);
        QScrollBar* bar = help()->viewer()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);  // laid out: longer than the viewer
        QTest::qWait(50);
        QCOMPARE(bar->value(), 0);
        // As after a button.
        bar->setValue(bar->maximum());
        QTest::mouseClick(help()->howToButton(), Qt::LeftButton);
        QTRY_COMPARE(bar->value(), 0);
    }

    // Opening succeeds on a folder but reading does not, so this reaches a different message from
    // the missing and unreadable cases. The viewer keeps its text.
    void aDocumentThatOpensButCannotBeReadIsReported() {
        start();
        const QString before = shown();
        // A folder by the document's name opens, and then cannot be read.
        QVERIFY(::unlink((*tmp / "howto.rtf").c_str()) == 0);
        test::makeFolders(*tmp / "howto.rtf");
        QTest::mouseClick(help()->howToButton(), Qt::LeftButton);
        QCOMPARE(messages->shown.size(), size_t(1));
        QCOMPARE(messages->shown[0].text, tmp->path() + "/howto.rtf is a folder, not a document.");
        QCOMPARE(messages->shown[0].icon, MessageIcon::Error);
        QCOMPARE(shown(), before);
    }

    void theViewerCannotBeEditedButCanBeScrolled() {
        start();
        QTextBrowser* view = help()->viewer();
        QVERIFY(view->isReadOnly());
        const QString before = shown();
        view->setFocus();
        // The typed keys reach a read-only viewer, so its text must stay exactly as before.
        QTest::keyClicks(view, "typed");
        QCOMPARE(shown(), before);
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    // SORVEL_HELP_SHOTS=FOLDER saves a picture of each document, for a
    // person to look at.
    void picturesWhenAsked() {
        // The pictures are skipped unless the variable names a folder. Each document gets 200 ms
        // to load and paint before the whole window is grabbed into help-<name>.png.
        const QString folder = qEnvironmentVariable("SORVEL_HELP_SHOTS");
        if (folder.isEmpty())
            QSKIP("SORVEL_HELP_SHOTS is not set");
        start();
        QTest::mouseClick(window->tabBar(), Qt::LeftButton, {}, window->tabBar()->tabRect(3).center());
        QTRY_COMPARE(window->currentPage(), 3);
        const std::pair<QPushButton*, QString> documents[] = {
            {help()->overviewButton(), "overview"},
            {help()->howToButton(), "howto"},
            {help()->licenseButton(), "license"}};
        for (const auto& [button, name] : documents) {
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::qWait(200);
            QVERIFY(window->grab().save(folder + "/help-" + name + ".png"));
        }
    }
};

}  // namespace sorvel

QTEST_MAIN(sorvel::HelpPageTest)
#include "HelpPageTest.moc"
