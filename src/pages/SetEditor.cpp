/*
 * Edits the protected sets on the main page. The page is in one of three modes, view, adding or
 * modifying, held in two flags: in view mode guardEdit and guardCheckBox undo any change to the
 * detail fields and point to Add or Modify, and while editing the set list is hidden behind a hint
 * with Done and Cancel. Done checks and stores the fields as a set, saves and records its mount
 * points; Cancel shows the stored values again. Before storing, on Cancel and when told of an
 * outside change, the settings file is read again and the list rebuilt.
 */
#include "pages/SetEditor.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSignalBlocker>
#include <QValidator>

#include "app/Program.h"
#include "app/QtEngineHost.h"
#include "engine/MountPoints.h"
#include "store/ConfigFile.h"
#include "engine/FolderGuard.h"
#include "engine/Scheduler.h"
#include "pages/FittedText.h"
#include "pages/FolderList.h"
#include "pages/ProtectedSetsPage.h"
#include "picker/FolderPicker.h"
#include "store/SetRules.h"

namespace sorvel {

namespace {

constexpr const char* AddHint =
    "Enter new protected set information in the fields to the right.  When you are finished, "
    "press the \"Done\" button below to save your changes, or \"Cancel\" to discard them";
constexpr const char* ModifyHint =
    "Modify the protected set information in the fields to the right.  When you are finished, "
    "press the \"Done\" button below to save your changes, or \"Cancel\" to discard them";
constexpr const char* UseAdd = "If you want to add a protected set,\n use the \"Add\" button";
constexpr const char* UseModify =
    "If you want to modify protected set details,\n use the \"Modify\" button";
constexpr const char* RemoveQuestion = "Are you sure you want to remove the protected set?";

// A stored text holds at most 255 bytes of UTF-8: the field takes no more.
class StoredTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Each edit is checked whole: a text whose UTF-8 form reaches TextLength bytes is Invalid, so
    // the keystroke that would make it so is refused; each non-ASCII character counts two to four
    // bytes.
    State validate(QString& input, int&) const override {
        return input.toUtf8().size() < TextLength ? Acceptable : Invalid;
    }
};

}  // namespace

SetEditor::SetEditor(ProtectedSetsPage& page, Program& program)
    : page_(page), program_(program) {
    // The picker is fetched each time a list asks for it, not once here.
    auto picker = [this]() -> FolderPickerService& { return program_.folderPicker(); };
    destinations_ = std::make_unique<FolderList>(
        page_.destinationList(), page_.addDestinationButton(), page_.removeDestinationButton(),
        SetMessages::DestinationLimit, program_.messages(), picker, &page_, this);
    exclusions_ = std::make_unique<FolderList>(
        page_.exclusionList(), page_.addExclusionButton(), page_.removeExclusionButton(),
        SetMessages::ExclusionLimit, program_.messages(), picker, &page_, this);
    for (QLineEdit* edit : {page_.nameEdit(), page_.sourceEdit()})
        edit->setValidator(new StoredTextValidator(edit));

    connect(page_.setList(), &QListWidget::currentRowChanged, this, [this] { showSelectedSet(); });
    connect(page_.addButton(), &QPushButton::clicked, this, &SetEditor::beginAdd);
    connect(page_.modifyButton(), &QPushButton::clicked, this, &SetEditor::beginModify);
    connect(page_.doneButton(), &QPushButton::clicked, this, &SetEditor::store);
    connect(page_.cancelButton(), &QPushButton::clicked, this, &SetEditor::cancel);
    connect(page_.removeButton(), &QPushButton::clicked, this, &SetEditor::remove);
    connect(page_.browseButton(), &QPushButton::clicked, this, &SetEditor::browse);
    // textChanged also fires on setText and clear, so the guards run when code fills the fields
    // too; the mode flags and pageReady_ keep them quiet then.
    connect(page_.nameEdit(), &QLineEdit::textChanged, this, [this] { guardEdit(true); });
    connect(page_.sourceEdit(), &QLineEdit::textChanged, this, [this] { guardEdit(false); });
    // clicked is sent only for the user's clicks, after the box has already toggled; setChecked
    // from code never reaches the guard.
    connect(page_.includeSubfoldersBox(), &QCheckBox::clicked, this,
            [this](bool checked) { guardCheckBox(true, checked); });
    connect(page_.deleteOrphansBox(), &QCheckBox::clicked, this,
            [this](bool checked) { guardCheckBox(false, checked); });
    // Escape is the page's Cancel; Enter does nothing on the page.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &page_);
    // The shortcut works while focus is anywhere inside the page; in view mode cancel only shows
    // the current set, or the reloaded list, again.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &SetEditor::cancel);
}

