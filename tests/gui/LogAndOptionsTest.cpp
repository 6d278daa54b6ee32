// The Activity Log and Options pages, driven with keys and clicks; the
// settings file is read back after the changes.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <thread>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "pages/LogListModel.h"
#include "pages/Pages.h"
#include "platform/AutoStart.h"
#include "support/TempFolder.h"
#include "WindowFixture.h"

namespace sorvel {

// Each test starts from init with a fresh temporary folder and window; the helpers drive it with
// real clicks and keystrokes and read settings back from disk, so a test sees what a change
// actually stored.
class LogAndOptionsTest : public QObject, test::WindowFixture {
    Q_OBJECT

    void start() {
        // Any earlier window is closed before a new one is built from the folder's settings;
        // waiting until it is exposed lets later clicks reach mapped widgets.
        close();
        build();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // The options as the settings file holds them now.
    Settings saved() {
        (void)program->flushSettings();
        Settings settings;
        SetTable table;
        SettingsFile(settings, table, tmp->path(), nullptr).loadSettings();
        return settings;
    }
    void showPage(int index) {
        QTest::mouseClick(window->tabBar(), Qt::LeftButton, {},
                          window->tabBar()->tabRect(index).center());
        // The switch may land after the click returns, so the page index is polled until it
        // matches.
        QTRY_COMPARE(window->currentPage(), index);
    }
    void retype(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        // Select all then Backspace empties the field as one change; keyClicks then types one
        // character at a time, so a field reading every change sees "", then each prefix, e.g.
        // "1", "12", "12a" for "12abc".
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    ActivityLogPage* logPage() const { return window->activityLogPage(); }
    OptionsPage* options() const { return window->optionsPage(); }
    static bool isBlack(QWidget* w) {
        return w->palette().color(QPalette::Base) == QColor(Qt::black);
    }

private slots:
    void init() {
        newFolder();
        // System-wide XDG autostart entries live in the autostart folder under XDG_CONFIG_DIRS, so
        // this puts the all-users folder at xdg/autostart inside the temporary folder.
        qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(*tmp / "xdg"));
        start();
    }
    void cleanup() {
        // Waits for any run a test started so the window is not closed under a running worker.
        QTRY_VERIFY(!program->scheduler().runInProgress());
        close();
    }

    // The stored value comes from the leading digits: "12abc" gives 12, a leading minus is kept,
    // text with no leading digits leaves 1000, and a number beyond int is stored as 2147483647.
    void maxEntriesIsReadFromEveryChange_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("25") << "25" << 25;
        QTest::newRow("emptied") << "" << 1000;
        QTest::newRow("letters first") << "abc" << 1000;
        QTest::newRow("12abc") << "12abc" << 12;
        QTest::newRow("-5") << "-5" << -5;
        QTest::newRow("20 digits") << "12345678901234567890" << 2147483647;
    }
    void maxEntriesIsReadFromEveryChange() {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        showPage(1);
        retype(logPage()->maxEntriesEdit(), typed);
        QCOMPARE(program->settings().logMaxEntries.get(), stored);
        // Checked in memory and on disk, as every change is both stored and saved.
        QCOMPARE(saved().logMaxEntries.get(), stored);
    }

    void eachKeystrokeIsStoredAndSaved() {
        showPage(1);
        QLineEdit* edit = logPage()->maxEntriesEdit();
        retype(edit, "2");
        QCOMPARE(saved().logMaxEntries.get(), 2);
        QTest::keyClicks(edit, "5");
        // Appending "5" to "2" gives 25 in the file right after the keystroke, with no exit or
        // focus change needed to save it.
        QCOMPARE(saved().logMaxEntries.get(), 25);
    }

