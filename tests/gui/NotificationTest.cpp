// Notifications, the tray's pictures and the hold in the window program, on a
// private session bus with a notification server of the test's own.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/ProtectionWatch.h"
#include "pages/Pages.h"
#include "store/ProtectedSet.h"
#include "store/SettingsFile.h"
#include "support/TempFolder.h"
#include "WindowFixture.h"

namespace sorvel {

// What the desktop's notification service was asked to show.
struct Shown {
    // replaces is the id the caller asked to replace, 0 for a new notification; id is what the
    // server answered.
    uint replaces;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    uint id;
};

// A notification service of the test's own, on a connection of its own.
class NotificationServer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationServer(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    std::vector<Shown> shown;

public slots:
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        // A non-zero replaces keeps that id; otherwise ids count up from 1, so a replacement shows
        // up as a record whose replaces equals an earlier id.
        const uint id = replaces != 0 ? replaces : ++lastId_;
        shown.push_back({replaces, summary, body, actions, hints, id});
        return id;
    }
    // Advertising actions lets the client attach action buttons.
    QStringList GetCapabilities() { return {"actions", "body"}; }
    void CloseNotification(uint) {}

signals:
    // The test emits this itself to act as a user choosing an action.
    void ActionInvoked(uint id, const QString& action);

private:
    uint lastId_ = 0;
};

class NotificationTest : public QObject, test::WindowFixture {
    Q_OBJECT

    QProcess bus;
    // The adaptor is a child of this object, which is what gets registered on the bus.
    QObject serverObject;
    NotificationServer* server = nullptr;
    // Set by initTestCase when no private bus could be started; init then skips every test with
    // it.
    QString skipped;

    std::string good() const { return *tmp / "good/"; }
    std::string risky() const { return *tmp / "risky/"; }