SetEditor::~SetEditor() = default;

SetEditor::Mode SetEditor::mode() const {
    // Adding wins if both flags were set; beginAdd, beginModify and takeInChange set one true and
    // the other false.
    return addMode_ ? Mode::Adding : modifyMode_ ? Mode::Modifying : Mode::View;
}

void SetEditor::show(const char* text, MessageIcon icon) {
    program_.messages().show(Message{text, "sorvel", icon, MessageButtons::Ok,
                                     MessageOwner::ProtectedSetsPage});
}

void SetEditor::appendToSetList(const std::string& name) {
    const QString shown = shownText(name);
    page_.setList()->addItem(shown);
    // setListExtent_ tracks the widest name in the list's font; it only ever grows, even when
    // names are removed or replaced.
    setListExtent_ =
        std::max(setListExtent_, QFontMetrics(page_.setList()->font()).horizontalAdvance(shown));
}

void SetEditor::setUp() {
    const SetTable& table = program_.table();
    for (int i = 0; i < table.setCount(); ++i)
        appendToSetList(table.at(i).name.str());
    if (page_.setList()->count() > 0)
        page_.setList()->setCurrentRow(0);
    program_.scheduler().startUp();
    showSelectedSet();
    page_.hintText()->hide();
    page_.cancelButton()->hide();
    page_.doneButton()->hide();
    if (table.setCount() == 0) {
        page_.modifyButton()->setEnabled(false);
        page_.removeButton()->setEnabled(false);
    }
    setDetailButtonsEnabled(false);
    // Set only after the fields are filled, so the guards ignore the text changes that filling
    // made.
    pageReady_ = true;
    page_.addButton()->setEnabled(true);
    page_.addButton()->setFocus();
}

void SetEditor::setDetailButtonsEnabled(bool on) {
    destinations_->setButtonsEnabled(on, on);
    exclusions_->setButtonsEnabled(on, on);
    page_.browseButton()->setEnabled(on);
}

void SetEditor::showSelectedSet() {
    const SetTable& table = program_.table();
    page_.modifyButton()->setEnabled(true);
    page_.removeButton()->setEnabled(true);
    // Both buttons are enabled first and taken back when the table is empty; the schedule line
    // gets a fixed text only when there are no sets or the enabled setting is off.
    if (table.setCount() == 0) {
        page_.scheduleLine()->setText(NoSetsText);
        page_.modifyButton()->setEnabled(false);
        page_.removeButton()->setEnabled(false);
    } else if (!program_.settings().enabled.on()) {
        page_.scheduleLine()->setText(DisabledText);
    }
    const int row = page_.setList()->currentRow();
    // With no valid row, as in an empty list, the fields keep what they show.
    if (row >= 0 && row < table.setCount()) {
        const ProtectedSet& set = table.at(row);
        // The full stored strings are kept beside the shown texts; fromFields hands each to
        // storedBytes together with the field's text.
        nameShown_ = set.name.str();
        sourceShown_ = set.sourceFolder.str();
        page_.nameEdit()->setText(shownText(nameShown_));
        page_.sourceEdit()->setText(shownText(sourceShown_));
        page_.includeSubfoldersBox()->setChecked(set.includeSubfolders != 0);
        page_.deleteOrphansBox()->setChecked(set.deleteOrphans != 0);
        // The exclusion list is enabled only when the set includes subfolders.
        exclusions_->setAllEnabled(set.includeSubfolders != 0);
        destinations_->refill(set.destinations, set.destinationCount);
        exclusions_->refill(set.exclusions, set.exclusionCount);
    }
    // In view mode the add and remove buttons of both lists and Browse stay off.
    setDetailButtonsEnabled(false);
}

