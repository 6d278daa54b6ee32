// The folder picker as a user drives it: real keys into the "Folder:" field,
// clicks in the list, answers from a script.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QTreeView>
#include <QPushButton>
#include <QAccessible>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "picker/FolderPicker.h"
#include "support/SshServer.h"
#include "support/TempFolder.h"

namespace sorvel {

// Answers homeFolder() with the path it was built with. The picker is handed one, so an initial
// "~" opens the temporary home that init() fills, and the user's real home is never read.
class HomeFolders : public SystemFolders {
public:
    explicit HomeFolders(std::string home) : home_(std::move(home)) {}
    std::string homeFolder() override { return home_; }

private:
    std::string home_;
};

// Each test gets a fresh temporary home, a parent window and a ScriptedMessageBoxes. That object
// both records every message the picker shows (shown) and hands back the queued answers (answers)
// in order. Tests set answers before the click that asks.
class FolderPickerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempFolder> tmp;
    std::string home;
    std::unique_ptr<HomeFolders> system;
    std::unique_ptr<test::ScriptedMessageBoxes> messages;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<FolderPicker> picker;

    // Builds a new picker on each call. Assigning to picker destroys the one before it, so a
    // reference returned by an earlier call must not be used after a later call. The filter
    // string's '|'-separated description and pattern pairs become the type box entries after "Show
    // Folders Only". The activation wait's result is ignored, so a window manager that never
    // activates the dialog does not fail the test by itself.
    FolderPicker& openPicker(const std::string& initial = "~") {
        picker = std::make_unique<FolderPicker>(
            owner.get(), *messages, *system, initial,
            "Executable files (*.exe;*.dll)|*.exe;*.dll|All Files (*.*)|*.*||", "sorvel");
        picker->show();
        picker->activateWindow();
        (void)QTest::qWaitForWindowActive(picker.get());
        return *picker;
    }
    QString field() const { return picker->folderEdit()->text(); }
    // home has no trailing '/', so fromHome("") is the home folder itself and fromHome("/") is the
    // home folder with its separator.
    QString fromHome(const std::string& rest) const {
        return QString::fromStdString(home + rest);
    }
    // Types into the field as the keyboard would.
    void type(const QString& text) { QTest::keyClicks(picker->folderEdit(), text); }
    // Clears the field with a real keystroke rather than setText, so the picker reacts the same
    // way it does to a user's edit.
    void clearField() {
        picker->folderEdit()->selectAll();
        QTest::keyClick(picker->folderEdit(), Qt::Key_Backspace);
    }
    // index() is invalid until the file system model has loaded that path, which happens
    // asynchronously. Callers therefore wait with QTRY_VERIFY(...isValid()) before using the
    // index.
    QModelIndex indexOf(const std::string& path) {
        auto* model = static_cast<QFileSystemModel*>(picker->folderView()->model());
        return model->index(QString::fromStdString(path));
    }

private slots:
    // The folder names are chosen for the completion tests. "Mu" matches only Music. "Do" matches
    // Documents and Downloads. "D" matches three folders, and only Data2 continues with "at".
    // setup.exe is a file the "All Files" filter can show.
    void init() {
        tmp = std::make_unique<test::TempFolder>();
        home = *tmp / "home";
        for (const char* folder : {"Data2", "Documents", "Downloads", "Music"})
            test::makeFolders(home + "/" + folder);
        test::writeFile(home + "/setup.exe", "x");
        system = std::make_unique<HomeFolders>(home);
        messages = std::make_unique<test::ScriptedMessageBoxes>();
        owner = std::make_unique<QWidget>();
        owner->resize(600, 400);
        owner->show();
    }

    // The picker goes before its owner. The owner is its Qt parent (layoutTitleAndStart checks
    // this), so destroying the owner first would delete the picker under the unique_ptr. The
    // temporary folder goes last, once nothing still shows its contents.
    void cleanup() {
        picker.reset();
        owner.reset();
        tmp.reset();
    }

