#pragma once

#include <QObject>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/MessageBoxes.h"
#include "store/ProtectedSet.h"

class QListWidget;
class QPushButton;
class QWidget;

namespace sorvel {

class FolderPickerService;

// One of the two folder lists of the set editor (destinations, exclusions):
// a working copy of the set's list, filled when a set is shown, changed with
// its "Add" (through the folder picker) and "Remove", and read back by
// "Done". Entries keep the bytes they were stored with, so that a folder
// whose name is not UTF-8 is stored back unchanged.
class FolderList : public QObject {
    Q_OBJECT

public:
    FolderList(QListWidget* list, QPushButton* add, QPushButton* remove, const char* limitMessage,
               MessageBoxes& messages, std::function<FolderPickerService&()> picker,
               QWidget* pickerOwner, QObject* parent = nullptr);

    // Empties the list and fills it with the first count entries.
    void refill(const std::array<Text, MaxDestinations>& entries, std::int32_t count);
    void clear();
    // The entries in list order, as stored bytes.
    std::vector<std::string> entries() const;
    int count() const;

    // Enables the list itself, and its two buttons.
    void setListEnabled(bool on);
    void setButtonsEnabled(bool addOn, bool removeOn);
    void setAllEnabled(bool on);

    // The widest entry measured since the last refill, in pixels.
    int extent() const { return extent_; }

    void add();
    void removeSelected();

private:
    void append(const std::string& bytes);

    QListWidget* list_;
    QPushButton* add_;
    QPushButton* remove_;
    const char* limitMessage_;
    MessageBoxes& messages_;
    std::function<FolderPickerService&()> picker_;
    QWidget* pickerOwner_;
    int extent_ = 0;
};

// The text Qt shows for stored bytes, and the bytes for a text: a text still
// equal to what the stored bytes showed gives those bytes back.
QString shownText(const std::string& bytes);
std::string storedBytes(const QString& shown, const std::string& original);

}  // namespace sorvel