void SetEditor::showEditing(bool editing) {
    // While a set is edited the hint text, "Done" and "Cancel" stand where
    // the set list and its buttons were, so no other set can be chosen.
    for (QWidget* w : std::initializer_list<QWidget*>{page_.setsGroup(), page_.addButton(),
                                                      page_.modifyButton(), page_.setList(),
                                                      page_.removeButton()}) {
        w->setVisible(!editing);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{page_.hintText(), page_.cancelButton(),
                                                      page_.doneButton()}) {
        w->setVisible(editing);
    }
}

void SetEditor::enterEditing(const char* hint) {
    QPlainTextEdit* box = page_.hintText();
    // The font the page gave the box is the largest the hint may take.
    if (!hintFont_)
        hintFont_ = box->font();
    box->setPlainText(hint);
    fitPlainText(box, *hintFont_);
    showEditing(true);
}

void SetEditor::leaveEditing() {
    page_.nameEdit()->setEnabled(true);
    showEditing(false);
}

// Each cleared field sends textChanged; beginAdd and remove set a mode flag first so guardEdit
// lets the clearing pass.
void SetEditor::clearDetail() {
    nameShown_.clear();
    sourceShown_.clear();
    page_.nameEdit()->clear();
    page_.sourceEdit()->clear();
    destinations_->clear();
    exclusions_->clear();
    page_.includeSubfoldersBox()->setChecked(false);
    page_.deleteOrphansBox()->setChecked(false);
}

void SetEditor::beginAdd() {
    if (page_.setList()->count() >= MaxSets) {
        show(SetMessages::SetLimit, MessageIcon::Error);
        return;
    }
    // The flags change before clearDetail so the guards stay quiet while the fields are emptied.
    modifyMode_ = false;
    addMode_ = true;
    page_.nameEdit()->setEnabled(true);
    clearDetail();
    enterEditing(AddHint);
    // A new set starts with "Include subfolders" unchecked, so its exclusion buttons stay off
    // until the box is ticked.
    exclusions_->setButtonsEnabled(false, false);
    destinations_->setButtonsEnabled(true, true);
    page_.browseButton()->setEnabled(true);
    page_.nameEdit()->setFocus();
}

void SetEditor::beginModify() {
    const int row = page_.setList()->currentRow();
    if (row < 0 || row >= program_.table().setCount())
        return;
    modifyMode_ = true;
    addMode_ = false;
    // The name is kept so takeInChange can find the set again if another program moves it.
    editIndex_ = row;
    editedName_ = program_.table().at(row).name.str();
    enterEditing(ModifyHint);
    const bool include = program_.table().at(editIndex_).includeSubfolders != 0;
    exclusions_->setButtonsEnabled(true, include);
    exclusions_->setListEnabled(true);
    destinations_->setAllEnabled(true);
    page_.sourceEdit()->setEnabled(true);
    page_.nameEdit()->setEnabled(true);
    page_.browseButton()->setEnabled(true);
    page_.nameEdit()->setFocus();
}

ProtectedSet SetEditor::fromFields() const {
    ProtectedSet set;
    // The validators keep both texts within a stored text's size.
    (void)set.name.assign(storedBytes(page_.nameEdit()->text(), nameShown_));
    (void)set.sourceFolder.assign(storedBytes(page_.sourceEdit()->text(), sourceShown_));
    set.includeSubfolders = page_.includeSubfoldersBox()->isChecked() ? 1 : 0;
    set.deleteOrphans = page_.deleteOrphansBox()->isChecked() ? 1 : 0;
    for (const std::string& folder : destinations_->entries())
        (void)set.addDestination(folder);
    for (const std::string& folder : exclusions_->entries())
        (void)set.addExclusion(folder);
    return set;
}

void SetEditor::setsChangedElsewhere() {
    // While a set is edited, the file is read again at "Done" or "Cancel".
    if (editing())
        return;
    if (program_.settingsFile().reloadIfChangedElsewhere()) {
        rebuildSetList();
        if (reloaded_)
            reloaded_();
    }
}

