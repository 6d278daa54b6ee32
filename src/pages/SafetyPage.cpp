/*
 * Runs the Safety page: it shows the keep-versions options from the config file and saves each
 * edit at once, lists the sets held at their last run, and restores, opens or previews through the
 * VersionsTree. Restores and previews go through startWork: the work runs on one worker thread and
 * returns a closure queued back to the window thread, where the page clears its busy state, shows
 * the outcome and emits workDone. While busy_ is set a new restore or preview is not started, and
 * one worker thread is held at a time.
 */
#include "pages/SafetyPage.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

#include "app/Program.h"
#include "app/QtEngineHost.h"
#include "appearance/FieldColours.h"
#include "appearance/FramedGroupBox.h"
#include "pages/PageSettings.h"
#include "engine/PreviewRun.h"
#include "picker/FolderPicker.h"
#include "store/ConfigFile.h"
#include "store/StateFile.h"

namespace sorvel {

namespace {

constexpr const char* NothingSelected =
    "Select a kept run, or folders and files of one, to restore.";

// Counts with their noun: plural(1, "file", "files") gives "1 file", plural(3, ...) gives "3
// files" and 0 gives "0 files".
std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

SafetyPage::SafetyPage(Program& program, const SharedFonts& fonts, QWidget* parent)
    : DialogPage(":/dialogs/201.dlg", fonts, parent), program_(program) {
    tree_ = new VersionsTree(treeWidget(), program_.table());
    control<QLabel>(2002)->setBuddy(daysEdit());
    control<QLabel>(2005)->setBuddy(capEdit());
    nameAccessibly({{daysEdit(), "Keep deleted and replaced files for this many days"},
                    {capEdit(), "Keep at most this many MiB per destination"},
                    {heldList(), "Held sets"},
                    {treeWidget(), "Kept versions"}});
    // clicked is sent only for the user's clicks, so setChecked in showConfig never writes the
    // option back.
    connect(notifyBox(), &QCheckBox::clicked, this, [this](bool checked) {
        if (!writeConfigValue(program_.dataFolder(), NotifyKey, checked ? "yes" : "no"))
            program_.host().addLogLine("Error writing " + configFilePath(program_.dataFolder()));
    });
    connect(releaseHoldButton(), &QPushButton::clicked, this, &SafetyPage::releaseSelectedHold);
    // Any validator on the two edits is removed, so any text can be typed; saveNumber alone
    // decides what is written.
    for (QLineEdit* edit : {daysEdit(), capEdit()})
        edit->setValidator(nullptr);
    // Saved as typed, once the text is a valid number.
    connect(daysEdit(), &QLineEdit::textEdited, this,
            [this] { saveNumber(daysEdit(), KeepVersionsDaysKey, MaxKeepVersionsDays); });
    connect(capEdit(), &QLineEdit::textEdited, this,
            [this] { saveNumber(capEdit(), KeepVersionsMaxMiBKey, MaxKeepVersionsMiB); });
    connect(restoreButton(), &QPushButton::clicked, this, [this] { restoreInto({}); });
    connect(restoreToButton(), &QPushButton::clicked, this, [this] {
        // The folder picker opens at the source of the first selected restore; with nothing
        // selected the user is told instead and no picker is shown.
        if (tree_->selectedRestores().empty()) {
            tell(NothingSelected, MessageIcon::Information);
            return;
        }
        const auto target =
            program_.folderPicker().pickFolder(this, tree_->selectedRestores().front().source);
        if (target)
            restoreInto(*target);
    });
    connect(openFolderButton(), &QPushButton::clicked, this, &SafetyPage::openSelectedFolder);
    connect(previewButton(), &QPushButton::clicked, this, &SafetyPage::previewNextRun);
    // A run that ended may have kept something.
    connect(&program_.host(), &QtEngineHost::scheduleTickStarted, this, [this] {
        if (isVisible())
            tree_->reload();
    });
    connect(&program_.host(), &QtEngineHost::protectionFinished, this, [this] { showHeldSets(); });
    openFolder_ = [](const std::string& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    };
}

SafetyPage::~SafetyPage() {
    // A std::thread still joinable when destroyed ends the program, so a running restore or
    // preview is waited for here.
    if (worker_.joinable())
        worker_.join();
}

void SafetyPage::setUp() {
    styleProgramGroupBox(control<FramedGroupBox>(2001), FramedGroupBox::FrameEtched);
    styleProgramGroupBox(control<FramedGroupBox>(2010), FramedGroupBox::FrameEtched);
    styleProgramGroupBox(control<FramedGroupBox>(2020), FramedGroupBox::FrameEtched);
    std::vector<std::string> bad;
    // The values are read here only to log each key readConfig reports as bad; showConfig reads
    // the file again to fill the fields.
    const Config config = readConfig(program_.dataFolder(), &bad);
    for (const std::string& key : bad)
        program_.host().addLogLine(badConfigValueMessage(key));
    showConfig();
    showHeldSets();
    setBackgroundImage(backgroundId(program_.settings()));
}

void SafetyPage::refreshFieldColours() {
    if (!blackFieldsChanged(program_.settings(), blackShown_))
        return;
    setBlackField(daysEdit(), blackShown_ == 1);
    setBlackField(capEdit(), blackShown_ == 1);
}

void SafetyPage::showConfig() {
    // A field the user is typing in keeps its text, so a reload never overwrites a half-typed
    // number; the notify box is always set from the file.
    const Config config = readConfig(program_.dataFolder());
    // setText is no edit: nothing is saved back.
    if (!daysEdit()->hasFocus())
        daysEdit()->setText(QString::number(config.keepVersionsDays));
    if (!capEdit()->hasFocus())
        capEdit()->setText(QString::number(config.keepVersionsMaxMiB));
    notifyBox()->setChecked(config.notify);
}

void SafetyPage::showEvent(QShowEvent* event) {
    DialogPage::showEvent(event);
    showHeldSets();
    tree_->reload();
}

void SafetyPage::showHeldSets() {
    QListWidget* list = heldList();
    list->clear();
    const std::vector<SetState> states = readStates(program_.dataFolder());
    ProtectedSet set;
    for (int s = 0; s < program_.table().setCount(); ++s) {
        // Sets are walked in table order; when copySet fails the listing stops at that set.
        if (!program_.table().copySet(s, set))
            break;
        const SetState state = stateOf(states, set.name.str());
        if (state.result != SetState::Result::Held)
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(
            set.name.str() + ": " + std::to_string(state.heldFiles) + " files at " +
            state.heldDestination));
        // The item keeps the set's name, file count and destination under three roles;
        // releaseSelectedHold reads them back, and the placeholder item below has none, which is
        // how both methods tell it apart.
        item->setData(Qt::UserRole, QString::fromStdString(set.name.str()));
        item->setData(Qt::UserRole + 1, QString::number(state.heldFiles));
        item->setData(Qt::UserRole + 2, QString::fromStdString(state.heldDestination));
        list->addItem(item);
    }
    if (list->count() == 0)
        list->addItem(new QListWidgetItem("No set is held."));
    else
        list->setCurrentRow(0);
    releaseHoldButton()->setEnabled(list->currentItem() != nullptr &&
                                    !list->currentItem()->data(Qt::UserRole).isNull());
}

void SafetyPage::releaseSelectedHold() {
    QListWidgetItem* item = heldList()->currentItem();
    if (item == nullptr || item->data(Qt::UserRole).isNull())
        return;
    const std::string question = "Delete and replace " +
                                 item->data(Qt::UserRole + 1).toString().toStdString() +
                                 " files at " +
                                 item->data(Qt::UserRole + 2).toString().toStdString() + " now?";
    if (program_.messages().show(Message{question, "sorvel", MessageIcon::Question,
                                         MessageButtons::YesNo, MessageOwner::SafetyPage}) !=
        MessageAnswer::Yes)
        return;
    // When releaseHold returns false, nothing is released and the user is told to wait for the
    // working run to end.
    if (!program_.scheduler().releaseHold(item->data(Qt::UserRole).toString().toStdString()))
        tell("A protection run is working. Release the hold once it has ended.",
             MessageIcon::Information);
}

void SafetyPage::saveNumber(QLineEdit* edit, const char* key, std::int64_t high) {
    // Each keystroke parses the whole text with bounds 0 and high; while that yields nothing, as
    // mid-typing, the file keeps its last value, and each number that parses is written at once.
    const auto number = parseConfigNumber(edit->text().toStdString(), 0, high);
    if (!number)
        return;  // half typed: saved once it is a number
    if (!writeConfigValue(program_.dataFolder(), key, std::to_string(*number)))
        program_.host().addLogLine("Error writing " + configFilePath(program_.dataFolder()));
}

void SafetyPage::tell(const std::string& text, MessageIcon icon) {
    program_.messages().show(
        Message{text, "sorvel", icon, MessageButtons::Ok, MessageOwner::SafetyPage});
}

void SafetyPage::setBusy(bool busy) {
    busy_ = busy;
    // Open folder and release hold stay usable while busy; only the three buttons that start
    // worker jobs are turned off.
    for (QPushButton* button : {restoreButton(), restoreToButton(), previewButton()})
        button->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void SafetyPage::startWork(std::function<std::function<void()>()> work) {
    setBusy(true);
    // A std::thread may be assigned to only once it is no longer joinable, so the previous worker
    // is joined first; the window thread waits here if it has not ended.
    if (worker_.joinable())
        worker_.join();
    worker_ = std::thread([this, work = std::move(work)] {
        // work runs off the window thread and must not touch widgets; it returns the part that
        // may.
        std::function<void()> done = work();
        // Queued to this page, so done runs on the window thread's event loop after work has
        // returned.
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done)] {
                setBusy(false);
                done();
                emit workDone();
            },
            Qt::QueuedConnection);
    });
}

