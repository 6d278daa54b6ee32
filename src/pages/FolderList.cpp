/*
 * Keeps one folder list of the set editor. Each row shows the folder's bytes decoded as UTF-8 and
 * also holds the bytes themselves under BytesRole, so entries() gives back exactly what refill or
 * the picker supplied. refill clears the list and appends entries; add checks the limit before
 * asking the picker, and removeSelected drops the current row. extent_ only grows as rows are
 * appended and is reset only by clear, so removing a row never narrows it.
 */
#include "pages/FolderList.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QPushButton>

#include "picker/FolderPicker.h"

namespace sorvel {

namespace {

// The role under which each item keeps its original bytes, apart from the text it shows.
constexpr int BytesRole = Qt::UserRole;

}  // namespace

// Qt replaces byte sequences that are not valid UTF-8 when it decodes them, so the shown text need
// not turn back into the same bytes.
QString shownText(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// An unchanged text returns the original bytes, so a name that is not UTF-8 survives when it was
// left alone; any other text is encoded as UTF-8.
std::string storedBytes(const QString& shown, const std::string& original) {
    if (shown == shownText(original))
        return original;
    return shown.toUtf8().toStdString();
}

FolderList::FolderList(QListWidget* list, QPushButton* add, QPushButton* remove,
                       const char* limitMessage, MessageBoxes& messages,
                       std::function<FolderPickerService&()> picker, QWidget* pickerOwner,
                       QObject* parent)
    : QObject(parent),
      list_(list),
      add_(add),
      remove_(remove),
      limitMessage_(limitMessage),
      messages_(messages),
      picker_(std::move(picker)),
      pickerOwner_(pickerOwner) {
    connect(add_, &QPushButton::clicked, this, &FolderList::add);
    connect(remove_, &QPushButton::clicked, this, &FolderList::removeSelected);
}

// A negative count gives an empty list, and a count above MaxDestinations is held to it, so the
// array is never read past its end.
void FolderList::refill(const std::array<Text, MaxDestinations>& entries, std::int32_t count) {
    clear();
    for (int i = 0; i < std::clamp(count, 0, MaxDestinations); ++i)
        append(entries[static_cast<std::size_t>(i)].str());
}

void FolderList::clear() {
    list_->clear();
    // The widest-entry measure starts over with the emptied list.
    extent_ = 0;
}

std::vector<std::string> FolderList::entries() const {
    std::vector<std::string> all;
    for (int i = 0; i < list_->count(); ++i)
        all.push_back(list_->item(i)->data(BytesRole).toByteArray().toStdString());
    return all;
}

int FolderList::count() const {
    return list_->count();
}

void FolderList::setListEnabled(bool on) {
    list_->setEnabled(on);
}

void FolderList::setButtonsEnabled(bool addOn, bool removeOn) {
    add_->setEnabled(addOn);
    remove_->setEnabled(removeOn);
}

void FolderList::setAllEnabled(bool on) {
    setListEnabled(on);
    setButtonsEnabled(on, on);
}

void FolderList::append(const std::string& bytes) {
    auto* item = new QListWidgetItem(shownText(bytes));
    item->setData(BytesRole, QByteArray::fromStdString(bytes));
    list_->addItem(item);
    // Measured in the list's current font, and only ever widened here.
    extent_ = std::max(extent_, QFontMetrics(list_->font()).horizontalAdvance(item->text()));
}

void FolderList::add() {
    // The limit is checked before the picker opens, so no folder is chosen only to be refused.
    if (list_->count() >= MaxDestinations) {
        messages_.show(Message{limitMessage_, "sorvel", MessageIcon::Error, MessageButtons::Ok,
                               MessageOwner::ProtectedSetsPage});
        return;
    }
    // An empty optional, where no folder was chosen, adds nothing.
    const std::optional<std::string> folder = picker_().pickFolder(pickerOwner_, "~");
    if (folder)
        append(*folder);
}

void FolderList::removeSelected() {
    // Nothing selected, nothing removed.
    const int row = list_->currentRow();
    // The current row can stay set while its item is deselected, so both are checked.
    if (row < 0 || !list_->item(row)->isSelected())
        return;
    // takeItem gives the item to the caller, so it is deleted here; extent_ keeps its width.
    delete list_->takeItem(row);
}

}  // namespace sorvel
