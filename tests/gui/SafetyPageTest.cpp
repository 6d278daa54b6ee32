// The Safety page over real kept versions in a temporary program folder.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <ctime>
#include <deque>
#include <optional>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "engine/KeptVersions.h"
#include "engine/ProtectionRun.h"
#include "engine/WarningPrompt.h"
#include "pages/Pages.h"
#include "picker/FolderPicker.h"
#include "store/ConfigFile.h"
#include "support/TempFolder.h"
#include "ScriptedPicker.h"
#include "WindowFixture.h"

namespace sorvel {

namespace {

using test::ScriptedPicker;

}  // namespace

// Each test calls prepare before anything else, because prepare builds the window and sets the
// picker; the fixture's tmp folder, program, window and messages members come from
// test::WindowFixture, which this class inherits.
class SafetyPageTest : public QObject, test::WindowFixture {
    Q_OBJECT

    std::string src() const { return *tmp / "src/"; }
    // The destination has no trailing slash while src() has one, so later paths are built as src()
    // + "letter.txt" but d + "/new.txt".
    std::string dst() const { return *tmp / "dst"; }

    // One set, protection off (no run of its own), and one kept run: a file
    // replaced and a folder deleted at the destination.
    void prepare() {
        {
            // These objects sit in an inner block, so the settings file is saved and released
            // before build() reads it.
            Settings settings;
            SetTable table;
            SettingsFile file(settings, table, tmp->path(), nullptr);
            // Loading first keeps whatever sorvel.conf a test wrote beforehand, such as the days
            // value set in theOptionsAreSavedAsTheyAreTyped.
            file.loadSettings();
            settings.enabled = 0;
            ProtectedSet set;
            QVERIFY(set.name.assign("Papers"));
            QVERIFY(set.sourceFolder.assign(src()));
            QVERIFY(set.addDestination(dst()));
            set.includeSubfolders = 1;
            // With deleteOrphans on, removing drafts from the source makes the second mirror
            // delete it at the destination, and that deletion is kept as a version.
            set.deleteOrphans = 1;
            QVERIFY(table.append(set));
            QVERIFY(file.saveSettings());
            test::writeFile(src() + "letter.txt", "first letter");
            test::writeFile(src() + "drafts/one.txt", "draft one");
            test::writeFile(src() + "drafts/two.txt", "draft two");
            // The first pass only copies the three files, so nothing is kept yet.
            mirror(settings, set, firstRun);
            test::writeFile(src() + "letter.txt", "second letter");
            // The write time is pushed two hours (7200 s) ahead so the second pass sees letter.txt
            // as newer and replaces it, keeping "first letter".
            test::setWriteTime(src() + "letter.txt", std::time(nullptr) + 7200);
            test::removeTree(src() + "drafts");
            // The second pass starts 60 s after the first; its start time names the single kept
            // run, which holds the old letter and both drafts files.
            mirror(settings, set, firstRun + 60);
        }
        // build() comes after the settings are saved so the program starts from them; the picker
        // can be set only once the program exists.
        build();
        program->setFolderPicker(&picker);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Runs one protection pass over the set directly, not through the program. Versions are kept
    // for 30 days, runStart stamps the kept run, and destinations are not synced.
    static void mirror(const Settings& settings, const ProtectedSet& set, std::time_t start) {
        test::RecordingHost host;
        WarningPrompt warnings;
        PassContext context{host, settings, warnings};
        context.keepVersionsDays = 30;
        context.runStart = start;
        context.syncDestinations = false;
        protectSet(context, set);
    }
    SafetyPage* page() const { return window->safetyPage(); }
    QTreeWidget* tree() const { return page()->treeWidget(); }
    // Tab 4 is clicked at its centre. The wait ends only when loading has finished and the single
    // set row is present, so callers can index the tree at once.
    void showPage() {
        QTest::mouseClick(window->tabBar(), Qt::LeftButton, {},
                          window->tabBar()->tabRect(4).center());
        QTRY_VERIFY(page()->isVisible());
        QTRY_VERIFY(!page()->tree().loading() && tree()->topLevelItemCount() == 1);
    }
    // The path is set, then its only destination, then the first kept run under it.
    QTreeWidgetItem* runItem() const {
        return tree()->topLevelItem(0)->child(0)->child(0);
    }
    QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& name) const {
        for (int i = 0; i < parent->childCount(); ++i) {
            if (parent->child(i)->text(0) == name)
                return parent->child(i);
        }
        return nullptr;
    }
    // The Select flag adds each item to the selection instead of replacing it, so several items
    // can be selected at once; a null item fails the test.
    void select(std::initializer_list<QTreeWidgetItem*> items) {
        tree()->clearSelection();
        for (QTreeWidgetItem* item : items) {
            QVERIFY(item != nullptr);
            item->setSelected(true);
            tree()->setCurrentItem(item, 0, QItemSelectionModel::Select);
        }
    }
    // The spy is made before the click so a workDone emitted quickly is still caught; the wait
    // gives up after 10 s.
    void clickAndWait(QPushButton* button) {
        QSignalSpy done(page(), &SafetyPage::workDone);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(done.wait(10000));
    }