    // Two sets, protection off (runs only when asked for).
    void prepare() {
        // 200 files in risky give room to delete 150 of them later.
        for (int i = 0; i < 200; ++i)
            test::writeFile(risky() + "f" + std::to_string(i), "r");
        test::writeFile(good() + "a.txt", "a");
        Settings settings;
        SetTable table;
        SettingsFile file(settings, table, tmp->path(), nullptr);
        file.loadSettings();
        settings.enabled = 0;
        for (const auto& [name, source] : {std::pair{"Good", good()}, std::pair{"Risky", risky()}}) {
            ProtectedSet set;
            QVERIFY(set.name.assign(name));
            QVERIFY(set.sourceFolder.assign(source));
            // The source minus its trailing slash plus "-copy": tmp/good/ goes to tmp/good-copy.
            QVERIFY(set.addDestination(source.substr(0, source.size() - 1) + "-copy"));
            set.includeSubfolders = 1;
            set.deleteOrphans = 1;
            QVERIFY(table.append(set));
        }
        // The settings are saved before build so the program starts with both sets.
        QVERIFY(file.saveSettings());
        build();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void runNow() {
        // A run still in progress is awaited first so protectNow starts a new one.
        QTRY_VERIFY(!program->scheduler().runInProgress());
        program->scheduler().protectNow();
        QTRY_VERIFY_WITH_TIMEOUT(!program->scheduler().runInProgress(), 20000);
        QTest::qWait(50);  // the reply of the notification service
    }

private slots:
    void initTestCase() {
        // A bus of the test's own: nothing reaches the user's desktop.
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) {
            skipped = "no dbus-daemon on this machine (apt-get install -y dbus)";
            return;
        }
        // --print-address=1 makes the daemon write its address to file descriptor 1, read back as
        // the first line of its output.
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        if (!bus.waitForReadyRead(10000)) {
            skipped = "dbus-daemon did not start";
            return;
        }
        const QByteArray address = bus.readLine().trimmed();
        // The program connects to the session bus through this variable, so it reaches this
        // daemon; the server takes a connection of its own named server.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection serverBus = QDBusConnection::connectToBus(QString(address), "server");
        server = new NotificationServer(&serverObject);
        QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", &serverObject));
        QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));
    }
    void cleanupTestCase() {
        bus.kill();
        bus.waitForFinished();
    }
    void init() {
        if (!skipped.isEmpty())
            QSKIP(qPrintable(skipped));
        newFolder();
        server->shown.clear();
    }
    void cleanup() {
        // program is empty when a test was skipped before building.
        if (program)
            QTRY_VERIFY(!program->scheduler().runInProgress());
        close();
    }

    void aFailingStreakRecoveryAndAHoldAreEachToldOnce() {
        prepare();
        runNow();
        QCOMPARE(server->shown.size(), size_t(0));  // clean runs say nothing
        QCOMPARE(window->trayPicture(), MainWindow::TrayPicture::Idle);
        // Three failed runs: one notification.
        test::removeTree(*tmp / "good-copy");
        // A file where the destination folder was makes every copy fail with "Not a directory".
        test::writeFile(*tmp / "good-copy", "a file in the way");
        for (int run = 0; run < 3; ++run)
            runNow();
        QTRY_COMPARE(server->shown.size(), size_t(1));
        const Shown failed = server->shown[0];
        QCOMPARE(failed.summary, QString("Sorvel: protection of Good failed"));
        QCOMPARE(failed.body, QString::fromStdString("Copy error: " + good() + "a.txt-->" +
                                                     (*tmp / "good-copy/a.txt") + " (Not a directory)"));
        // Urgency 2 is critical; the recovery notice below replaces this one by its id with
        // urgency 1, normal.
        QCOMPARE(failed.actions, (QStringList{"open-log", "Open Log"}));
        QCOMPARE(failed.hints.value("urgency").toInt(), 2);
        QCOMPARE(failed.hints.value("category").toString(), QString("transfer.error"));
        QCOMPARE(failed.hints.value("desktop-entry").toString(), QString("sorvel"));
        QCOMPARE(window->trayPicture(), MainWindow::TrayPicture::Attention);
        QVERIFY(window->trayIcon().toolTip().contains("needs attention: Good"));
        // Works again: told once, in the same notification.
        ::unlink((*tmp / "good-copy").c_str());
        runNow();
        runNow();
        QTRY_COMPARE(server->shown.size(), size_t(2));
        QCOMPARE(server->shown[1].summary, QString("Protection of Good works again"));
        QCOMPARE(server->shown[1].replaces, failed.id);
        QCOMPARE(server->shown[1].hints.value("urgency").toInt(), 1);
        QCOMPARE(window->trayPicture(), MainWindow::TrayPicture::Idle);
        // A hold: told once with its actions; "Review" shows the Safety page.
        for (int i = 0; i < 150; ++i)
            ::unlink((risky() + "f" + std::to_string(i)).c_str());
        runNow();
        runNow();
        QTRY_COMPARE(server->shown.size(), size_t(3));
        const Shown held = server->shown[2];
        QCOMPARE(held.summary, QString("Sorvel: protection of Risky is held"));
        QCOMPARE(held.actions, (QStringList{"review", "Review", "open-log", "Open Log"}));
        QVERIFY(test::exists(*tmp / "risky-copy/f0"));
        // Choosing "review" switches to page 4, the Safety tab.
        emit server->ActionInvoked(held.id, "review");
        QTRY_COMPARE(window->currentPage(), 4);
        // Release Hold, after a Yes.
        SafetyPage* safety = window->safetyPage();
        QTRY_VERIFY(safety->heldList()->count() == 1 &&
                    safety->heldList()->item(0)->text().startsWith("Risky: 150 files at "));
        // Release Hold asks first; Yes lets the held deletions run, removing the copies, after
        // which the set is reported as working again.
        messages->answers = {MessageAnswer::Yes};
        QTest::mouseClick(safety->releaseHoldButton(), Qt::LeftButton);
        QCOMPARE(messages->shown.back().text,
                 "Delete and replace 150 files at " + (*tmp / "risky-copy") + " now?");
        QTRY_VERIFY_WITH_TIMEOUT(!test::exists(*tmp / "risky-copy/f0"), 20000);
        QTRY_COMPARE(server->shown.size(), size_t(4));
        QCOMPARE(server->shown[3].summary, QString("Protection of Risky works again"));
        QTRY_COMPARE(safety->heldList()->item(0)->text(), QString("No set is held."));
    }

    void theTrayShowsARunAndASingleClickRestores() {
        prepare();
        program->scheduler().protectNow();
        // The tray shows the run as soon as protectNow returns, before the worker ends.
        QCOMPARE(window->trayPicture(), MainWindow::TrayPicture::Running);
        QVERIFY(window->trayIcon().toolTip().contains("protecting"));
        QTRY_VERIFY(!program->scheduler().runInProgress());
        QTRY_COMPARE(window->trayPicture(), MainWindow::TrayPicture::Idle);
        window->hide();
        // With single-click restore off, a Trigger activation leaves the window hidden; with it
        // on, the same activation shows it again.
        window->setSingleClickRestores(false);
        emit window->trayIcon().activated(QSystemTrayIcon::Trigger);
        QVERIFY(!window->isVisible());
        window->setSingleClickRestores(true);
        emit window->trayIcon().activated(QSystemTrayIcon::Trigger);
        QVERIFY(window->isVisible());
    }

    void staleProtectionIsToldOnceAndNotWhenSwitchedOff() {
        prepare();
        runNow();
        program->settings().enabled = 1;
        // Two days on.
        window->protectionWatch().setClock([] { return std::time(nullptr) + 2 * 24 * 3600; });
        window->protectionWatch().checkStale();
        window->protectionWatch().checkStale();
        // Two sets and two checks make two notifications: each set is told once, not once per
        // check.
        QTRY_COMPARE(server->shown.size(), size_t(2));
        QVERIFY(server->shown[0].summary.contains(" has not been protected since "));
        QCOMPARE(window->trayPicture(), MainWindow::TrayPicture::Attention);
        // "notify = no": the tray still tells, the desktop is not told.
        test::writeFile(*tmp / "sorvel.conf", "notify = no\n");
        test::removeTree(*tmp / "good-copy");
        test::writeFile(*tmp / "good-copy", "in the way");
        program->settings().enabled = 0;
        runNow();
        // The failing run adds nothing to shown; a fixed wait gives any notification time to
        // arrive, as there is no change to poll for.
        QTest::qWait(100);
        QCOMPARE(server->shown.size(), size_t(2));
    }
};

}  // namespace sorvel

QTEST_MAIN(sorvel::NotificationTest)
#include "NotificationTest.moc"