void SafetyPage::restoreInto(const std::string& target) {
    std::vector<VersionsTree::Restore> restores = tree_->selectedRestores();
    if (restores.empty()) {
        tell(NothingSelected, MessageIcon::Information);
        return;
    }
    if (busy_)
        return;
    startWork([this, restores = std::move(restores), target] {
        RestoreResult total;
        std::vector<std::string> problems;
        std::string into = target;
        for (const VersionsTree::Restore& restore : restores) {
            // An empty target sends each restore back into its own source folder; into keeps the
            // last one used, which is the folder the summary names.
            if (target.empty())
                into = restore.source;
            const RestoreResult result =
                restoreKept(restore.runFolder, restore.paths, into, [&problems](const std::string& line) {
                    // Lines that do not start with "Restored " are kept as problems, at most five,
                    // and listed under the summary.
                    if (line.rfind("Restored ", 0) != 0 && problems.size() < 5)
                        problems.push_back(line);
                });
            total.restored += result.restored;
            total.refused += result.refused;
            total.failed += result.failed;
        }
        // The closure captures the totals and problem lines by value, since the worker's locals
        // end when work returns.
        return std::function<void()>([this, total, problems, into] {
            std::string text = "Restored " + plural(total.restored, "file", "files") + " into " + into;
            if (total.refused != 0) {
                text += "\n\n" + plural(total.refused, "file was", "files were") +
                        " not restored: a file of that name exists.";
            }
            if (total.failed != 0)
                text += "\n\n" + plural(total.failed, "file", "files") + " could not be restored.";
            for (const std::string& line : problems)
                text += "\n" + line;
            // For example 10 restored and 2 refused give "Restored 10 files into ..." and then "2
            // files were not restored: a file of that name exists.", with the icon chosen by
            // total.ok().
            tell(text, total.ok() ? MessageIcon::Information : MessageIcon::Exclamation);
        });
    });
}

void SafetyPage::openSelectedFolder() {
    const std::string folder = tree_->selectedFolder();
    if (folder.empty()) {
        tell("Select a destination or a kept run to open its folder.", MessageIcon::Information);
        return;
    }
    openFolder_(folder);
}

void SafetyPage::previewNextRun() {
    if (busy_)
        return;
    // The dialog is made once and kept; QPointer turns null if it is deleted, which the closure
    // below checks before showing lines.
    if (preview_.isNull())
        preview_ = new PreviewDialog(this);
    preview_->showWorking();
    preview_->show();
    preview_->raise();
    startWork([this] {
        const Config config = readConfig(program_.dataFolder());
        // The lines go in a shared_ptr so the copyable std::function carries them without copying
        // the vector each time it is copied.
        auto lines = std::make_shared<std::vector<std::string>>(
            previewRun(program_.settings(), program_.table(), program_.dataFolder(), config));
        return std::function<void()>([this, lines] {
            if (!preview_.isNull())
                preview_->showLines(*lines);
        });
    });
}

}  // namespace sorvel