    void layoutTitleAndStart() {
        FolderPicker& p = openPicker();
        QCOMPARE(p.windowTitle(), QString("Select Folder"));
        QCOMPARE(p.parentWidget(), owner.get());
        QCOMPARE(field(), fromHome("/"));
        QCOMPARE(p.shownFolder(), fromHome(""));
        QCOMPARE(p.openButton()->text(), QString("Open"));
        QVERIFY(p.openButton()->isDefault());
        // The picker's field and Open button carry fixed control ids in their "controlId"
        // property, the same property FitTest reads for its reports.
        QCOMPARE(p.folderEdit()->property("controlId").toInt(), 181);
        QCOMPARE(p.openButton()->property("controlId").toInt(), 182);
        QStringList types;
        for (int i = 0; i < p.typeBox()->count(); ++i)
            types << p.typeBox()->itemText(i);
        QCOMPARE(types, (QStringList{"Show Folders Only", "Executable files (*.exe;*.dll)",
                                     "All Files (*.*)"}));
        QCOMPARE(p.folderEdit()->nextInFocusChain(), static_cast<QWidget*>(p.openButton()));
        // Open at once gives the home folder with its '/'.
        QTest::mouseClick(p.openButton(), Qt::LeftButton);
        QCOMPARE(p.result(), int(QDialog::Accepted));
        QCOMPARE(p.pickedFolder(), home + "/");
    }

    // Completion selects the suggested rest. For example, "/Mu" shows "/Music" with "sic"
    // selected. Typing "s" replaces that selection and suggests "ic" again. Typing "x" matches
    // nothing and leaves no selection. The two Backspaces remove "do" and leave home with its '/',
    // and typing a name that ends in '/' opens that folder.
    void typingCompletesAndNavigates() {
        FolderPicker& p = openPicker();
        clearField();
        type(fromHome("/Mu"));
        QCOMPARE(field(), fromHome("/Music"));
        QCOMPARE(p.folderEdit()->selectedText(), QString("sic"));
        type("s");  // takes the suggestion's place, and the rest is suggested again
        QCOMPARE(field(), fromHome("/Music"));
        QCOMPARE(p.folderEdit()->selectedText(), QString("ic"));
        type("x");
        QCOMPARE(field(), fromHome("/Musx"));
        QCOMPARE(p.folderEdit()->selectedText(), QString());
        clearField();
        type(fromHome("/do"));
        QCOMPARE(field(), fromHome("/do"));  // two folders: nothing suggested
        QTest::keyClick(p.folderEdit(), Qt::Key_Backspace);
        QTest::keyClick(p.folderEdit(), Qt::Key_Backspace);
        type("Documents/");
        QTRY_COMPARE(p.shownFolder(), fromHome("/Documents"));
        QCOMPARE(field(), fromHome("/Documents/"));
        QVERIFY(p.folderEdit()->hasFocus());
    }

    // Matching ignores case but the typed letters are kept. "/d" matches three folders, so nothing
    // is suggested. "/dat" matches only Data2 and shows "data2", with the user's lower-case
    // letters plus the suggested "a2". The folder that Open creates after the Yes answer has
    // exactly the typed case.
    void completionNeverChangesTypedLetters() {
        messages->answers = {MessageAnswer::Yes};
        FolderPicker& p = openPicker();
        clearField();
        type(fromHome("/d"));
        QCOMPARE(field(), fromHome("/d"));  // three folders begin so
        type("at");
        QCOMPARE(field(), fromHome("/data2"));
        QCOMPARE(p.folderEdit()->selectedText(), QString("a2"));
        type("a-new");
        QCOMPARE(field(), fromHome("/data-new"));
        QTest::mouseClick(p.openButton(), Qt::LeftButton);
        QCOMPARE(p.result(), int(QDialog::Accepted));
        QCOMPARE(p.pickedFolder(), home + "/data-new/");
        QVERIFY(test::exists(home + "/data-new"));
        QVERIFY(!test::exists(home + "/Data-new"));
    }

