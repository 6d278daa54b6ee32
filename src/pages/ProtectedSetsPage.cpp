/*
 * Builds the main page of protected sets from a dialog resource and hands its set list and detail
 * fields to a SetEditor, which does all the editing. setUp must run before the page is used: it
 * loads the settings, styles the frames and status line, ties the schedule line to the set table
 * and the enabled setting, and then lets the editor fill its list and start the scheduler.
 */
#include "pages/ProtectedSetsPage.h"

#include "app/Program.h"

#include <QLabel>
#include "pages/PageSettings.h"
#include "pages/SetEditor.h"

namespace sorvel {

// program_ is declared before editor_, so it is bound before the SetEditor is built; the editor is
// handed *this and reaches the page's controls, which the DialogPage base has already loaded.
ProtectedSetsPage::ProtectedSetsPage(Program& program, const SharedFonts& fonts, QWidget* parent)
    : DialogPage(":/dialogs/131.dlg", fonts, parent),
      program_(program),
      editor_(std::make_unique<SetEditor>(*this, program)) {
    // Every field says what it is, to a screen reader and to outside tools.
    control<QLabel>(1056)->setBuddy(nameEdit());
    control<QLabel>(1057)->setBuddy(sourceEdit());
    nameAccessibly({{setList(), "Defined Protected Sets"},
                    {hintText(), "Hint"},
                    {nameEdit(), "Name"},
                    {sourceEdit(), "Protected Folder (Source)"},
                    {destinationList(), "Destination Folder(s)"},
                    {exclusionList(), "Excluded Subfolder(s)"},
                    {statusLine(), "Status"}});
    describeAccessibly({{scheduleLine(), "Schedule"}});
}

ProtectedSetsPage::~ProtectedSetsPage() = default;

void ProtectedSetsPage::refreshFieldColours() {
    if (!blackFieldsChanged(program_.settings(), blackShown_))
        return;
    for (QWidget* field : std::initializer_list<QWidget*>{
             nameEdit(), sourceEdit(), destinationList(), exclusionList(), setList()}) {
        setBlackField(field, blackShown_ == 1);
    }
}

void ProtectedSetsPage::setUp() {
    program_.settingsFile().loadSettings();
    setBackgroundImage(backgroundId(program_.settings()));
    styleProgramGroupBox(control<FramedGroupBox>(1029), FramedGroupBox::FrameEtched);
    styleProgramGroupBox(control<FramedGroupBox>(1030), FramedGroupBox::FrameEtched);
    styleProgramGroupBox(control<FramedGroupBox>(1049), FramedGroupBox::FrameSingle);
    styleProgramGroupBox(control<FramedGroupBox>(1050), FramedGroupBox::FrameSingle);
    setStatusColours(statusLine());
    // The schedule line is on only while the table holds at least one set and the enabled setting
    // is on; the lambda reads both afresh each time it is called.
    scheduleLine()->setIsOn(
        [this] { return program_.table().setCount() > 0 && program_.settings().enabled.on(); });
    editor_->setUp();
}

void ProtectedSetsPage::showSelectedSet() {
    editor_->showSelectedSet();
}

}  // namespace sorvel
