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
#include "pages/ProtectedSetsPage.h"

namespace sorvel {

class Program;
class LogListModel;

class ActivityLogPage : public DialogPage {
    Q_OBJECT
public:
    ActivityLogPage(Program& program, const SharedFonts& fonts, QWidget* parent = nullptr);

    QListView* logList() const { return control<QListView>(1026); }
    QLineEdit* maxEntriesEdit() const { return control<QLineEdit>(1000); }
    QCheckBox* mostRecentFirstBox() const { return control<QCheckBox>(1028); }
    QCheckBox* fileDetailBox() const { return control<QCheckBox>(1018); }
    QCheckBox* keepOnDiskBox() const { return control<QCheckBox>(1015); }
    QPushButton* clearLogButton() const { return control<QPushButton>(1003); }
    LogListModel* model() const { return model_; }

    void setUp();

protected:
    void refreshFieldColours() override;

private:
    Program& program_;
    LogListModel* model_;
    int blackShown_ = -1;
};

class OptionsPage : public DialogPage {
    Q_OBJECT
public:
    OptionsPage(Program& program, const SharedFonts& fonts, QWidget* parent = nullptr);

    QCheckBox* enabledBox() const { return control<QCheckBox>(1028); }
    QCheckBox* trayIconBox() const { return control<QCheckBox>(1018); }
    QCheckBox* autoStartAllUsersBox() const { return control<QCheckBox>(1015); }
    QCheckBox* autoStartUserBox() const { return control<QCheckBox>(1043); }
    QCheckBox* blackFieldsBox() const { return control<QCheckBox>(1061); }
    QLineEdit* intervalEdit() const { return control<QLineEdit>(1040); }
    QComboBox* unitList() const { return control<QComboBox>(1039); }
    QLabel* backgroundNumber() const { return control<QLabel>(1055); }
    QPushButton* previousButton() const { return control<QPushButton>(1054); }
    QPushButton* nextButton() const { return control<QPushButton>(1047); }

    void setUp();

protected:
    void refreshFieldColours() override;

private:
    Program& program_;
    int blackShown_ = -1;
};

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
