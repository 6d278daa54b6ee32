// The set editor on "Sorvel Main", driven with clicks and keys; the folder
// picker and the message boxes answer from scripts, and the settings file is
// read back after every stored change.
#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <optional>
#include <sstream>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "cli/Cli.h"
#include "engine/Scheduler.h"
#include "pages/FolderList.h"
#include "pages/Pages.h"
#include "pages/SetEditor.h"
#include "picker/FolderPicker.h"
#include "store/SetRules.h"
#include "support/SshServer.h"
#include "support/TempFolder.h"
#include "ScriptedPicker.h"
#include "WindowFixture.h"

namespace sorvel {

using test::ScriptedPicker;

// The fixture is held as member f instead of being inherited. The picker lives as long as the test
// object, so init empties its script and record for each test.
class SetEditorTest : public QObject {
    Q_OBJECT

    test::WindowFixture f;
    ScriptedPicker picker;

    ProtectedSetsPage* page() const { return f.window->protectedSetsPage(); }
    SetEditor& editor() const { return page()->editor(); }

    // A settings file with the given sets, then the window over it.
    void start(const std::vector<ProtectedSet>& sets) {
        Settings settings;
        SetTable table;
        SettingsFile file(settings, table, f.tmp->path(), nullptr);
        file.loadSettings();
        for (const ProtectedSet& set : sets)
            QVERIFY(table.append(set));
        QVERIFY(file.saveSettings());
        f.build();
        f.program->setFolderPicker(&picker);
        f.window->show();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    }
    // The paths are never created on disk. Every set gets one exclusion, even when subfolders are
    // off, and destination i is /dst/NAME/i/.
    static ProtectedSet makeSet(const std::string& name, int destinations = 1,
                                bool include = true) {
        ProtectedSet set;
        (void)set.name.assign(name);
        (void)set.sourceFolder.assign("/src/" + name + "/");
        for (int i = 0; i < destinations; ++i)
            (void)set.addDestination("/dst/" + name + "/" + std::to_string(i) + "/");
        (void)set.addExclusion("/src/" + name + "/skip/");
        set.includeSubfolders = include ? 1 : 0;
        return set;
    }
    // The sets as the settings file holds them now.
    std::vector<std::string> savedNames() const {
        // The flush is skipped when no program is built, for example after f.close(); the file is
        // then read as it stands.
        if (f.program)
            (void)f.program->flushSettings();  // saves go through the writer's thread
        Settings settings;
        SetTable table;
        // A new SettingsFile reads the file from disk, so the result shows what was saved, not
        // what the program holds in memory.
        SettingsFile(settings, table, f.tmp->path(), nullptr).loadSettings();
        std::vector<std::string> names;
        for (int i = 0; i < table.setCount(); ++i)
            names.push_back(table.at(i).name.str());
        return names;
    }
    QStringList listed() const {
        QStringList names;
        for (int i = 0; i < page()->setList()->count(); ++i)
            names << page()->setList()->item(i)->text();
        return names;
    }
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const Message& m : f.messages->shown)
            texts.push_back(m.text);
        return texts;
    }
    void click(QAbstractButton* button) {
        // Fails with the button's text when the button is hidden or disabled, so a click cannot
        // silently do nothing.
        QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->text()));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // keyClicks types at the cursor and adds to what is there; callers call selectAll first when
    // they want to replace the name.
    void typeName(const QString& text) {
        page()->nameEdit()->setFocus();
        QTest::keyClicks(page()->nameEdit(), text);
    }

