/*
 * Gives the Help page its handlers: three buttons each show a document from the program folder,
 * and setUp shows the overview. The document becomes plain text by removing patterns rather than
 * by parsing it.
 */
#include "pages/Pages.h"

#include <QFile>
#include <QRegularExpression>

#include "app/Program.h"
#include "app/QtEngineHost.h"
#include "pages/LogListModel.h"
#include "pages/PageSettings.h"

namespace sorvel {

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
    // A file that cannot be opened leaves the viewer empty and reports nothing.
    if (!file.open(QIODevice::ReadOnly)) {
        viewer()->clear();
        return;
    }
    // Until the documents get their own reader: the text without the
    // control words and groups.
    QString text = QString::fromUtf8(file.readAll());
    // In order: paragraph marks become line breaks, then starred groups, the font table and
    // control words are removed, and last the remaining braces.
    text.replace(QRegularExpression("\\\\par\\b ?"), "\n");
    text.remove(QRegularExpression("\\{\\\\\\*[^{}]*\\}"));
    text.remove(QRegularExpression("\\{\\\\fonttbl[^}]*\\}+"));
    text.remove(QRegularExpression("\\\\[a-z]+-?\\d* ?"));
    text.remove('{');
    text.remove('}');
    viewer()->setPlainText(text.trimmed());
}

}  // namespace sorvel
