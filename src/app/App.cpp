#include "app/App.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/QtMessageBoxes.h"
#include "app/SingleInstance.h"
#include "pages/Pages.h"
#include "platform/ProcessLimits.h"
#include "platform/RuntimeFolder.h"
#include "platform/ProgramFolder.h"

namespace sorvel {

namespace {

[[noreturn]] void endProcess(int code) {
    // At once, as "Exit Sorvel" promises: a run in progress ends with the process.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

// Answers --help and --version without a window; true when it did.
bool answeredFromTheCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "Usage: sorvel [/min]\n"
                "Starts Sorvel Folder Protection, or brings the running copy's window to\n"
                "the front. /min (or -min, in any case) starts it hidden.\n"
                "sorvel-cli does the same protection without a window.\n");
            return true;
        }
        if (arg == "--version") {
            std::printf("sorvel %s\n", SORVEL_VERSION);
            return true;
        }
    }
    return false;
}

// A window needs a display; without one Qt would abort.
bool hasDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = platform != nullptr ? platform : "";
    const bool needsServer =
        chosen.empty() || chosen.starts_with("xcb") || chosen.starts_with("wayland");
    return !needsServer || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

int runSorvel(int argc, char** argv) {
    if (answeredFromTheCommandLine(argc, argv))
        return 0;
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "sorvel: needs a graphical session, and no display was found. sorvel-cli "
                     "does the same protection without one.\n");
        return 1;
    }
    raiseOpenFileLimit();
    // The lock, the socket and Qt share one private runtime folder.
    (void)ensureRuntimeFolder();
    const std::string folder = programFolder();
    SingleInstance instance(folder + "/" + programTitle());
    if (!instance.acquire()) {
        // Another copy runs: bring its window up (or end quietly).
        (void)instance.askFirstToShow();
        return 0;
    }
    QApplication app(argc, argv);
    app.setApplicationName("Sorvel");
    app.setWindowIcon(sorvelIcon());
    const bool hidden = startsHidden(app.arguments());

    QtMessageBoxes messages;
    Program program(folder, messages, endProcess);
    MainWindow window(program);
    messages.setOwnerWindow(&window);
    instance.listen([&window] { window.restore(); }, [&window] { return window.isVisible(); });
    if (hidden) {
        window.hide();
    } else {
        window.show();
    }
    const int code = app.exec();
    (void)program.flushSettings();
    endProcess(code);
}

}  // namespace sorvel