    void optionsApplyFromTheNextLine() {
        showPage(1);
        LogListModel* model = logPage()->model();
        for (int i = 0; i < 10; ++i)
            model->addLogLine("line " + std::to_string(i));
        QCOMPARE(model->rowCount(), 11);  // with the start-up line
        retype(logPage()->maxEntriesEdit(), "3");
        QCOMPARE(model->rowCount(), 11);  // lowering the cap removes nothing now
        model->addLogLine("one more");
        QCOMPARE(model->rowCount(), 11);  // nor later: one in, one out
        QTest::mouseClick(logPage()->mostRecentFirstBox(), Qt::LeftButton);
        QVERIFY(saved().logMostRecentFirst.on());
        // top is row 0 before most-recent-first takes effect; after one more line it sits at row
        // 1, so only new lines go to the top and the old order is not reversed.
        const QString top = model->index(0).data().toString();
        model->addLogLine("on top");
        QVERIFY(model->index(0).data().toString().endsWith("on top"));
        QCOMPARE(model->index(1).data().toString(), top);  // the old lines stay as they were
        QTest::mouseClick(logPage()->fileDetailBox(), Qt::LeftButton);
        QTest::mouseClick(logPage()->keepOnDiskBox(), Qt::LeftButton);
        const Settings s = saved();
        QVERIFY(s.logFileDetail.on());
        QVERIFY(s.logKeepOnDisk.on());
    }

    void clearLogEmptiesTheListAndNothingElse() {
        showPage(1);
        LogListModel* model = logPage()->model();
        // Raising the cap to 1000 lets 999 lines plus the start-up line all stay, so the clear
        // starts from a full list.
        retype(logPage()->maxEntriesEdit(), "1000");
        for (int i = 0; i < 999; ++i)
            model->addLogLine("line " + std::to_string(i));
        QCOMPARE(model->rowCount(), 1000);
        QTest::mouseClick(logPage()->clearLogButton(), Qt::LeftButton);
        QCOMPARE(model->rowCount(), 0);
        model->addLogLine("alone");
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(model->index(0).data().toString().endsWith("alone"));
    }

    void theLogsExtentNeverShrinksNotEvenWhenCleared() {
        showPage(1);
        LogListModel* model = logPage()->model();
        QListView* list = logPage()->logList();
        model->addLogLine("short");
        // A short line needs no scrolling; QTRY allows for the view's deferred layout.
        QTRY_COMPARE(list->horizontalScrollBar()->maximum(), 0);
        model->addLogLine("a line far wider than the list " + std::string(300, 'w'));
        QTRY_VERIFY(list->horizontalScrollBar()->maximum() > 0);
        // widest is the range the wide line needs; neither clearing nor a later short line may
        // bring the range below it.
        const int widest = list->horizontalScrollBar()->maximum();
        QTRY_VERIFY(list->horizontalScrollBar()->isVisible());
        QTest::mouseClick(logPage()->clearLogButton(), Qt::LeftButton);
        QCOMPARE(model->rowCount(), 0);
        // A fixed wait, not QTRY: the check is that the range has not shrunk once relayout had
        // time to happen, which a retry loop could pass too early.
        QTest::qWait(50);
        QVERIFY(list->horizontalScrollBar()->maximum() >= widest);
        QTRY_VERIFY(list->horizontalScrollBar()->isVisible());
        model->addLogLine("short again");
        QTest::qWait(50);
        QVERIFY(list->horizontalScrollBar()->maximum() >= widest);
    }

    void nextAndPreviousStepEveryPagesPicture() {
        showPage(2);
        QCOMPARE(options()->backgroundNumber()->text(), QString("1"));
        for (int step = 1; step <= 21; ++step) {
            QTest::mouseClick(options()->nextButton(), Qt::LeftButton);
            // step % 21 + 1 turns step 1 into 2, step 20 into 21 and step 21 into 1, so the 21st
            // click wraps back to the first picture; each of the five pages must show its id.
            const int number = step % 21 + 1;
            QCOMPARE(options()->backgroundNumber()->text(), QString::number(number));
            for (int page = 0; page < 5; ++page)
                QCOMPARE(window->page(page)->imageId(), FirstBackgroundId + number - 1);
        }
        // The file stores the picture zero-based: number 1 is 0, and number 21, reached by
        // Previous wrapping from 1, is 20.
        QCOMPARE(saved().backgroundImage.get(), 0);
        QTest::mouseClick(options()->previousButton(), Qt::LeftButton);
        QCOMPARE(options()->backgroundNumber()->text(), QString("21"));
        QCOMPARE(window->helpPage()->imageId(), LastBackgroundId);
        QCOMPARE(saved().backgroundImage.get(), 20);
    }