bool SetEditor::takeInChange() {
    // Read at once, not only when the watcher has told: its news may still
    // be on the way, and a save now would write over the change.
    if (!program_.settingsFile().reloadIfChangedElsewhere())
        return false;
    // The set being modified may have moved, or gone (then it is added).
    if (modifyMode_) {
        editIndex_ = -1;
        // With duplicate names the last match wins. For example, modifying "B" at row 1 after
        // another program removed row 0 finds "B" at 0, and editIndex_ becomes 0.
        for (int i = 0; i < program_.table().setCount(); ++i) {
            if (program_.table().at(i).name.str() == editedName_)
                editIndex_ = i;
        }
        if (editIndex_ < 0) {
            modifyMode_ = false;
            addMode_ = true;
        }
    }
    rebuildSetList();
    if (reloaded_)
        reloaded_();
    return true;
}

void SetEditor::rebuildSetList() {
    QListWidget* list = page_.setList();
    // The selection is remembered by its shown text, since rows may shift after a reload.
    const QString current = list->currentItem() != nullptr ? list->currentItem()->text() : QString();
    {
        // Signals are held while the list is emptied and refilled, so currentRowChanged does not
        // call showSelectedSet for each row.
        const QSignalBlocker quiet(list);
        list->clear();
        for (int i = 0; i < program_.table().setCount(); ++i)
            appendToSetList(program_.table().at(i).name.str());
    }
    const auto found = list->findItems(current, Qt::MatchExactly);
    if (list->count() > 0) {
        // While a set is edited, its fields stay as typed.
        const QSignalBlocker quiet(editing() ? list : nullptr);
        list->setCurrentRow(found.isEmpty() ? 0 : list->row(found.front()));
    }
    const bool any = program_.table().setCount() > 0;
    // showSelectedSet is also called here because setCurrentRow sends no signal when the row stays
    // the same.
    if (!editing()) {
        if (any)
            showSelectedSet();
        else
            clearDetail();
        page_.modifyButton()->setEnabled(any);
        page_.removeButton()->setEnabled(any);
    }
}

void SetEditor::store() {
    if (!addMode_ && !modifyMode_)
        return;
    // What another program changed meanwhile comes first, the edit on top.
    const bool changedElsewhere = takeInChange();
    const ProtectedSet set = fromFields();
    const int editIndex = modifyMode_ ? editIndex_ : -1;
    if (const std::string problem = checkSet(program_.table(), set, editIndex); !problem.empty()) {
        show(problem.c_str(), MessageIcon::Exclamation);
        return;
    }
    // A destination inside the source would have the source's own files
    // deleted as orphans: refused before it is stored.
    if (const std::string problem = destinationInsideSourceMessage(set); !problem.empty()) {
        show(problem.c_str(), MessageIcon::Exclamation);
        return;
    }
    // storeSet returns the set's row, or a negative value, which is reported as the set limit.
    const int index = storeSet(program_.table(), set, editIndex);
    if (index < 0) {
        show(SetMessages::SetLimit, MessageIcon::Error);
        return;
    }
    QListWidget* list = page_.setList();
    // After a reload the list is rebuilt from the table; otherwise only the changed row is
    // replaced or the new name appended.
    if (changedElsewhere) {
        rebuildSetList();
    } else if (modifyMode_) {
        delete list->takeItem(index);
        list->insertItem(index, shownText(set.name.str()));
        setListExtent_ = std::max(setListExtent_, QFontMetrics(list->font()).horizontalAdvance(
                                                      shownText(set.name.str())));
    } else {
        appendToSetList(set.name.str());
    }
    // The modes are still set here, so refilling the fields from the stored set does not set off
    // the guards; they are cleared only at the end.
    list->setCurrentRow(index);
    showSelectedSet();
    // The settings are saved before the mount points are recorded; a failure to record is logged
    // and the edit still ends.
    program_.save();
    // Which of its folders are mount points as it is stored: a run that
    // finds one unmounted leaves it alone.
    if (!recordMountPoints(program_.dataFolder(), set))
        program_.host().addLogLine("Error writing " + configFilePath(program_.dataFolder()));
    leaveEditing();
    addMode_ = false;
    modifyMode_ = false;
    setDetailButtonsEnabled(false);
}