    // Return in the field never accepts. It adds the missing '/' and opens the typed folder, and
    // the result stays Rejected because the dialog has not finished.
    void tabGoesToOpenAndEnterNeverCloses() {
        FolderPicker& p = openPicker();
        QTest::keyClick(p.folderEdit(), Qt::Key_Tab);
        QTRY_VERIFY(p.openButton()->hasFocus());
        p.folderEdit()->setFocus();
        clearField();
        type(fromHome("/Music"));
        QTest::keyClick(p.folderEdit(), Qt::Key_Return);
        QVERIFY(p.isVisible());
        QCOMPARE(p.result(), int(QDialog::Rejected));
        QCOMPARE(field(), fromHome("/Music/"));
        QTRY_COMPARE(p.shownFolder(), fromHome("/Music"));
    }

    // The test is skipped unless a local ssh server can be started. checkingRemote() is true right
    // after the click, so the existence check runs off the GUI thread, and the result is polled
    // for up to 20 s. The second picker replaces the first one, which is why p is no longer used.
    void aRemoteFolderIsCheckedAndMadeWithSsh() {
        test::SshServer server(*tmp / "ssh");
        if (!server.running())
            QSKIP(qPrintable(QString::fromStdString(server.reason())));
        const std::string remote = "sorvel-test:" + (*tmp / "remote/backup/");
        messages->answers = {MessageAnswer::Yes};
        FolderPicker& p = openPicker();
        p.setSshConfig(server.config());
        clearField();
        type(QString::fromStdString(remote));
        QTest::mouseClick(p.openButton(), Qt::LeftButton);
        // Asked on a worker: the dialog stays live meanwhile.
        QVERIFY(p.checkingRemote());
        QTRY_VERIFY_WITH_TIMEOUT(p.result() == QDialog::Accepted, 20000);
        QCOMPARE(messages->shown.size(), size_t(1));
        QCOMPARE(messages->shown[0].text,
                 remote + "\nThis folder does not exist.\n\nDo you want to create it?");
        QVERIFY(test::exists(*tmp / "remote/backup"));
        QCOMPARE(p.pickedFolder(), remote);
        // A host whose key is not known: ssh's words and what to do.
        messages->shown.clear();
        FolderPicker& q = openPicker();
        q.setSshConfig(server.config());
        clearField();
        type(QString::fromStdString("sorvel-unknown:" + (*tmp / "remote/")));
        QTest::mouseClick(q.openButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!q.checkingRemote(), 20000);
        QCOMPARE(messages->shown.size(), size_t(1));
        QVERIFY(messages->shown[0].text.find("Host key verification failed.") != std::string::npos);
        QVERIFY(messages->shown[0].text.find(
                    "Connect once with ssh sorvel-unknown in a terminal to accept its key") !=
                std::string::npos);
        QVERIFY(q.isVisible());
    }

    void missingFolderIsCreatedOnOpen() {
        messages->answers = {MessageAnswer::Yes};
        FolderPicker& p = openPicker();
        clearField();
        type(fromHome("/New/Sub"));
        QTest::mouseClick(p.openButton(), Qt::LeftButton);
        QCOMPARE(messages->shown.size(), size_t(1));
        QCOMPARE(messages->shown[0].text,
                 home + "/New/Sub\nThis folder does not exist.\n\nDo you want to create it?");
        // The message is owned by the picker, not the main window, so it is shown over the dialog.
        QCOMPARE(messages->shown[0].owner, MessageOwner::FolderPicker);
        QVERIFY(test::exists(home + "/New/Sub"));
        QCOMPARE(p.result(), int(QDialog::Accepted));
        QCOMPARE(p.pickedFolder(), home + "/New/Sub/");
    }

