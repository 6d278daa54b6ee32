#include "app/App.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/QtMessageBoxes.h"
#include "app/SingleInstance.h"
#include "pages/Pages.h"
#include "platform/ProcessLimits.h"
#include "platform/ProgramFolder.h"

namespace sorvel {

namespace {

[[noreturn]] void endProcess(int code) {
    // At once, as "Exit Sorvel" promises: a run in progress ends with the process.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

int runSorvel(int argc, char** argv) {
    raiseOpenFileLimit();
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
    // Keyboard focus starts on the control after the list of sets.
    window.protectedSetsPage()->setList()->setFocus();
    QTimer::singleShot(0, &window, [&window] {
        window.protectedSetsPage()->setList()->nextInFocusChain()->setFocus(Qt::TabFocusReason);
    });
    const int code = app.exec();
    (void)program.flushSettings();
    endProcess(code);
}

}  // namespace sorvel