    void intervalTypedRestartsTheCountdown() {
        showPage(2);
        options()->unitList()->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // test emits it to reach the page's handler.
        emit options()->unitList()->activated(1);
        QLineEdit* edit = options()->intervalEdit();
        retype(edit, "4");
        QCOMPARE(program->settings().intervalValue.get(), 4);
        // 4 gives 240 and, once "5" makes 45, 2700: 60 per unit-1 interval, and each keystroke
        // restarts the countdown from the new full interval.
        QCOMPARE(program->scheduler().countdown(), 240);
        QTest::keyClicks(edit, "5");
        QCOMPARE(program->scheduler().countdown(), 2700);
        const Settings s = saved();
        QCOMPARE(s.intervalValue.get(), 45);
        QCOMPARE(s.intervalUnit.get(), 1);
    }

    void trayIconAndBlackFields() {
        showPage(2);
        QTest::mouseClick(options()->trayIconBox(), Qt::LeftButton);
        QVERIFY(window->trayIcon().isVisible());
        QVERIFY(saved().trayIcon.on());
        QTest::mouseClick(options()->trayIconBox(), Qt::LeftButton);
        QVERIFY(!window->trayIcon().isVisible());

        QVERIFY(!isBlack(options()->intervalEdit()));
        QTest::mouseClick(options()->blackFieldsBox(), Qt::LeftButton);
        QVERIFY(isBlack(options()->intervalEdit()));  // this page at once
        QVERIFY(!isBlack(logPage()->maxEntriesEdit()));  // another page: at its next paint
        showPage(1);
        QTRY_VERIFY(isBlack(logPage()->maxEntriesEdit()));
        QVERIFY(saved().blackFields.on());
    }

    void startingAtLogOnForThisUser() {
        showPage(2);
        AutoStart autoStart(tmp->path());
        // An all-users entry made first shows that ticking the per-user box removes it.
        QVERIFY(autoStart.writeValue(AutoStartScope::AllUsers));  // left from before
        QTest::mouseClick(options()->autoStartUserBox(), Qt::LeftButton);
        const std::string entry = test::readFile(AutoStart::entryPath(AutoStartScope::User));
        QVERIFY(entry.find("Exec=" + AutoStart::quoteExecArgument(tmp->path() + "/sorvel") +
                           " /min") != std::string::npos);
        QVERIFY(!options()->autoStartAllUsersBox()->isEnabled());
        QVERIFY(!autoStart.hasValue(AutoStartScope::AllUsers));
        QVERIFY(saved().autoStartUser.on());
        QTest::mouseClick(options()->autoStartUserBox(), Qt::LeftButton);
        QVERIFY(!autoStart.hasValue(AutoStartScope::User));
        QVERIFY(options()->autoStartAllUsersBox()->isEnabled());
        // Unticking again with no entry left says nothing.
        QTest::mouseClick(options()->autoStartUserBox(), Qt::LeftButton);
        QTest::mouseClick(options()->autoStartUserBox(), Qt::LeftButton);
        QVERIFY(messages->shown.empty());
        QVERIFY(!saved().autoStartUser.on());
    }