    // Index 2 is "All Files (*.*)" (see layoutTitleAndStart). setCurrentIndex alone does not emit
    // activated, which is a user-action signal, so the test emits it. Activating a file leaves the
    // field as it was. Typing the file's path and pressing Open is refused, and focus goes back to
    // the field.
    void filesAreShownButNeverAccepted() {
        FolderPicker& p = openPicker();
        p.typeBox()->setCurrentIndex(2);
        emit p.typeBox()->activated(2);
        QTRY_VERIFY(indexOf(home + "/setup.exe").isValid());
        emit p.folderView()->activated(indexOf(home + "/setup.exe"));
        QVERIFY(p.isVisible());
        QCOMPARE(field(), fromHome("/"));
        clearField();
        type(fromHome("/setup.exe"));
        QTest::mouseClick(p.openButton(), Qt::LeftButton);
        QCOMPARE(messages->shown.size(), size_t(1));
        QCOMPARE(messages->shown[0].text, home + "/setup.exe\nThis is a file not a directory.");
        QVERIFY(p.isVisible());
        QVERIFY(p.folderEdit()->hasFocus());
        // A folder chosen in the list fills the field.
        QTRY_VERIFY(indexOf(home + "/Music").isValid());
        emit p.folderView()->activated(indexOf(home + "/Music"));
        QCOMPARE(field(), fromHome("/Music/"));
        QTRY_COMPARE(p.shownFolder(), fromHome("/Music"));
    }

    // The first picker is opened before any badly named folder exists, to see the line hidden, and
    // the second openPicker replaces it. Home then holds one such folder and Music two, so the
    // counts read 1 and 2. Documents holds none, so there the line hides again.
    void aFolderWhoseNameIsNotUtf8IsSaidToBeMissing() {
        {
            FolderPicker& p = openPicker();
            QVERIFY(p.hiddenNamesLine()->isHidden());
        }
        test::makeFolders(home + "/caf\xe9");
        test::makeFolders(home + "/Music/\xff\xfe");
        test::makeFolders(home + "/Music/\xfe\xff");
        FolderPicker& p = openPicker();
        QVERIFY(p.hiddenNamesLine()->isVisible());
        QCOMPARE(p.hiddenNamesLine()->text(),
                 QString("1 folder here is not shown: its name is not valid UTF-8. "
                         "Rename it to choose it."));
        clearField();
        type(fromHome("/Music/"));
        QTRY_COMPARE(p.shownFolder(), fromHome("/Music"));
        QVERIFY(p.hiddenNamesLine()->text().startsWith("2 folders here are not shown"));
        clearField();
        type(fromHome("/Documents/"));
        QTRY_COMPARE(p.shownFolder(), fromHome("/Documents"));
        QVERIFY(p.hiddenNamesLine()->isHidden());
    }

    void theUpButtonHasAName() {
        FolderPicker& p = openPicker();
        auto* up = p.findChild<QToolButton*>("upButton");
        QVERIFY(up != nullptr);
        QCOMPARE(QAccessible::queryAccessibleInterface(up)->text(QAccessible::Name),
                 QString("Up One Level"));
    }

    // Return is the main keyboard key and Enter the keypad one, so both keys are exercised.
    // Neither accepts the dialog. On a file the key does nothing, and on a folder it opens that
    // folder and fills the field as a click would.
    void enterInTheListOpensAFolderAndNeverCloses() {
        FolderPicker& p = openPicker();
        p.typeBox()->setCurrentIndex(2);
        emit p.typeBox()->activated(2);
        QTRY_VERIFY(indexOf(home + "/setup.exe").isValid());
        QTRY_VERIFY(indexOf(home + "/Music").isValid());
        p.folderView()->setFocus();
        // On a file: nothing at all.
        p.folderView()->setCurrentIndex(indexOf(home + "/setup.exe"));
        QTest::keyClick(p.folderView(), Qt::Key_Return);
        QVERIFY(p.isVisible());
        QCOMPARE(p.result(), int(QDialog::Rejected));
        QCOMPARE(p.shownFolder(), fromHome(""));
        // On a folder: that folder opens, and the dialog stays.
        p.folderView()->setCurrentIndex(indexOf(home + "/Music"));
        QTest::keyClick(p.folderView(), Qt::Key_Enter);
        QVERIFY(p.isVisible());
        QCOMPARE(p.result(), int(QDialog::Rejected));
        QTRY_COMPARE(p.shownFolder(), fromHome("/Music"));
        QCOMPARE(field(), fromHome("/Music/"));
        QVERIFY(messages->shown.empty());
    }

