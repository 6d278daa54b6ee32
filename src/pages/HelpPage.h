#pragma once

#include <QPushButton>
#include <QTextBrowser>

#include "pages/DialogPage.h"

namespace sorvel {

class Program;

// "Help": one of the three help documents beside the programs, read afresh
// by our own RTF reader whenever its button is pressed, in a read-only
// viewer whose links open in the user's browser.
class HelpPage : public DialogPage {
    Q_OBJECT
public:
    HelpPage(Program& program, const SharedFonts& fonts, QWidget* parent = nullptr);

    QTextBrowser* viewer() const { return control<QTextBrowser>(1037); }
    QPushButton* overviewButton() const { return control<QPushButton>(1003); }
    QPushButton* howToButton() const { return control<QPushButton>(1033); }
    QPushButton* licenseButton() const { return control<QPushButton>(1009); }

    void setUp();
    // Shows a document of the document folder; a file that cannot be opened
    // is reported, and the viewer keeps what it showed.
    void showDocument(const QString& fileName);

private:
    Program& program_;
    std::string documentFolder_;
};

}  // namespace sorvel
