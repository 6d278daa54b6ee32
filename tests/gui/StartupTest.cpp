// Start-up driven as processes: copies of the sorvel program in temporary
// program folders, one runtime folder for the "user".
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

#include "app/SingleInstance.h"
#include "support/TempFolder.h"

namespace sorvel {

// Each test gets a fresh temporary folder from init and runs copies of the program as child
// processes kept in running. cleanup kills any still alive before the folder goes, so no copy
// outlives its test holding the lock.
class StartupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempFolder> tmp;
    // Owns every process made by start; the raw pointers start hands out stay valid until cleanup
    // clears the vector.
    std::vector<std::unique_ptr<QProcess>> running;

    // Builds a program folder under the temporary folder, with the three help documents from the
    // source tree beside a copy of the built binary. It gives the copy owner read, write and
    // execute permission so it can be started, and returns the copy's path.
    std::string installCopy(const std::string& folder) {
        const std::string path = *tmp / folder;
        test::makeFolders(path);
        for (const char* document : {"overview.rtf", "howto.rtf", "license.rtf"}) {
            test::writeFile(path + "/" + document,
                            test::readFile(std::string(SORVEL_HELP_DOCUMENTS) + "/" + document));
        }
        const std::string program = path + "/sorvel";
        QFile::copy(SORVEL_BINARY, QString::fromStdString(program));
        QFile::setPermissions(QString::fromStdString(program), QFileDevice::ReadOwner |
                                                                   QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner);
        return program;
    }

    // Error output goes straight to the test's own stderr. Only the start is waited for, and the
    // process runs on while the test continues.
    QProcess* start(const std::string& program, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QString::fromStdString(program), arguments);
        process->waitForStarted();
        running.push_back(std::move(process));
        return running.back().get();
    }

    // Waits until the copy at program answers, and gives its window's state.
    std::string stateOf(const std::string& program, bool waitForAnswer = true) {
        // A SingleInstance made for the same program path reaches the running copy of that path;
        // an empty answer means none replied.
        SingleInstance probe(program);
        std::string state = probe.askState(500);
        // When waiting, it asks again up to 100 times, 100 ms apart, giving a copy that is still
        // starting about ten seconds plus the ask timeouts. Without waiting, one empty answer is
        // returned as is, which shows no copy of that path is running.
        for (int i = 0; waitForAnswer && state.empty() && i < 100; ++i) {
            QTest::qWait(100);
            state = probe.askState(500);
        }
        return state;
    }

    // Waits up to ten seconds: -1 if it is still running then, -2 if it crashed, else its exit
    // code. The process stays in running, so cleanup kills one that hangs.
    int runToEnd(const std::string& program, const QStringList& arguments = {}) {
        QProcess* p = start(program, arguments);
        if (!p->waitForFinished(10000))
            return -1;
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
    }

