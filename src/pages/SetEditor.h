#pragma once

#include <functional>

#include <QFont>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "engine/MessageBoxes.h"

namespace sorvel {

class FolderList;
class Program;
class ProtectedSetsPage;
struct ProtectedSet;

// The protected-set editor on "Sorvel Main": viewing the selected set,
// adding a set and modifying one. Edits reach the set table only through
// "Done", which checks them with the same rules as sorvel-cli and saves the
// settings; "Cancel" and Escape throw them away. In view mode the detail
// fields guard themselves against edits, pointing the user at "Add" or
// "Modify".
class SetEditor : public QObject {
    Q_OBJECT

public:
    enum class Mode { View, Adding, Modifying };

    SetEditor(ProtectedSetsPage& page, Program& program);
    ~SetEditor() override;

    void setUp();
    void showSelectedSet();
    void beginAdd();
    void beginModify();
    void store();
    void cancel();
    void remove();
    void browse();
    // The sets changed on disk (another program): shown at once; while a
    // set is edited, "Done" and "Cancel" read the file again themselves.
    void setsChangedElsewhere();
    bool editing() const { return addMode_ || modifyMode_; }
    // Called once the options and sets in memory were read again.
    void setReloadedHandler(std::function<void()> handler) { reloaded_ = std::move(handler); }

    Mode mode() const;
    int editIndex() const { return editIndex_; }
    int setListExtent() const { return setListExtent_; }
    FolderList& destinations() const { return *destinations_; }
    FolderList& exclusions() const { return *exclusions_; }

private:
    void show(const char* text, MessageIcon icon);
    void showEditing(bool editing);
    // Empties every field of the detail area (the mode keeps the guard quiet).
    void clearDetail();
    void enterEditing(const char* hint);
    void leaveEditing();
    void setDetailButtonsEnabled(bool on);
    void appendToSetList(const std::string& name);
    // The set as the fields hold it now.
    ProtectedSet fromFields() const;
    void guardEdit(bool isName);
    void guardCheckBox(bool isInclude, bool checked);

    std::optional<QFont> hintFont_;
    ProtectedSetsPage& page_;
    Program& program_;
    std::unique_ptr<FolderList> destinations_;
    std::unique_ptr<FolderList> exclusions_;
    bool addMode_ = false;
    std::function<void()> reloaded_;
    std::string editedName_;  // the set being modified, as it was named
    // Takes in a change made elsewhere, and shows the sets again; false when
    // there was none.
    bool takeInChange();
    void rebuildSetList();
    bool modifyMode_ = false;
    int editIndex_ = -1;
    bool pageReady_ = false;
    int setListExtent_ = 0;
    // What the name and source fields were filled with, as stored bytes.
    std::string nameShown_;
    std::string sourceShown_;
    // Re-entry flags: the guard's own changes do not trigger it again.
    bool guardingName_ = false;
    bool guardingSource_ = false;
    bool guardingInclude_ = false;
    bool guardingOrphans_ = false;
};

}  // namespace sorvel