    ScriptedPicker picker;
    // A day ago: well within the days versions are kept by default.
    const std::time_t firstRun = std::time(nullptr) - 24 * 3600;

private slots:
    void init() { newFolder(); }
    void cleanup() { close(); }

    // The file holds a comment line and a days value of 12, so the page must show 12, and the
    // page's cap shows 0 since the file gives no cap.
    void theOptionsAreSavedAsTheyAreTyped() {
        test::writeFile(*tmp / "sorvel.conf", "# mine\nkeep-versions-days = 12\n");
        prepare();
        showPage();
        QCOMPARE(page()->daysEdit()->text(), QString("12"));
        QCOMPARE(page()->capEdit()->text(), QString("0"));
        page()->daysEdit()->selectAll();
        QTest::keyClicks(page()->daysEdit(), "7");
        // Each keystroke is written through at once; reading the file right after typing proves no
        // separate save step is needed.
        QCOMPARE(readConfig(tmp->path()).keepVersionsDays, 7);
        page()->capEdit()->selectAll();
        QTest::keyClicks(page()->capEdit(), "250");
        QCOMPARE(readConfig(tmp->path()).keepVersionsMaxMiB, 250);
        // What is not a number yet is not saved; the comment stays.
        page()->daysEdit()->selectAll();
        // The field is now empty, which is not a number, so the last saved 7 stays; the file keeps
        // the comment line and gains the cap key after the days key.
        QTest::keyClick(page()->daysEdit(), Qt::Key_Backspace);
        QCOMPARE(readConfig(tmp->path()).keepVersionsDays, 7);
        QCOMPARE(QString::fromStdString(test::readFile(*tmp / "sorvel.conf")),
                 QString("# mine\nkeep-versions-days = 7\nkeep-versions-max-mib = 250\n"));
        QCOMPARE(page()->daysEdit()->accessibleName(),
                 QString("Keep deleted and replaced files for this many days"));
        QCOMPARE(page()->previewButton()->text(), QString("Preview Next Run"));
    }

    void theTreeShowsSetDestinationRunAndWhatItKept() {
        prepare();
        showPage();
        QTreeWidgetItem* set = tree()->topLevelItem(0);
        QCOMPARE(set->text(0), QString("Papers"));
        QCOMPARE(set->child(0)->text(0), QString::fromStdString(dst()));
        // Only one run was kept at this point, because the first pass copied without keeping
        // anything.
        QCOMPARE(set->child(0)->childCount(), 1);
        QTreeWidgetItem* run = runItem();
        QCOMPARE(run->text(0), QString::fromStdString(versionStamp(firstRun + 60)));
        // Three files were kept: the replaced letter and the two deleted drafts. Their sizes are
        // "first letter" 12 + "draft one" 9 + "draft two" 9 = 30 bytes.
        QCOMPARE(run->text(1), QString("3"));
        QCOMPARE(run->text(2), QString("30 bytes"));
        QTreeWidgetItem* drafts = childNamed(run, "drafts");
        QVERIFY(drafts != nullptr);
        QCOMPARE(drafts->childCount(), 2);
        QTreeWidgetItem* letter = childNamed(run, "letter.txt");
        QVERIFY(letter != nullptr);
        QCOMPARE(letter->text(2), QString("12 bytes"));
        QVERIFY(!letter->text(3).isEmpty());
        // A run that ends is read again: a second kept run shows.
        test::writeFile(src() + "letter.txt", "third letter");
        test::setWriteTime(src() + "letter.txt", std::time(nullptr) + 9000);
        program->scheduler().protectNow();
        QTRY_VERIFY_WITH_TIMEOUT(tree()->topLevelItemCount() == 1 &&
                                     tree()->topLevelItem(0)->child(0)->childCount() == 2,
                                 10000);
    }