void SetEditor::cancel() {
    leaveEditing();
    setDetailButtonsEnabled(false);
    if (program_.settingsFile().reloadIfChangedElsewhere()) {
        // The sets as another program left them, shown as on any change.
        addMode_ = false;
        modifyMode_ = false;
        rebuildSetList();
        if (reloaded_)
            reloaded_();
        return;
    }
    // With the mode still set, so that putting the stored values back does
    // not set off the guard.
    showSelectedSet();
    addMode_ = false;
    modifyMode_ = false;
}

void SetEditor::remove() {
    SetTable& table = program_.table();
    if (table.setCount() == 0)
        return;
    if (program_.messages().show(Message{RemoveQuestion, "sorvel", MessageIcon::None,
                                         MessageButtons::YesNo,
                                         MessageOwner::ProtectedSetsPage}) != MessageAnswer::Yes) {
        return;
    }
    QListWidget* list = page_.setList();
    const int row = list->currentRow();
    if (row < 0 || !table.remove(row))
        return;
    {
        const QSignalBlocker quiet(list);
        delete list->takeItem(row);
        // The next set takes the removed row's place, or the new last one does: removing row 2 of
        // 3 selects row 1, and removing the only set selects -1, no row.
        list->setCurrentRow(row < list->count() ? row : list->count() - 1);
    }
    // With signals blocked the new row was not shown, so it is shown here.
    showSelectedSet();
    program_.save();
    if (table.setCount() == 0) {
        modifyMode_ = true;  // keeps the guard quiet while the fields are emptied
        clearDetail();
        page_.modifyButton()->setEnabled(false);
        page_.removeButton()->setEnabled(false);
        page_.scheduleLine()->setText(NoSetsText);
        modifyMode_ = false;
    }
}

void SetEditor::browse() {
    // The chosen folder becomes both the stored string and the shown text; Browse is enabled only
    // while a set is added or modified.
    const std::optional<std::string> folder = program_.folderPicker().pickFolder(&page_, "~");
    if (!folder)
        return;
    sourceShown_ = *folder;
    page_.sourceEdit()->setText(shownText(*folder));
}

void SetEditor::guardEdit(bool isName) {
    bool& guarding = isName ? guardingName_ : guardingSource_;
    // Each field has its own flag because the setText or clear below sends textChanged back into
    // this method; the flag ends that second call at once.
    if (!pageReady_ || addMode_ || modifyMode_ || guarding)
        return;
    guarding = true;
    QLineEdit* edit = isName ? page_.nameEdit() : page_.sourceEdit();
    const SetTable& table = program_.table();
    const int row = page_.setList()->currentRow();
    // With no sets any typed text is cleared and the user is sent to Add; otherwise a changed
    // field gets the stored value back, so typing into the name of set "Docs" puts "Docs" back and
    // says to use Modify.
    if (table.setCount() == 0) {
        edit->clear();
        show(UseAdd, MessageIcon::Exclamation);
    } else if (row >= 0 && row < table.setCount()) {
        const std::string stored =
            isName ? table.at(row).name.str() : table.at(row).sourceFolder.str();
        // When the text already equals the stored one, as after showSelectedSet fills the field,
        // nothing is said.
        if (edit->text() != shownText(stored)) {
            edit->setText(shownText(stored));
            show(UseModify, MessageIcon::Exclamation);
        }
    }
    guarding = false;
}

void SetEditor::guardCheckBox(bool isInclude, bool checked) {
    if (!pageReady_)
        return;
    if (addMode_ || modifyMode_) {
        // While editing, the exclusions follow "Include subfolders".
        if (isInclude)
            exclusions_->setAllEnabled(checked);
        return;
    }
    bool& guarding = isInclude ? guardingInclude_ : guardingOrphans_;
    if (guarding)
        return;
    guarding = true;
    QCheckBox* box = isInclude ? page_.includeSubfoldersBox() : page_.deleteOrphansBox();
    if (program_.table().setCount() == 0) {
        box->setChecked(false);
        show(UseAdd, MessageIcon::Exclamation);
    } else {
        // The click has already toggled the box, so checked is its new state and setting !checked
        // undoes it; with no sets the box is simply cleared.
        box->setChecked(!checked);
        show(UseModify, MessageIcon::Exclamation);
    }
    guarding = false;
}

}  // namespace sorvel