    void allUsersWithoutTheRightToWrite() {
        showPage(2);
        // The all-users folder is made read-only (0555) so writing an entry in it fails.
        test::makeFolders(*tmp / "xdg/autostart");
        ::chmod((*tmp / "xdg/autostart").c_str(), 0555);
        test::ScopedNoPermissionOverride asUser;
        // A process that may bypass file mode bits would write anyway, so the test skips when it
        // cannot give that up.
        if (!asUser.active())
            QSKIP("cannot drop the permission override here");
        QTest::mouseClick(options()->autoStartAllUsersBox(), Qt::LeftButton);
        QCOMPARE(messages->shown.size(), size_t(1));
        QCOMPARE(messages->shown[0].text,
                 std::string("Error setting auto start.  You may need to log on as Administrator"));
        QCOMPARE(messages->shown[0].caption, std::string("sorvel"));
        QVERIFY(!options()->autoStartAllUsersBox()->isChecked());
        QVERIFY(options()->autoStartUserBox()->isEnabled());
        QVERIFY(!saved().autoStartAllUsers.on());

        // Unticking when its folder cannot be changed says so.
        ::chmod((*tmp / "xdg/autostart").c_str(), 0755);
        // With write access back, ticking succeeds and is saved, leaving an entry that cannot be
        // deleted once the folder is locked again.
        QTest::mouseClick(options()->autoStartAllUsersBox(), Qt::LeftButton);
        QVERIFY(saved().autoStartAllUsers.on());
        ::chmod((*tmp / "xdg/autostart").c_str(), 0555);
        QTest::mouseClick(options()->autoStartAllUsersBox(), Qt::LeftButton);
        QCOMPARE(messages->shown.size(), size_t(2));
        QCOMPARE(messages->shown[1].text, std::string("Error deleting Sorvel key value"));
        // Despite the failed delete, the option is saved as off.
        QVERIFY(!saved().autoStartAllUsers.on());
        QVERIFY(options()->autoStartUserBox()->isEnabled());
        ::chmod((*tmp / "xdg/autostart").c_str(), 0755);
    }

    // SORVEL_PAGE_SHOTS=FOLDER saves pictures of both pages after a run with
    // "File detail" on, for a person to look at.
    void picturesWhenAsked() {
        const QString folder = qEnvironmentVariable("SORVEL_PAGE_SHOTS");
        if (folder.isEmpty())
            QSKIP("SORVEL_PAGE_SHOTS is not set");
        const std::string source = *tmp / "home/anna/Documents/Projects/2026/";
        // Thirty long nested file names give wide file-detail lines to picture; includeSubfolders
        // is set because they lie in the reports subfolder.
        for (int i = 0; i < 30; ++i)
            test::writeFile(source + "reports/quarterly-summary-" + std::to_string(i) + ".odt", "r");
        test::makeFolders(*tmp / "media/backup/Documents/Projects");
        ProtectedSet set;
        (void)set.name.assign("Documents");
        (void)set.sourceFolder.assign(source);
        (void)set.addDestination(*tmp / "media/backup/Documents/Projects/2026");
        set.includeSubfolders = 1;
        QVERIFY(program->table().append(set));
        showPage(1);
        QTest::mouseClick(logPage()->fileDetailBox(), Qt::LeftButton);
        program->scheduler().protectNow();
        QTRY_VERIFY(!program->scheduler().runInProgress());
        // Fixed waits let queued log lines and the page switch paint before each grab.
        QTest::qWait(300);
        QVERIFY(window->grab().save(folder + "/activity-log.png"));
        showPage(2);
        QTest::qWait(200);
        QVERIFY(window->grab().save(folder + "/options.png"));
    }

    void aSlowDiskLosesNoChangeAtExit() {
        showPage(2);
        // Every settings write is delayed 20 ms, so the 50 keystrokes queue saves that are still
        // pending when Exit is clicked.
        program->settingsWriter().setBeforeWrite(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
        QLineEdit* edit = options()->intervalEdit();
        retype(edit, "1");
        // "1" and 49 sevens make a 50-digit number, which is stored as 2147483647.
        QTest::keyClicks(edit, QString(49, '7'));  // 50 characters, one save each
        messages->answers = {MessageAnswer::Yes};
        QTest::mouseClick(options()->exitSorvelButton(), Qt::LeftButton);
        QCOMPARE(exits, std::vector<int>{0});
        // Read straight from the disk, without waiting for the writer.
        Settings settings;
        SetTable table;
        SettingsFile(settings, table, tmp->path(), nullptr).loadSettings();
        // The file holds the last value only if exit waited for the queued writes.
        QCOMPARE(settings.intervalValue.get(), 2147483647);
    }
};

}  // namespace sorvel

QTEST_MAIN(sorvel::LogAndOptionsTest)
#include "LogAndOptionsTest.moc"
