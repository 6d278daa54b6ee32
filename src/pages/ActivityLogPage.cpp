/*
 * Builds the Activity Log page from its dialog template and ties its fields to the program's
 * settings. The list shows the log through a LogListModel, and the Max Entries edit and three
 * check boxes each write their setting and save at once. setUp adds the start-up line to the log
 * and copies the stored settings into the fields.
 */
#include "pages/ActivityLogPage.h"

#include "app/Program.h"

#include <QLabel>
#include "appearance/FieldColours.h"
#include "appearance/FramedGroupBox.h"
#include "pages/LogListModel.h"
#include "pages/PageSettings.h"
#include "store/NumberText.h"

namespace sorvel {

ActivityLogPage::ActivityLogPage(Program& program, const SharedFonts& fonts, QWidget* parent)
    : DialogPage(":/dialogs/132.dlg", fonts, parent),
      program_(program),
      model_(new LogListModel(program.log(), this)) {
    logList()->setModel(model_);
    control<QLabel>(1060)->setBuddy(maxEntriesEdit());
    nameAccessibly({{logList(), "Activity Log"}, {maxEntriesEdit(), "Max Entries"}});
    Settings& s = program_.settings();
    // Every change of the text, typed or set by the page itself.
    connect(maxEntriesEdit(), &QLineEdit::textChanged, this, [this, &s](const QString& text) {
        std::int32_t value = s.logMaxEntries.get();
        if (parseLeadingNumber(text.toStdString(), value))
            s.logMaxEntries = value;
        program_.save();
    });
    auto option = [this](QCheckBox* box, Option& setting) {
        // clicked, unlike toggled, is not emitted by setChecked, so setUp filling the boxes stores
        // and saves nothing.
        connect(box, &QCheckBox::clicked, this, [this, &setting](bool checked) {
            setting = checked ? 1 : 0;
            program_.save();
        });
    };
    option(mostRecentFirstBox(), s.logMostRecentFirst);
    option(fileDetailBox(), s.logFileDetail);
    option(keepOnDiskBox(), s.logKeepOnDisk);
    connect(clearLogButton(), &QPushButton::clicked, this, [this] { model_->clear(); });
}

void ActivityLogPage::refreshFieldColours() {
    if (!blackFieldsChanged(program_.settings(), blackShown_))
        return;
    setBlackField(maxEntriesEdit(), blackShown_ == 1);
    setBlackField(logList(), blackShown_ == 1);
}

void ActivityLogPage::setUp() {
    program_.log().addStartupLine();
    const Settings& s = program_.settings();
    maxEntriesEdit()->setText(QString::number(s.logMaxEntries.get()));
    keepOnDiskBox()->setChecked(s.logKeepOnDisk.on());
    fileDetailBox()->setChecked(s.logFileDetail.on());
    mostRecentFirstBox()->setChecked(s.logMostRecentFirst.on());
    setBackgroundImage(backgroundId(s));
}

}  // namespace sorvel
