#include "pages/HelpPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QScrollBar>
#include <QTextCursor>

#include "app/Program.h"
#include "help/RtfReader.h"
#include "pages/PageSettings.h"
#include "pages/RtfView.h"

namespace sorvel {

namespace {

// The file error as a sentence naming the file.
std::string openFailure(const std::string& path, int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return path + " was not found.";
        case EACCES:
        case EPERM:
            return "Access to " + path + " was denied.";
        case EISDIR:
            return path + " is a folder, not a document.";
        default:
            return path + " could not be opened: " + std::strerror(error) + ".";
    }
}

}  // namespace

HelpPage::HelpPage(Program& program, const SharedFonts& fonts, QWidget* parent)
    : DialogPage(":/dialogs/133.dlg", fonts, parent), program_(program) {
    QTextBrowser* view = viewer();
    nameAccessibly({{view, "Help document"}});
    view->setReadOnly(true);
    view->setOpenExternalLinks(true);  // in the user's browser
    view->setTextInteractionFlags(Qt::TextBrowserInteraction);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(overviewButton(), &QPushButton::clicked, this,
            [this] { showDocument("overview.rtf"); });
    connect(howToButton(), &QPushButton::clicked, this, [this] { showDocument("howto.rtf"); });
    connect(licenseButton(), &QPushButton::clicked, this, [this] { showDocument("license.rtf"); });
}

void HelpPage::setUp() {
    documentFolder_ = program_.programFolder() + "/";
    setBackgroundImage(backgroundId(program_.settings()));
    showDocument("overview.rtf");
}

void HelpPage::showDocument(const QString& fileName) {
    const std::string path = documentFolder_ + fileName.toStdString();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        program_.messages().show(Message{openFailure(path, errno), "sorvel", MessageIcon::Error,
                                         MessageButtons::Ok, MessageOwner::HelpPage});
        return;
    }
    // Only a regular file is a document: a folder by its name opens too.
    struct stat st;
    int error = ::fstat(fd, &st) != 0 ? errno
                : S_ISDIR(st.st_mode) ? EISDIR
                : S_ISREG(st.st_mode) ? 0
                                      : EINVAL;
    // Read in pieces until a read gives nothing more; a read that fails is
    // reported as a file that cannot be opened, and the viewer keeps its text.
    RtfReader reader;
    char piece[4096];
    while (error == 0) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        reader.feed(piece, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (error != 0) {
        program_.messages().show(Message{openFailure(path, error), "sorvel", MessageIcon::Error,
                                         MessageButtons::Ok, MessageOwner::HelpPage});
        return;
    }
    showRtf(*viewer()->document(), reader.finish());
    // The viewer's own cursor went along with the text to its end; a document
    // shows from its top, whether the viewer is on screen yet or not.
    viewer()->setTextCursor(QTextCursor(viewer()->document()));
    viewer()->verticalScrollBar()->setValue(0);
}

}  // namespace sorvel