    // The folder and a file inside it are both selected, yet only 2 files come back, which shows
    // one.txt is not restored twice.
    void restoreBringsBackAFileAndAFolderIntoTheSource() {
        prepare();
        showPage();
        // A folder and a file inside it: the file is not asked for twice.
        QTreeWidgetItem* drafts = childNamed(runItem(), "drafts");
        select({drafts, childNamed(drafts, "one.txt")});
        clickAndWait(page()->restoreButton());
        QCOMPARE(test::readFile(src() + "drafts/one.txt"), std::string("draft one"));
        QCOMPARE(test::readFile(src() + "drafts/two.txt"), std::string("draft two"));
        QCOMPARE(messages->shown.size(), size_t(1));
        QCOMPARE(messages->shown[0].text, "Restored 2 files into " + src());
        QCOMPARE(messages->shown[0].icon, MessageIcon::Information);
        // A file whose name is taken is never overwritten.
        select({childNamed(runItem(), "letter.txt")});
        clickAndWait(page()->restoreButton());
        // "second letter" is still in the source, so the kept "first letter" was refused rather
        // than written over it.
        QCOMPARE(test::readFile(src() + "letter.txt"), std::string("second letter"));
        QCOMPARE(messages->shown.size(), size_t(2));
        QVERIFY(messages->shown[1].text.find("1 file was not restored: a file of that name exists.") !=
                std::string::npos);
        QCOMPARE(messages->shown[1].icon, MessageIcon::Exclamation);
        // Nothing selected: said so.
        tree()->clearSelection();
        // No work is started here, so the test does not wait for workDone; it only counts a third
        // message.
        QTest::mouseClick(page()->restoreButton(), Qt::LeftButton);
        QCOMPARE(messages->shown.size(), size_t(3));
    }

    // The one queued answer sends the restore to tmp/elsewhere/. initialFolders shows the picker
    // opened at the set's source folder.
    void restoreToPutsTheRunWhereThePickerSays() {
        prepare();
        showPage();
        picker.answers.push_back(*tmp / "elsewhere/");
        select({runItem()});
        clickAndWait(page()->restoreToButton());
        QCOMPARE(picker.initialFolders, std::vector<std::string>{src()});
        // Selecting the run item restores all 3 kept files, including those inside drafts.
        QCOMPARE(test::readFile(*tmp / "elsewhere/letter.txt"), std::string("first letter"));
        QCOMPARE(test::readFile(*tmp / "elsewhere/drafts/two.txt"), std::string("draft two"));
        QCOMPARE(messages->shown.back().text, "Restored 3 files into " + (*tmp / "elsewhere/"));
        // Cancel restores nothing.
        QTest::mouseClick(page()->restoreToButton(), Qt::LeftButton);
        QCOMPARE(messages->shown.size(), size_t(1));
    }

    void openFolderOpensTheRunsFolder() {
        prepare();
        showPage();
        std::vector<std::string> opened;
        // The opener is replaced so the test records the folder it is asked to open instead of
        // opening it.
        page()->setFolderOpener([&opened](const std::string& folder) { opened.push_back(folder); });
        select({childNamed(runItem(), "letter.txt")});
        QTest::mouseClick(page()->openFolderButton(), Qt::LeftButton);
        // Selecting a file inside the run opens the run's own folder, which is the first kept run
        // found at the destination.
        QCOMPARE(opened, std::vector<std::string>{listKeptRuns(dst()).at(0).path});
    }

    void previewListsTheLinesOfAPreparedChange() {
        prepare();
        showPage();
        test::writeFile(src() + "new.txt", "new");
        ::unlink((src() + "letter.txt").c_str());
        // The snapshot taken before the preview is compared at the end to prove the preview leaves
        // the destination unchanged.
        const auto before = test::snapshot(dst());
        clickAndWait(page()->previewButton());
        PreviewDialog* preview = page()->previewDialog();
        QVERIFY(preview != nullptr && preview->isVisible());
        QStringList lines;
        for (int i = 0; i < preview->list()->count(); ++i)
            lines << preview->list()->item(i)->text();
        const QString d = QString::fromStdString(dst());
        const QString s = QString::fromStdString(src());
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join("\n")));
        QCOMPARE(lines[0], QString("Preview: nothing is changed"));
        QCOMPARE(lines[1], "===========> Synchronizing: " + s + " and " + d);
        QCOMPARE(lines[2], "Copied " + s + "new.txt-->" + d + "/new.txt");
        QCOMPARE(lines[3], "Deleted orphaned file " + d + "/letter.txt");
        QVERIFY(lines[4].startsWith("Kept 1 deleted and 0 replaced files in " + d));
        QCOMPARE(preview->counts()->text(),
                 QString("Folders created: 0    Copied: 1    Updated: 0    Deleted: 1    "
                         "Kept versions: 1    Errors: 0"));
        QCOMPARE(test::snapshot(dst()), before);
    }
};

}  // namespace sorvel

QTEST_MAIN(sorvel::SafetyPageTest)
#include "SafetyPageTest.moc"