private slots:
    // Runs before each test. The runtime folder gets mode 0700, and the variables are inherited by
    // every copy started later. Lock names and configuration stay inside the temporary folder, and
    // windows use the offscreen platform.
    void init() {
        tmp = std::make_unique<test::TempFolder>();
        test::makeFolders(*tmp / "run");
        ::chmod((*tmp / "run").c_str(), 0700);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(*tmp / "run"));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(*tmp / "config"));
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // Each live copy is killed and waited for before the temporary folder is removed.
    void cleanup() {
        for (auto& p : running) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        running.clear();
        tmp.reset();
    }

    // The option matches in any case, with / or - before it, but only as the sole argument after
    // the program name; extra text or a longer word starts shown.
    void startOptionInAnyCase() {
        QStringList base{"sorvel"};
        QVERIFY(startsHidden(base + QStringList{"/MIN"}));
        QVERIFY(startsHidden(base + QStringList{"-Min"}));
        QVERIFY(!startsHidden(base + QStringList{"/min", "now"}));
        QVERIFY(!startsHidden(base + QStringList{"/minimize"}));
        QVERIFY(!startsHidden(base));
    }

    // The second copy of the same path ends with 0 and the first then answers visible, so the
    // second made the first show itself.
    void secondCopyShowsTheHiddenFirstAndEnds() {
        const std::string program = installCopy("a");
        start(program, {"/MIN"});
        QCOMPARE(stateOf(program), std::string("hidden"));
        QCOMPARE(runToEnd(program), 0);
        QCOMPARE(stateOf(program), std::string("visible"));
    }

    void optionWithMoreTextStartsShown() {
        const std::string program = installCopy("a");
        start(program, {"/min", "now"});
        QCOMPARE(stateOf(program), std::string("visible"));
    }

    void secondCopyWhileTheFirstHasNoWindowEndsSilently() {
        const std::string program = installCopy("a");
        // The lock is held, as by a first copy still setting up.
        int fd = ::open(SingleInstance::lockPath().c_str(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        // LOCK_NB fails the test at once rather than blocking if the lock were already taken.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        // With the lock taken and nothing answering, the copy ends with 0 and leaves no copy
        // running.
        QCOMPARE(runToEnd(program), 0);
        QCOMPARE(stateOf(program, false), std::string());
        ::close(fd);
    }

    // Two rows: a fifo, on which opening for reading blocks until a writer comes, and a link to
    // /dev/zero, which never reaches end of file.
    void settingsFileThatIsNotARegularFileGivesAPromptStart_data() {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("fifo") << true;
        QTest::newRow("link to /dev/zero") << false;
    }

    void settingsFileThatIsNotARegularFileGivesAPromptStart() {
        QFETCH(bool, fifo);
        const std::string program = installCopy("a");
        const std::string settings = *tmp / "a/sorvel21.dat";
        QCOMPARE(fifo ? ::mkfifo(settings.c_str(), 0600) : ::symlink("/dev/zero", settings.c_str()),
                 0);
        start(program, {});
        // The window comes up with the default settings; neither waiting on
        // the fifo nor reading without end.
        QCOMPARE(stateOf(program), std::string("visible"));
    }

    // Without XDG_RUNTIME_DIR, names go in a folder under TMPDIR named with the user id. While
    // someone else's link holds that name, lockPath is empty, acquire still succeeds and nothing
    // is made through the link. Once the link is gone, lockPath lies inside that folder, which
    // then has mode 0700.
    void withoutARuntimeFolderTheNamesArePrivate() {
        qunsetenv("XDG_RUNTIME_DIR");
        const std::string shared = *tmp / "shared-tmp";
        test::makeFolders(shared);
        qputenv("TMPDIR", QByteArray::fromStdString(shared));
        const std::string own = shared + "/sorvel-runtime-" + std::to_string(::getuid());
        // Someone else's link where our folder would be: no lock, no socket.
        test::makeFolders(*tmp / "theirs");
        QCOMPARE(::symlink((*tmp / "theirs").c_str(), own.c_str()), 0);
        QCOMPARE(SingleInstance::lockPath(), std::string());
        SingleInstance probe(*tmp / "a/sorvel");
        QVERIFY(probe.acquire());  // goes on as the first copy
        QVERIFY(test::namesIn(*tmp / "theirs").empty());
        QCOMPARE(::unlink(own.c_str()), 0);
        QVERIFY(SingleInstance::lockPath().starts_with(own + "/"));
        QCOMPARE(test::modeOf(own) & 0777, 0700u);
        qunsetenv("TMPDIR");
    }

    // A local QProcess, not start, so stderr is captured here to check the message rather than
    // forwarded. It is reused for each later run once the one before has finished.
    void withoutADisplayItSaysSoAndEnds() {
        const std::string program = installCopy("a");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(program), {});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().startsWith("sorvel: needs a graphical session"));
        // --help and --version answer without a window, display or not.
        p.start(QString::fromStdString(program), {"--help"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().startsWith("Usage: sorvel [/min]"));
        p.start(QString::fromStdString(program), {"--version"});
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(p.readAllStandardOutput().startsWith("sorvel "));
    }

    // A copy in another program folder ends with 0 without showing the first one, and nothing
    // answers for its own path, so copies are told apart by program path.
    void copyFromAnotherFolderEndsSilently() {
        const std::string first = installCopy("a");
        const std::string other = installCopy("b");
        start(first, {"-min"});
        QCOMPARE(stateOf(first), std::string("hidden"));
        QCOMPARE(runToEnd(other), 0);
        QCOMPARE(stateOf(first), std::string("hidden"));
        QCOMPARE(stateOf(other, false), std::string());
    }
};

}  // namespace sorvel

// The test process needs no GUI; the copies it starts bring up their own windows on the offscreen
// platform.
QTEST_GUILESS_MAIN(sorvel::StartupTest)
#include "StartupTest.moc"
