#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

#include "appearance/FieldColours.h"
#include "appearance/FramedGroupBox.h"
#include "pages/DialogPage.h"
#include "pages/ActivityLogPage.h"
#include "pages/OptionsPage.h"
#include "pages/ProtectedSetsPage.h"

namespace sorvel {

class Program;
class LogListModel;

class HelpPage : public DialogPage {
    Q_OBJECT
public:
    HelpPage(Program& program, const SharedFonts& fonts, QWidget* parent = nullptr);

    QTextBrowser* viewer() const { return control<QTextBrowser>(1037); }
    QPushButton* overviewButton() const { return control<QPushButton>(1003); }
    QPushButton* howToButton() const { return control<QPushButton>(1033); }
    QPushButton* licenseButton() const { return control<QPushButton>(1009); }

    void setUp();
    void showDocument(const QString& fileName);

private:
    Program& program_;
};

}  // namespace sorvel
