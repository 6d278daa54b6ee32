#include "pages/Pages.h"

#include <QFile>
#include <QRegularExpression>

#include "app/Program.h"
#include "app/QtEngineHost.h"
#include "pages/LogListModel.h"
#include "pages/PageSettings.h"

namespace sorvel {

ActivityLogPage::ActivityLogPage(Program& program, const SharedFonts& fonts, QWidget* parent)
    : DialogPage(":/dialogs/132.dlg", fonts, parent),
      program_(program),
      model_(new LogListModel(program.log(), this)) {
    logList()->setModel(model_);
}

void ActivityLogPage::refreshFieldColours() {
    if (!blackFieldsChanged(program_.settings(), blackShown_))
        return;
    setBlackField(maxEntriesEdit(), blackShown_ == 1);
    setBlackField(logList(), blackShown_ == 1);
}

void ActivityLogPage::setUp() {
    setBackgroundImage(backgroundId(program_.settings()));
    program_.log().addStartupLine();
    const Settings& s = program_.settings();
    maxEntriesEdit()->setText(QString::number(s.logMaxEntries.get()));
    mostRecentFirstBox()->setChecked(s.logMostRecentFirst.on());
    fileDetailBox()->setChecked(s.logFileDetail.on());
    keepOnDiskBox()->setChecked(s.logKeepOnDisk.on());
}

OptionsPage::OptionsPage(Program& program, const SharedFonts& fonts, QWidget* parent)
    : DialogPage(":/dialogs/167.dlg", fonts, parent), program_(program) {}

void OptionsPage::refreshFieldColours() {
    if (!blackFieldsChanged(program_.settings(), blackShown_))
        return;
    setBlackField(intervalEdit(), blackShown_ == 1);
    setBlackField(backgroundNumber(), blackShown_ == 1);
}

void OptionsPage::setUp() {
    const Settings& s = program_.settings();
    styleProgramGroupBox(control<FramedGroupBox>(1063), FramedGroupBox::FrameEtched);
    intervalEdit()->setText(QString::number(s.intervalValue.get()));
    unitList()->setCurrentIndex(
        s.intervalUnit.get() >= 0 && s.intervalUnit.get() <= 2 ? s.intervalUnit.get() : 0);
    enabledBox()->setChecked(s.enabled.on());
    blackFieldsBox()->setChecked(s.blackFields.on());
    trayIconBox()->setChecked(s.trayIcon.on());
    if (s.autoStartAllUsers.on()) {
        autoStartAllUsersBox()->setChecked(true);
        autoStartUserBox()->setEnabled(false);
    } else if (s.autoStartUser.on()) {
        autoStartUserBox()->setChecked(true);
        autoStartAllUsersBox()->setEnabled(false);
    }
    backgroundNumber()->setText(QString::number(s.backgroundImage.get() + 1));
    setBackgroundImage(backgroundId(s));
}

HelpPage::HelpPage(Program& program, const SharedFonts& fonts, QWidget* parent)
    : DialogPage(":/dialogs/133.dlg", fonts, parent), program_(program) {
    connect(overviewButton(), &QPushButton::clicked, this,
            [this] { showDocument("overview.rtf"); });
    connect(howToButton(), &QPushButton::clicked, this, [this] { showDocument("howto.rtf"); });
    connect(licenseButton(), &QPushButton::clicked, this, [this] { showDocument("license.rtf"); });
}

void HelpPage::setUp() {
    showDocument("overview.rtf");
    setBackgroundImage(backgroundId(program_.settings()));
}

void HelpPage::showDocument(const QString& fileName) {
    QFile file(QString::fromStdString(program_.programFolder()) + "/" + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        viewer()->clear();
        return;
    }
    // Until the documents get their own reader: the text without the
    // control words and groups.
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QRegularExpression("\\\\par\\b ?"), "\n");
    text.remove(QRegularExpression("\\{\\\\\\*[^{}]*\\}"));
    text.remove(QRegularExpression("\\{\\\\fonttbl[^}]*\\}+"));
    text.remove(QRegularExpression("\\\\[a-z]+-?\\d* ?"));
    text.remove('{');
    text.remove('}');
    viewer()->setPlainText(text.trimmed());
}

}  // namespace sorvel
