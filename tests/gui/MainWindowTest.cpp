/*
 * Drives the whole main window through its five pages: tab order and visibility, the controls
 * built from each page's dialog template, exit and close questions, hiding to the tray, the log
 * list fed from worker runs, window size, accessible names and the background number at its
 * limits. init gives every test a fresh temporary folder and window; start(true) rebuilds with the
 * tray option written to the settings file first, since the window reads it while being built.
 * Message boxes go through the fixture's messages, which records what was shown in shown and takes
 * its replies from answers, and exit requests collect in exits. A few tests check parts on their
 * own: the log model's batches against one-by-one lines, the warning prompt raised from another
 * thread, and the template parser.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <memory>
#include <thread>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/QtEngineHost.h"
#include "gui/WindowFixture.h"
#include "pages/DialogTemplate.h"
#include "pages/LogListModel.h"
#include "pages/Pages.h"
#include "support/TempFolder.h"

namespace sorvel {

class MainWindowTest : public QObject, test::WindowFixture {
    Q_OBJECT

    void start(bool trayIcon = false) {
        close();
        if (trayIcon) {
            Settings settings;
            SetTable table;
            SettingsFile file(settings, table, tmp->path(), nullptr);
            file.loadSettings();
            settings.trayIcon = 1;
            QVERIFY(file.saveSettings());
        }
        build();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

private slots:
    void init() {
        newFolder();
        start();
    }

    void cleanup() {
        // Any run must finish before the window is closed under it.
        QTRY_VERIFY(!program->scheduler().runInProgress());
        close();
    }

    void tabsInOrderWithTheirPages() {
        QCOMPARE(window->windowTitle(), QString(FullName));
        // Five tabs, captioned in this order; only page 0 is shown at start, and the tab bar takes
        // no keyboard focus.
        QCOMPARE(window->tabBar()->count(), 5);
        const QStringList captions = {"Sorvel Main", "Activity Log", "Options", "Help", "Safety"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(window->tabBar()->tabText(i), captions[i]);
        QCOMPARE(window->page(0), static_cast<DialogPage*>(window->protectedSetsPage()));
        QCOMPARE(window->page(3), static_cast<DialogPage*>(window->helpPage()));
        QCOMPARE(window->page(4), static_cast<DialogPage*>(window->safetyPage()));
        QVERIFY(window->page(0)->isVisible());
        for (int i = 1; i < 5; ++i)
            QVERIFY(!window->page(i)->isVisible());
        QCOMPARE(window->tabBar()->focusPolicy(), Qt::NoFocus);
    }

    void everyControlOfEveryPageIsThere() {
        for (int p = 0; p < 5; ++p) {
            const DialogPage* page = window->page(p);
            // Each template control must have a widget carrying its id in controlId and showing
            // the template's text in the way its kind shows text.
            QVERIFY(!page->dialogTemplate().controls.empty());
            for (const ControlTemplate& c : page->dialogTemplate().controls) {
                QWidget* widget = page->control(c.id);
                const QString where = QString("page %1, control %2").arg(p).arg(c.id);
                QVERIFY2(widget != nullptr, qPrintable(where));
                QCOMPARE(widget->property("controlId").toInt(), c.id);
                const QString text = QString::fromStdString(c.text);
                if (auto* b = qobject_cast<QPushButton*>(widget))
                    QCOMPARE(b->text(), text);
                if (auto* b = qobject_cast<QCheckBox*>(widget))
                    QCOMPARE(b->text(), text);
                if (auto* g = qobject_cast<QGroupBox*>(widget))
                    QCOMPARE(g->title(), text);
                if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                    QStringList items;
                    for (int i = 0; i < combo->count(); ++i)
                        items << combo->itemText(i);
                    // A drop-down's template text lists its items joined with '|', so items "A"
                    // and "B" would be written "A|B".
                    QCOMPARE(items.join('|'), text);
                }
                // The schedule line's text is replaced at start-up.
                if (auto* l = qobject_cast<QLabel*>(widget); l && c.id != 1068)
                    QCOMPARE(l->text(), text);
                // Every control lies within its page.
                QVERIFY2(page->rect().contains(widget->geometry()) || c.hasStyle("hidden"),
                         qPrintable(where));
            }
        }
        // After start-up, with no sets, the schedule line shows this hint and the status line
        // shows Idle.
        QCOMPARE(window->protectedSetsPage()->scheduleLine()->text(),
                 QString("No sets defined - use \"Add\" button"));
        QCOMPARE(window->protectedSetsPage()->statusLine()->text(), QString("Idle"));
    }

    void exitOnEveryPageAsksFirst() {
        for (int p = 0; p < 5; ++p) {
            // No first: the question must be shown and nothing exit; then Yes must end in one exit
            // with code 0 and the tray icon hidden. exits is cleared so each page is checked
            // alone.
            messages->answers = {MessageAnswer::No};
            window->page(p)->exitSorvelButton()->click();
            QVERIFY(exits.empty());
            QCOMPARE(messages->shown.back(),
                     (Message{ExitQuestion, "Warning", MessageIcon::Exclamation,
                              MessageButtons::YesNo, MessageOwner::None}));
            messages->answers = {MessageAnswer::Yes};
            window->page(p)->exitSorvelButton()->click();
            QCOMPARE(exits, std::vector<int>{0});
            QVERIFY(!window->trayIcon().isVisible());
            exits.clear();
        }
    }

    void protectNowOnEveryPageWithoutSets() {
        for (int p = 0; p < 5; ++p) {
            window->page(p)->protectNowButton()->click();
            // One warning per click, so after page p there are p + 1 messages.
            QCOMPARE(messages->shown.size(), std::size_t(p + 1));
            QCOMPARE(messages->shown.back().text,
                     std::string("You have not defined any protected sets.\nProtecting NOW will "
                                 "have no effect"));
            QCOMPARE(messages->shown.back().caption, std::string("Warning"));
        }
    }

    void protectInBackgroundMinimisesOrHides() {
        // Without the tray option, background protection minimises the window; with it, after
        // start(true), the window is hidden.
        window->page(2)->protectInBackgroundButton()->click();
        QTRY_VERIFY(window->isMinimized());
        start(true);
        // Passes where the platform has no tray at all.
        QVERIFY(window->trayIcon().isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());
        window->page(1)->protectInBackgroundButton()->click();
        QTRY_VERIFY(!window->isVisible());
        emit window->trayIcon().activated(
            QSystemTrayIcon::Trigger);  // only a double-click restores
        QTest::qWait(50);
        QVERIFY(!window->isVisible());
        emit window->trayIcon().activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(window->isVisible());
    }

    void closingAsksWithoutTrayAndHidesWithIt() {
        // Without the tray, closing asks the exit question: No keeps the window, Yes hides it.
        messages->answers = {MessageAnswer::No};
        window->close();
        QVERIFY(window->isVisible());
        QCOMPARE(messages->shown.size(), std::size_t(1));
        QCOMPARE(messages->shown[0].text, std::string(ExitQuestion));
        messages->answers = {MessageAnswer::Yes};
        window->close();
        QVERIFY(!window->isVisible());

        // With the tray on, closing hides the window without asking and without an exit.
        start(true);
        messages->shown.clear();
        window->close();
        QVERIFY(!window->isVisible());
        QVERIFY(messages->shown.empty());
        QVERIFY(exits.empty());
    }

    void addHasTheKeyboardFocusAtStart() {
        // The window is activated first and the focus is polled, since activation may land after
        // the call.
        window->activateWindow();
        QTRY_COMPARE(window->focusWidget(),
                     static_cast<QWidget*>(window->protectedSetsPage()->addButton()));
    }

    void tabsSwitchPagesByMouse() {
        QTabBar* tabs = window->tabBar();
        // Clicking tab 2 twice checks that a click on the current tab keeps its page; pages 0 to 3
        // are checked for visibility.
        for (int target : {2, 2, 1, 3, 0}) {
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(target).center());
            QTRY_COMPARE(window->currentPage(), target);
            for (int p = 0; p < 4; ++p)
                QCOMPARE(window->page(p)->isVisible(), p == target);
        }
    }

    void windowIsSizedToTheAnchor() {
        QWidget* anchor = window->protectedSetsPage()->sizeAnchor();
        QVERIFY(!anchor->isVisible());
        // The anchor is a hidden widget; its bottom-right corner in window coordinates plus 17
        // across and 10 down gives the window size, e.g. a corner at (400, 300) means 417 by 310.
        const QPoint corner =
            anchor->mapTo(window.get(), QPoint(anchor->width(), anchor->height()));
        QCOMPARE(window->width(), corner.x() + 17);
        QCOMPARE(window->height(), corner.y() + 10);
    }

    void activityLogListShowsTheLogItself() {
        QListView* list = window->activityLogPage()->logList();
        // The list starts with the start-up line alone; a line added through the host reaches both
        // the list and the program's log.
        QCOMPARE(list->model()->rowCount(), 1);
        QVERIFY(list->model()->index(0, 0).data().toString().endsWith(
            "===========> Sorvel Started..."));
        program->host().addLogLine("one more");
        QCOMPARE(list->model()->rowCount(), 2);
        QCOMPARE(program->log().lines().size(), std::size_t(2));
    }

    // A real run on its worker thread: its lines and status reach the window
    // in order, while the window goes on handling events.
    void workerLinesReachTheWindowInOrder() {
        // Two hundred files with file detail on give one log line each.
        for (int i = 0; i < 200; ++i)
            test::writeFile(*tmp / ("src/f" + std::to_string(i)), "x");
        program->settings().logFileDetail = 1;
        ProtectedSet set;
        QVERIFY(set.name.assign("S"));
        QVERIFY(set.sourceFolder.assign(*tmp / "src/"));
        QVERIFY(set.addDestination(*tmp / "dst"));
        QVERIFY(program->table().append(set));
        window->protectedSetsPage()->protectNowButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!program->scheduler().runInProgress(), 20000);
        QTRY_COMPARE(window->protectedSetsPage()->statusLine()->text(), QString("Idle"));
        const auto& lines = program->log().lines();
        // 204 lines: the start-up line, "Protecting NOW", "Synchronizing", "Created destination
        // folder" and one per file.
        QCOMPARE(lines.size(), std::size_t(1 + 1 + 1 + 1 + 200));
        QVERIFY(QString::fromStdString(lines[1]).endsWith("===========> Protecting NOW..."));
        QVERIFY(QString::fromStdString(lines[2]).contains("===========> Synchronizing: "));
        QVERIFY(QString::fromStdString(lines[3]).contains("Created destination folder: "));
        QCOMPARE(window->activityLogPage()->logList()->model()->rowCount(), int(lines.size()));
        // The schedule timer is active once the run has ended.
        QVERIFY(program->host().scheduleTimer().isActive());
    }

    // Lines queued by a run are shown in batches; the list must end exactly
    // as if they had come one by one.
    void batchesOfLinesEndAsOneByOne() {
        // Each case pairs a cap, the order, the lines present before and the batch size; caps of 0
        // and -1, and 30 old lines under a cap of 20, cover the edges.
        struct Case {
            int cap;
            bool mostRecentFirst;
            int before;
            int batch;
        } cases[] = {{1000, false, 5, 50}, {10, false, 8, 30}, {10, true, 8, 30}, {3, true, 0, 2},
                     {0, false, 4, 6},     {-1, true, 4, 6},   {20, false, 30, 5}};
        for (const Case& c : cases) {
            Settings settings;
            // A cap of 100000 while the old lines go in keeps all of them, so the case's own cap
            // only meets the batch.
            settings.logMaxEntries = 100000;
            settings.logMostRecentFirst = c.mostRecentFirst;
            ActivityLog one(settings), bulk(settings);
            LogListModel model(bulk);
            for (int i = 0; i < c.before; ++i) {
                // one gets every line singly; bulk gets the old lines singly and the new ones as
                // one batch through the model.
                one.addStampedLine("old " + std::to_string(i));
                bulk.addStampedLine("old " + std::to_string(i));
            }
            settings.logMaxEntries = c.cap;
            std::deque<std::string> batch;
            for (int i = 0; i < c.batch; ++i) {
                one.addStampedLine("new " + std::to_string(i));
                batch.push_back("new " + std::to_string(i));
            }
            QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
            model.addStampedLines(batch);
            QCOMPARE(bulk.snapshot(), one.snapshot());
            QCOMPARE(model.rowCount(), int(one.lines().size()));
            // The whole batch, whatever the case, makes exactly one rowsInserted signal.
            QCOMPARE(inserted.count(), 1);
        }
    }

    // The warning question is asked on the window thread while the worker
    // goes on; its answer comes back to the prompt.
    void warningQuestionIsAskedWithoutHoldingUpTheRun() {
        messages->answers = {MessageAnswer::No};
        // raiseWarning runs on a separate thread as a worker would; the message shows the title
        // joined to the detail, then the continue question, and the No answer leaves further
        // warnings suppressed.
        std::thread worker([this] {
            program->warnings().raiseWarning(program->host(), "Copy error: ", "/a-->/b");
        });
        worker.join();  // raiseWarning returned without an answer
        QTRY_VERIFY(!program->warnings().showing());
        QCOMPARE(messages->shown.size(), std::size_t(1));
        QCOMPARE(messages->shown[0],
                 (Message{"Copy error: /a-->/b\nDo you want to continue these warnings?", "sorvel",
                          MessageIcon::Exclamation, MessageButtons::YesNo, MessageOwner::None}));
        QVERIFY(program->warnings().suppressed());
    }

    void templatesRefuseWhatTheyDoNotUnderstand() {
        DialogTemplate t;
        std::string error;
        // A template opens with a dialog line; each control line gives an id, a kind, four
        // numbers, a style or "-", and quoted text in which \" stands for a quote.
        QVERIFY(parseDialogTemplate(
            "dialog 10 10 \"F\" 9\n5 button 1 2 3 4 default \"A \\\"b\\\"\"\n", t, error));
        QCOMPARE(t.controls.at(0).text, std::string("A \"b\""));
        QVERIFY(t.controls.at(0).hasStyle("default"));
        // Rejected: a control with no dialog line, an unknown kind (reported with its line
        // number), two controls with id 5, and a letter where a number belongs.
        QVERIFY(!parseDialogTemplate("5 button 1 2 3 4 - \"A\"\n", t, error));
        QVERIFY(!parseDialogTemplate("dialog 1 1 \"F\" 9\n5 spinner 1 2 3 4 - \"A\"\n", t, error));
        QCOMPARE(error, std::string("line 2: unknown kind spinner"));
        QVERIFY(!parseDialogTemplate(
            "dialog 1 1 \"F\" 9\n5 button 1 2 3 4 - \"A\"\n5 button 1 2 3 4 - \"B\"\n", t, error));
        QVERIFY(!parseDialogTemplate("dialog 1 1 \"F\" 9\n5 button 1 2 x 4 - \"A\"\n", t, error));
    }

    void theWindowHasOneSizeAndNoMaximiseButton() {
        // Equal minimum and maximum sizes fix the window at one size.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->size(), window->minimumSize());
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    }

    void withoutATrayHidingActsAsWithTheTrayOff() {
        start(true);
        bool available = false;
        // The availability check is replaced by a lambda reading available, so the test decides
        // when a tray exists; with none, the tray option on makes no icon.
        window->setTrayAvailability([&available] { return available; });
        QVERIFY(!window->trayIcon().isVisible());
        window->protectInBackground();
        QVERIFY(window->isMinimized());  // minimised, not hidden with no way back
        QVERIFY(window->isVisible());
        window->restore();
        messages->answers = {MessageAnswer::No};
        window->close();
        QCOMPARE(messages->shown.size(), size_t(1));  // the question, as with the tray off
        QVERIFY(window->isVisible());
        QVERIFY(program->settings().trayIcon.on());  // the option stays stored
        available = true;  // a tray appears later
        // checkTray reads availability again and shows the icon once a tray exists.
        window->checkTray();
        QVERIFY(window->trayIcon().isVisible());
    }

    void everyFieldAndListHasAName() {
        // Pages 0 to 3 are checked; every edit, item view, drop-down and text box needs an
        // accessible name.
        for (int p = 0; p < 4; ++p) {
            for (QWidget* w : window->page(p)->findChildren<QWidget*>()) {
                if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                    qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                    qobject_cast<QTextEdit*>(w)) {
                    // Skipped: the popup list a drop-down makes for itself, whose parent's parent
                    // is the drop-down.
                    if (w->parentWidget() != nullptr &&
                        qobject_cast<QComboBox*>(w->parentWidget()->parentWidget())) {
                        continue;  // a drop-down's own popup list
                    }
                    QVERIFY2(!w->accessibleName().isEmpty(),
                             qPrintable(QString("page %1: %2").arg(p).arg(w->metaObject()->className())));
                }
            }
        }
        QCOMPARE(window->protectedSetsPage()->nameEdit()->accessibleName(), QString("Name"));
    }

    void labelsThatShowAValueSpeakTheValue() {
        struct Label {
            QWidget* widget;
            QString description;
        } labels[] = {
            {window->optionsPage()->backgroundNumber(), "Background Image"},
            {window->protectedSetsPage()->scheduleLine(), "Schedule"},
        };
        for (const Label& label : labels) {
            // Each label's accessible name is the text it shows, and its description names what
            // the value is.
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(label.widget);
            QVERIFY(spoken != nullptr);
            const QString shown = static_cast<QLabel*>(label.widget)->text();
            QVERIFY(!shown.isEmpty());
            QCOMPARE(spoken->text(QAccessible::Name), shown);
            QCOMPARE(spoken->text(QAccessible::Description), label.description);
        }
        // The number after a change is what is spoken.
        QTest::mouseClick(window->optionsPage()->previousButton(), Qt::LeftButton);
        QCOMPARE(QAccessible::queryAccessibleInterface(window->optionsPage()->backgroundNumber())
                     ->text(QAccessible::Name),
                 QString("21"));
    }

    void blackFieldsKeepTheListsFrames() {
        // The Window colour before black fields is kept so the frame can be compared after.
        const QColor frameBefore = window->activityLogPage()->logList()->palette().color(QPalette::Window);
        program->settings().blackFields = 1;
        // repaint and grab force a paint, at which the black Base is applied; the frame's Window
        // colour must stay as it was.
        window->activityLogPage()->repaint();
        window->activityLogPage()->grab();
        QPalette after = window->activityLogPage()->logList()->palette();
        QCOMPARE(after.color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(after.color(QPalette::Window), frameBefore);
    }

    void aPictureNumberAtItsLimitsNeverOverflows() {
        // Stored values at both int limits and just outside 0..20: the shown number is stored + 1
        // worked in long long, so 2147483647 shows 2147483648 and -2147483648 shows -2147483647.
        for (std::int32_t stored : {2147483647, -2147483647 - 1, 21, -1}) {
            close();
            Settings settings;
            SetTable table;
            SettingsFile file(settings, table, tmp->path(), nullptr);
            file.loadSettings();
            settings.backgroundImage = stored;
            QVERIFY(file.saveSettings());
            build();
            OptionsPage* options = window->optionsPage();
            QCOMPARE(options->backgroundNumber()->text(),
                     QString::number(static_cast<long long>(stored) + 1));
            QCOMPARE(options->imageId(), 0);  // no such picture: none is loaded
            // Next from such a number must still land on 1 to 21.
            QTest::mouseClick(options->nextButton(), Qt::LeftButton);
            const int number = options->backgroundNumber()->text().toInt();
            QVERIFY(number >= 1 && number <= 21);
        }
    }
};

}  // namespace sorvel

QTEST_MAIN(sorvel::MainWindowTest)
#include "MainWindowTest.moc"