private slots:
    void init() {
        f.newFolder();
        picker.answers.clear();
        picker.initialFolders.clear();
    }
    void cleanup() { f.close(); }

    // Gamma is made with subfolders off, so its exclusion list is disabled even though it holds an
    // entry.
    void setUpShowsTheFirstSetInViewMode() {
        start({makeSet("Alpha", 2), makeSet("Beta"), makeSet("Gamma", 1, false)});
        QCOMPARE(listed(), (QStringList{"Alpha", "Beta", "Gamma"}));
        QCOMPARE(page()->setList()->currentRow(), 0);
        QCOMPARE(page()->nameEdit()->text(), QString("Alpha"));
        QCOMPARE(page()->sourceEdit()->text(), QString("/src/Alpha/"));
        QCOMPARE(page()->destinationList()->count(), 2);
        QVERIFY(page()->exclusionList()->isEnabled());
        QVERIFY(page()->hintText()->isHidden());
        QVERIFY(page()->doneButton()->isHidden());
        QVERIFY(page()->cancelButton()->isHidden());
        // In view mode every control that would open the picker or change a list is disabled.
        for (QPushButton* b : {page()->addDestinationButton(), page()->removeDestinationButton(),
                               page()->addExclusionButton(), page()->removeExclusionButton(),
                               page()->browseButton()}) {
            QVERIFY(!b->isEnabled());
        }
        page()->setList()->setCurrentRow(2);
        QCOMPARE(page()->nameEdit()->text(), QString("Gamma"));
        QVERIFY(!page()->exclusionList()->isEnabled());
        QCOMPARE(editor().mode(), SetEditor::Mode::View);
    }

    void addingASetStoresAndSavesIt() {
        start({});
        QCOMPARE(page()->scheduleLine()->text(), QString(NoSetsText));
        QVERIFY(!page()->modifyButton()->isEnabled());
        click(page()->addButton());
        QCOMPARE(editor().mode(), SetEditor::Mode::Adding);
        QVERIFY(page()->hintText()->toPlainText().startsWith("Enter new protected set"));
        QVERIFY(page()->setList()->isHidden());
        // A new set starts with subfolders off, so adding an exclusion is disabled until the box
        // is ticked.
        QVERIFY(!page()->addExclusionButton()->isEnabled());
        typeName("Photos");
        // Answers are used in click order: browse takes the source, add destination takes the
        // second and add exclusion the third.
        picker.answers = {"/home/me/Photos/", "/mnt/backup/", "/home/me/Photos/cache/"};
        click(page()->browseButton());
        QCOMPARE(page()->sourceEdit()->text(), QString("/home/me/Photos/"));
        click(page()->addDestinationButton());
        click(page()->includeSubfoldersBox());
        QVERIFY(page()->addExclusionButton()->isEnabled());
        click(page()->addExclusionButton());
        click(page()->deleteOrphansBox());
        // Each of the three picks opened at "~", since the new set had no folder to start from.
        QCOMPARE(picker.initialFolders, (std::vector<std::string>(3, "~")));
        click(page()->doneButton());
        QVERIFY(f.messages->shown.empty());
        QCOMPARE(editor().mode(), SetEditor::Mode::View);
        QCOMPARE(listed(), QStringList{"Photos"});
        QCOMPARE(page()->setList()->currentRow(), 0);
        QVERIFY(page()->modifyButton()->isEnabled());
        QVERIFY(f.program->flushSettings());
        Settings settings;
        SetTable table;
        SettingsFile(settings, table, f.tmp->path(), nullptr).loadSettings();
        QCOMPARE(table.setCount(), 1);
        const ProtectedSet& saved = table.at(0);
        QCOMPARE(saved.sourceFolder.str(), std::string("/home/me/Photos/"));
        QCOMPARE(saved.destinations[0].str(), std::string("/mnt/backup/"));
        QCOMPARE(saved.exclusions[0].str(), std::string("/home/me/Photos/cache/"));
        QCOMPARE(saved.includeSubfolders, 1);
        QCOMPARE(saved.deleteOrphans, 1);
    }

    // Each row fills in one more field than the row before it, so the expected message names the
    // first check that fails. The last two rows differ from an existing name only by case.
    void doneChecksInOrderAndKeepsTheMode_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("source");
        QTest::addColumn<bool>("destination");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing at all") << "" << false << false << SetMessages::NoName;
        QTest::newRow("name only") << "New" << false << false << SetMessages::NoSource;
        QTest::newRow("no destination") << "New" << true << false << SetMessages::NoDestination;
        QTest::newRow("name of another set but for case")
            << "ALPHA" << true << true << SetMessages::NameTaken;
        QTest::newRow("accented name but for case")
            << QString::fromUtf8("\xC3\x89T\xC3\x89") << true << true << SetMessages::NameTaken;
    }

    void doneChecksInOrderAndKeepsTheMode() {
        QFETCH(QString, name);
        QFETCH(bool, source);
        QFETCH(bool, destination);
        QFETCH(QString, message);
        // Two sets exist so each "but for case" row has a name to collide with. The names are read
        // before the edit so the test can show that a refused Done saves nothing.
        start({makeSet("Alpha"), makeSet("\xC3\xA9t\xC3\xA9")});
        const std::vector<std::string> before = savedNames();
        click(page()->addButton());
        // insert puts the name in directly without key events; an empty name leaves the field
        // empty.
        page()->nameEdit()->insert(name);
        if (source) {
            picker.answers.push_back("/s/");
            click(page()->browseButton());
        }
        if (destination) {
            picker.answers.push_back("/d/");
            click(page()->addDestinationButton());
        }
        click(page()->doneButton());
        QCOMPARE(shownTexts(), std::vector<std::string>{message.toStdString()});
        QCOMPARE(f.messages->shown[0].icon, MessageIcon::Exclamation);
        QCOMPARE(editor().mode(), SetEditor::Mode::Adding);
        QCOMPARE(page()->nameEdit()->text(), name);
        QCOMPARE(savedNames(), before);
    }

    // The folder is created inside the source so that the destination really lies inside it.
    void doneRefusesADestinationInsideTheSourceUnlessExcluded() {
        start({});
        const std::string source = f.tmp->path() + "/data/";
        const std::string inside = source + "Documents/";
        test::writeFile(inside + "important.txt", "keep me");
        click(page()->addButton());
        typeName("Inside");
        picker.answers = {source, inside};
        click(page()->browseButton());
        click(page()->addDestinationButton());
        click(page()->doneButton());
        QCOMPARE(shownTexts(), std::vector<std::string>{
                                   "Error: destination lies inside the source folder: " + inside});
        QCOMPARE(f.messages->shown[0].icon, MessageIcon::Exclamation);
        QCOMPARE(editor().mode(), SetEditor::Mode::Adding);
        // Left out of what is mirrored, it is an ordinary destination.
        picker.answers = {inside};
        click(page()->includeSubfoldersBox());
        click(page()->addExclusionButton());
        click(page()->doneButton());
        QCOMPARE(f.messages->shown.size(), size_t(1));
        QCOMPARE(editor().mode(), SetEditor::Mode::View);
    }

    // Adding refuses "ALPHA" in doneChecksInOrderAndKeepsTheMode, but modifying Beta may take
    // "alpha". The set also stays at row 1 instead of moving to the end.
    void modifyingMayTakeAnotherSetsNameAndKeepsThePlace() {
        start({makeSet("Alpha"), makeSet("Beta"), makeSet("Gamma")});
        page()->setList()->setCurrentRow(1);
        click(page()->modifyButton());
        QCOMPARE(editor().mode(), SetEditor::Mode::Modifying);
        QCOMPARE(editor().editIndex(), 1);
        QVERIFY(page()->hintText()->toPlainText().startsWith("Modify the protected set"));
        page()->nameEdit()->selectAll();
        typeName("alpha");
        click(page()->doneButton());
        QVERIFY(f.messages->shown.empty());
        QCOMPARE(listed(), (QStringList{"Alpha", "alpha", "Gamma"}));
        QCOMPARE(page()->setList()->currentRow(), 1);
        QCOMPARE(savedNames(), (std::vector<std::string>{"Alpha", "alpha", "Gamma"}));
    }

    void limitsOfSetsDestinationsAndExclusions() {
        std::vector<ProtectedSet> sets;
        // Set 0 gets MaxDestinations destinations and, with makeSet's one exclusion plus
        // MaxExclusions − 1 more, MaxExclusions exclusions. Every set is then full on the count
        // that is checked.
        for (int i = 0; i < MaxSets; ++i)
            sets.push_back(makeSet("S" + std::to_string(i), i == 0 ? MaxDestinations : 1));
        for (int e = 1; e < MaxExclusions; ++e)
            (void)sets[0].addExclusion("/x/" + std::to_string(e) + "/");
        start(sets);
        click(page()->addButton());
        QCOMPARE(shownTexts(), std::vector<std::string>{SetMessages::SetLimit});
        // The set limit uses an Error icon, while input problems elsewhere use Exclamation.
        QCOMPARE(f.messages->shown[0].icon, MessageIcon::Error);
        QCOMPARE(editor().mode(), SetEditor::Mode::View);
        // Row 0, the full set, is current, so Modify edits it and both add buttons hit their
        // limits before the picker is asked.
        click(page()->modifyButton());
        click(page()->addDestinationButton());
        click(page()->addExclusionButton());
        QCOMPARE(shownTexts(), (std::vector<std::string>{SetMessages::SetLimit,
                                                         SetMessages::DestinationLimit,
                                                         SetMessages::ExclusionLimit}));
        QVERIFY(picker.initialFolders.empty());  // the picker never opened
    }

    void escapeAndCancelThrowTheEditAway() {
        start({makeSet("Alpha")});
        click(page()->modifyButton());
        picker.answers = {"/extra/"};
        click(page()->addDestinationButton());
        QCOMPARE(page()->destinationList()->count(), 2);
        // Cancel drops the added destination both from the list shown and from the program's
        // table.
        click(page()->cancelButton());
        QCOMPARE(page()->destinationList()->count(), 1);
        QCOMPARE(editor().mode(), SetEditor::Mode::View);
        QCOMPARE(f.program->table().at(0).destinationCount, 1);

        click(page()->addButton());
        typeName("Typed");
        // Escape in the name field leaves the Add edit and shows the current set again instead of
        // the typed text.
        QTest::keyClick(page()->nameEdit(), Qt::Key_Escape);
        QCOMPARE(editor().mode(), SetEditor::Mode::View);
        QCOMPARE(page()->nameEdit()->text(), QString("Alpha"));
        QVERIFY(f.messages->shown.empty());
    }

    // With no set to go back to, Escape still returns to view mode but leaves the typed name in
    // the field, and nothing is saved.
    void escapeWhileAddingTheFirstSetLeavesTheTyping() {
        start({});
        click(page()->addButton());
        typeName("First");
        QTest::keyClick(page()->nameEdit(), Qt::Key_Escape);
        QCOMPARE(editor().mode(), SetEditor::Mode::View);
        QCOMPARE(page()->nameEdit()->text(), QString("First"));
        QVERIFY(savedNames().empty());
    }

    void viewModeGuardsTheFields() {
        start({makeSet("Alpha")});
        // The typing is refused and the checkbox click is undone. Each refused action shows the
        // same Modify hint, which gives two messages.
        typeName("x");
        QCOMPARE(page()->nameEdit()->text(), QString("Alpha"));
        click(page()->deleteOrphansBox());
        QVERIFY(!page()->deleteOrphansBox()->isChecked());
        const std::string modify = "If you want to modify protected set details,\n use the \"Modify\" button";
        QCOMPARE(shownTexts(), (std::vector<std::string>{modify, modify}));
        QCOMPARE(f.messages->shown[0].icon, MessageIcon::Exclamation);
        f.messages->shown.clear();

        // Without sets the field is emptied and "Add" is the hint.
        f.newFolder();
        start({});
        typeName("y");
        QCOMPARE(page()->nameEdit()->text(), QString());
        click(page()->includeSubfoldersBox());
        QVERIFY(!page()->includeSubfoldersBox()->isChecked());
        const std::string add = "If you want to add a protected set,\n use the \"Add\" button";
        QCOMPARE(shownTexts(), (std::vector<std::string>{add, add}));
    }

    void removeSelectsTheNextAndEmptiesTheDetailAtTheEnd() {
        start({makeSet("Alpha"), makeSet("Beta")});
        // The No answer keeps both sets. The two Yes answers queued next are used one per remove
        // that follows.
        f.messages->answers = {MessageAnswer::No};
        page()->setList()->setCurrentRow(1);
        click(page()->removeButton());
        QCOMPARE(listed(), (QStringList{"Alpha", "Beta"}));
        QCOMPARE(f.messages->shown[0].text, std::string("Are you sure you want to remove the protected set?"));
        QCOMPARE(f.messages->shown[0].buttons, MessageButtons::YesNo);
        QCOMPARE(f.messages->shown[0].icon, MessageIcon::None);
        f.messages->answers = {MessageAnswer::Yes, MessageAnswer::Yes};
        click(page()->removeButton());  // the last entry: the new last is selected
        QCOMPARE(listed(), QStringList{"Alpha"});
        QCOMPARE(page()->setList()->currentRow(), 0);
        QCOMPARE(page()->nameEdit()->text(), QString("Alpha"));
        QCOMPARE(savedNames(), std::vector<std::string>{"Alpha"});
        click(page()->removeButton());  // the only set
        QVERIFY(listed().isEmpty());
        QCOMPARE(page()->nameEdit()->text(), QString());
        QCOMPARE(page()->destinationList()->count(), 0);
        QVERIFY(!page()->modifyButton()->isEnabled());
        QCOMPARE(page()->scheduleLine()->text(), QString(NoSetsText));
        QVERIFY(savedNames().empty());
        // The three messages are the three confirmations; no view-mode hint appeared in between.
        QCOMPARE(f.messages->shown.size(), size_t(3));  // no guard message on the way
    }

    void listsFollowIncludeSubfoldersAndKeepTheirEntries() {
        start({makeSet("Alpha")});
        click(page()->modifyButton());
        QVERIFY(page()->removeExclusionButton()->isEnabled());
        // Unticking subfolders disables the exclusion list and its add button, but the entry
        // already there is kept and saved.
        click(page()->includeSubfoldersBox());  // now off
        QVERIFY(!page()->exclusionList()->isEnabled());
        QVERIFY(!page()->addExclusionButton()->isEnabled());
        // Remove with nothing selected removes nothing.
        page()->destinationList()->clearSelection();
        page()->destinationList()->setCurrentRow(-1);
        click(page()->removeDestinationButton());
        QCOMPARE(page()->destinationList()->count(), 1);
        click(page()->doneButton());
        const ProtectedSet& stored = f.program->table().at(0);
        QCOMPARE(stored.includeSubfolders, 0);
        QCOMPARE(stored.exclusionCount, 1);  // kept while unticked
        QVERIFY(!page()->exclusionList()->isEnabled());
    }

    void foldersNotInUtf8AreStoredBackByteForByte() {
        ProtectedSet odd = makeSet("Odd");
        (void)odd.sourceFolder.assign("/data/caf\xE9/");
        odd.destinations[0] = Text();
        (void)odd.destinations[0].assign("/backup/caf\xE9/");
        start({odd});
        click(page()->modifyButton());
        page()->nameEdit()->selectAll();
        typeName("Renamed");
        click(page()->doneButton());
        const ProtectedSet& stored = f.program->table().at(0);
        QCOMPARE(stored.name.str(), std::string("Renamed"));
        QCOMPARE(stored.sourceFolder.str(), std::string("/data/caf\xE9/"));
        QCOMPARE(stored.destinations[0].str(), std::string("/backup/caf\xE9/"));
    }

    void nameFieldTakesAtMost255Bytes() {
        start({});
        click(page()->addButton());
        typeName(QString(250, 'n'));
        // The field starts with 250 bytes of 'n'.
        for (int i = 0; i < 3; ++i)  // 2 bytes each: two fit
            page()->nameEdit()->insert(QString::fromUtf8("\xC3\xA9"));
        // 250 + 2 + 2 = 254 bytes; a third character would make 256, over the 255 limit, so it is
        // refused.
        QCOMPARE(page()->nameEdit()->text().toUtf8().size(), 254);
    }

    // SORVEL_EDITOR_SHOTS=FOLDER saves pictures of the page with three sets,
    // in view mode and while adding, for a person to look at.
    void picturesWhenAsked() {
        // Without the variable the test is skipped, so normal runs write no files.
        const QString folder = qEnvironmentVariable("SORVEL_EDITOR_SHOTS");
        if (folder.isEmpty())
            QSKIP("SORVEL_EDITOR_SHOTS is not set");
        ProtectedSet documents = makeSet("Documents", 2);
        (void)documents.sourceFolder.assign("/home/anna/Documents/");
        documents.destinations[0] = Text();
        (void)documents.destinations[0].assign("/media/anna/backup/Documents/");
        documents.destinations[1] = Text();
        (void)documents.destinations[1].assign("/srv/nas/anna/Documents/");
        documents.exclusions[0] = Text();
        (void)documents.exclusions[0].assign("/home/anna/Documents/tmp/");
        documents.deleteOrphans = 1;
        start({documents, makeSet("Photos"), makeSet("Music", 1, false),
               makeSet("Family photographs and scanned letters 1998-2024")});
        // The 300 ms wait lets the window paint before it is grabbed.
        QTest::qWait(300);
        QVERIFY(f.window->grab().save(folder + "/editor-view.png"));
        click(page()->addButton());
        typeName("Projects");
        picker.answers = {"/home/anna/Projects/", "/media/anna/backup/Projects/"};
        click(page()->browseButton());
        click(page()->addDestinationButton());
        QTest::qWait(300);
        QVERIFY(f.window->grab().save(folder + "/editor-adding.png"));
    }

    void aRemoteDestinationIsStoredAndProtected() {
        start({});
        test::SshServer server(f.tmp->path() + "/ssh");
        // Without a working SSH server the test is skipped and gives the server's reason.
        if (!server.running())
            QSKIP(qPrintable(QString::fromStdString(server.reason())));
        // The config points the program at the test server's SSH settings, so the destination
        // written in host:path form can be reached.
        test::writeFile(f.tmp->path() + "/sorvel.conf", "ssh-config = " + server.config() + "\n");
        const std::string source = f.tmp->path() + "/docs/";
        const std::string remote = "sorvel-test:" + f.tmp->path() + "/far/copy/";
        test::writeFile(source + "a.txt", "a");
        test::makeFolders(f.tmp->path() + "/far");
        click(page()->addButton());
        typeName("Far");
        picker.answers = {source, remote};
        click(page()->browseButton());
        click(page()->addDestinationButton());
        click(page()->doneButton());
        QCOMPARE(listed(), QStringList{"Far"});
        QCOMPARE(f.program->table().at(0).destinations[0].str(), remote);
        f.program->scheduler().protectNow();
        // The run is checked through runInProgress for up to 20 s. The file is then read from the
        // local folder that the remote path names.
        QTRY_VERIFY_WITH_TIMEOUT(!f.program->scheduler().runInProgress(), 20000);
        QCOMPARE(test::readFile(f.tmp->path() + "/far/copy/a.txt"), std::string("a"));
    }

    void changesMadeByTheCommandLineWhileTheWindowRunsAreKept() {
        start({});
        // The lambda puts a program name first, as argv[0], and runs the command line against the
        // same config folder the window uses.
        auto cli = [this](std::vector<std::string> args) {
            std::ostringstream out, err;
            args.insert(args.begin(), "sorvel-cli");
            std::vector<const char*> argv;
            for (const auto& a : args)
                argv.push_back(a.c_str());
            return runCli(static_cast<int>(argv.size()), argv.data(), out, err, f.tmp->path());
        };
        auto saved = [this] {
            Settings settings;
            SetTable table;
            SettingsFile file(settings, table, f.tmp->path(), nullptr);
            file.loadSettings();
            return std::make_pair(settings.intervalValue.get(), table.setCount());
        };
        // In view mode: shown at once, and kept by the window's next save.
        QCOMPARE(cli({"option", "interval", "45"}), 0);
        OptionsPage* options = f.window->optionsPage();
        // QTRY_COMPARE waits until the window has picked up the changed file.
        QTRY_COMPARE(options->intervalEdit()->text(), QString("45"));
        options->blackFieldsBox()->click();
        QVERIFY(f.program->flushSettings());
        QCOMPARE(saved().first, 45);
        QCOMPARE(cli({"set", "add", "--allow-missing", "Outside", "/o", "/p"}), 0);
        QTRY_COMPARE(listed(), QStringList{"Outside"});
        // While a set is edited: taken in at "Done", the edit on top.
        click(page()->addButton());
        QCOMPARE(cli({"set", "add", "--allow-missing", "Second", "/s", "/t"}), 0);
        // The pause gives the window time to notice the change; while adding, the list must not
        // take it in.
        QTest::qWait(400);
        QCOMPARE(listed(), QStringList{"Outside"});  // not while editing
        typeName("Mine");
        test::writeFile(f.tmp->path() + "/mine/a.txt", "a");
        picker.answers = {f.tmp->path() + "/mine/", f.tmp->path() + "/copy/"};
        click(page()->browseButton());
        click(page()->addDestinationButton());
        click(page()->doneButton());
        // At Done the set added from the command line is taken in first and the new set goes last,
        // so three sets are saved.
        QCOMPARE(listed(), (QStringList{"Outside", "Second", "Mine"}));
        QVERIFY(f.program->flushSettings());
        QCOMPARE(saved().second, 3);
        // Cancel takes it in too.
        click(page()->addButton());
        QCOMPARE(cli({"set", "remove", "Outside"}), 0);
        QTest::qWait(400);
        // Cancel also takes in the changes made during the edit, so Outside is gone.
        click(page()->cancelButton());
        QCOMPARE(listed(), (QStringList{"Second", "Mine"}));
    }

    void windowAndCommandLineShareTheSets() {
        start({});
        click(page()->addButton());
        typeName("Docs");
        const std::string source = f.tmp->path() + "/docs/";
        const std::string destination = f.tmp->path() + "/copy/";
        test::writeFile(source + "a.txt", "a");
        picker.answers = {source, destination};
        click(page()->browseButton());
        click(page()->addDestinationButton());
        click(page()->doneButton());
        QVERIFY(f.program->flushSettings());
        // This lambda also returns the command line's output, so the sets listing can be searched.
        auto cli = [this](std::vector<std::string> args) {
            args.insert(args.begin(), "sorvel-cli");
            std::vector<const char*> argv;
            for (const auto& a : args)
                argv.push_back(a.c_str());
            std::ostringstream out, err;
            const int status = runCli(static_cast<int>(argv.size()), argv.data(), out, err,
                                      f.tmp->path());
            return std::make_pair(status, out.str());
        };
        auto [status, out] = cli({"sets"});
        QCOMPARE(status, 0);
        QVERIFY(out.find("Set 1: Docs\n  Source: " + source) != std::string::npos);
        std::tie(status, out) = cli({"run"});
        QCOMPARE(status, 0);
        QCOMPARE(test::readFile(destination + "a.txt"), std::string("a"));

        // The window is closed first, so the new set is saved by the command line alone.
        f.close();
        std::tie(status, out) = cli({"set", "add", "--allow-missing", "Music", "/music", "/backup/music"});
        QCOMPARE(status, 0);
        // start loads the file before appending none, so both the window's set and the command
        // line's set are listed.
        start({});  // the window reads what the command line saved
        QCOMPARE(listed(), (QStringList{"Docs", "Music"}));
    }
};

}  // namespace sorvel

QTEST_MAIN(sorvel::SetEditorTest)
#include "SetEditorTest.moc"