    // The limit must hold on both ways of accepting: the Open button and Return in the field.
    void aPathTooLongForASetIsNeverCreated_data() {
        QTest::addColumn<bool>("enter");
        QTest::newRow("Open") << false;
        QTest::newRow("Enter") << true;
    }

    void aPathTooLongForASetIsNeverCreated() {
        QFETCH(bool, enter);
        messages->answers = {MessageAnswer::Ok};
        FolderPicker& p = openPicker();
        clearField();
        // Just too long: with its final '/', one byte more than a set holds.
        const std::string name(MaxPickedFolder - home.size() - 1, 'x');
        type(fromHome("/" + name));
        if (enter)
            QTest::keyClick(p.folderEdit(), Qt::Key_Return);
        else
            QTest::mouseClick(p.openButton(), Qt::LeftButton);
        QCOMPARE(messages->shown.size(), size_t(1));
        QCOMPARE(messages->shown[0].text,
                 home + "/" + name + "\nThis folder's path is too long for a protected set.");
        QVERIFY(!test::exists(home + "/" + name));
        QVERIFY(p.isVisible());
        // One byte shorter fits, and is offered.
        messages->shown.clear();
        messages->answers = {MessageAnswer::Yes};
        clearField();
        type(fromHome("/" + name.substr(1)));
        QTest::mouseClick(p.openButton(), Qt::LeftButton);
        QCOMPARE(messages->shown.size(), size_t(1));
        QVERIFY(test::exists(home + "/" + name.substr(1)));
        QCOMPARE(p.result(), int(QDialog::Accepted));
    }

    // SORVEL_PICKER_SHOT=FILE.png saves a picture of the picker halfway
    // through a completion, for a person to look at.
    void pictureWhenAsked() {
        // The shot is skipped unless the variable names a file. Twelve project folders make the
        // list long enough to scroll. After the Backspace and the "7", the field stays mid-edit,
        // and the waits let the list and the field paint before the grab.
        const QByteArray file = qgetenv("SORVEL_PICKER_SHOT");
        if (file.isEmpty())
            QSKIP("SORVEL_PICKER_SHOT is not set");
        for (int i = 0; i < 12; ++i)
            test::makeFolders(home + "/Projects/project-" + std::to_string(i));
        FolderPicker& p = openPicker();
        QTRY_VERIFY(indexOf(home + "/Projects").isValid());
        emit p.folderView()->activated(indexOf(home + "/Projects"));
        QTest::qWait(300);
        clearField();
        type(fromHome("/Projects/project-1"));
        QTest::keyClick(p.folderEdit(), Qt::Key_Backspace);
        type("7");
        QTest::qWait(500);
        QVERIFY(p.grab().save(QString::fromLocal8Bit(file)));
    }

    // Every "folderN" name starts with 'f', so "u" matches only unique-name and completes at once.
    // The times are logged, not asserted. The list may still be filling after the picker shows and
    // completion answers, so the test waits up to 20 s for all 20,001 rows.
    void largeFolderOpensAtOnceAndCompletesWithinAKeystroke() {
        const std::string big = home + "/big";
        for (int i = 0; i < 20000; ++i)
            test::makeFolders(big + "/folder" + std::to_string(i));
        test::makeFolders(big + "/unique-name");
        QElapsedTimer opening;
        opening.start();
        FolderPicker& p = openPicker(big);
        const qint64 opened = opening.elapsed();
        QCOMPARE(field(), QString::fromStdString(big + "/"));
        QElapsedTimer typing;
        typing.start();
        type("u");
        const qint64 completed = typing.elapsed();
        QCOMPARE(field(), QString::fromStdString(big + "/unique-name"));
        qInfo("20,000 subfolders: picker shown in %lld ms, completion answered in %lld ms", opened,
              completed);
        QTRY_VERIFY_WITH_TIMEOUT(p.folderView()->model()->rowCount(p.folderView()->rootIndex()) ==
                                     20001,
                                 20000);
    }
};

}  // namespace sorvel

QTEST_MAIN(sorvel::FolderPickerTest)
#include "FolderPickerTest.moc"
