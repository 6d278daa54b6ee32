/*
 * Declares the main page: typed accessors reach each control by its id in the loaded dialog, and a
 * SetEditor, owned through a unique_ptr, edits the sets through them. The page remembers the field
 * colour state it last applied, so the fields are repainted only when that state changes.
 */
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

#include "appearance/FieldColours.h"
#include "appearance/FramedGroupBox.h"
#include "pages/DialogPage.h"

namespace sorvel {

class Program;
class SetEditor;

// "Sorvel Main": the protected sets, their detail, the schedule and status
// lines. The sets are defined with the page's set editor.
class ProtectedSetsPage : public DialogPage {
    Q_OBJECT
public:
    ProtectedSetsPage(Program& program, const SharedFonts& fonts, QWidget* parent = nullptr);
    // SetEditor is only declared in this header, so the destructor is declared here and defaulted
    // in the .cpp, where the unique_ptr deletes a complete type.
    ~ProtectedSetsPage() override;

    // Each accessor calls control with its widget's id in the loaded dialog; the SetEditor and the
    // page's own code reach every control through these.
    FramedGroupBox* setsGroup() const { return control<FramedGroupBox>(1029); }
    QListWidget* setList() const { return control<QListWidget>(1014); }
    QPlainTextEdit* hintText() const { return control<QPlainTextEdit>(1040); }
    QPushButton* doneButton() const { return control<QPushButton>(1009); }
    QPushButton* cancelButton() const { return control<QPushButton>(1054); }
    QPushButton* addButton() const { return control<QPushButton>(1033); }
    QPushButton* modifyButton() const { return control<QPushButton>(1047); }
    QPushButton* removeButton() const { return control<QPushButton>(1010); }
    QLineEdit* nameEdit() const { return control<QLineEdit>(1011); }
    QLineEdit* sourceEdit() const { return control<QLineEdit>(1000); }
    QPushButton* browseButton() const { return control<QPushButton>(1003); }
    QListWidget* destinationList() const { return control<QListWidget>(1008); }
    QPushButton* addDestinationButton() const { return control<QPushButton>(1012); }
    QPushButton* removeDestinationButton() const { return control<QPushButton>(1013); }
    QListWidget* exclusionList() const { return control<QListWidget>(1026); }
    QPushButton* addExclusionButton() const { return control<QPushButton>(1034); }
    QPushButton* removeExclusionButton() const { return control<QPushButton>(1045); }
    QCheckBox* includeSubfoldersBox() const { return control<QCheckBox>(1038); }
    QCheckBox* deleteOrphansBox() const { return control<QCheckBox>(1015); }
    ScheduleLine* scheduleLine() const { return control<ScheduleLine>(1068); }
    QLineEdit* statusLine() const { return control<QLineEdit>(1044); }
    QPushButton* sizeAnchor() const { return control<QPushButton>(1069); }

    SetEditor& editor() const { return *editor_; }

    // Loads the settings and starts the schedule; run once, first of all pages.
    void setUp();
    void showSelectedSet();

protected:
    void refreshFieldColours() override;

private:
    Program& program_;
    std::unique_ptr<SetEditor> editor_;
    // The field colour state last applied; it is handed to blackFieldsChanged, and the five fields
    // are painted black when it is 1. It starts at -1.
    int blackShown_ = -1;
};

}  // namespace sorvel
