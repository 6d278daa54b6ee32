#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "support/TempFolder.h"

namespace sorvel::test {

// The window program over a fresh temporary program folder, with scripted
// message boxes and the exit codes it asked for recorded.
struct WindowFixture {
    std::unique_ptr<TempFolder> tmp;
    std::unique_ptr<ScriptedMessageBoxes> messages;
    std::vector<int> exits;
    std::unique_ptr<Program> program;
    std::unique_ptr<MainWindow> window;

    // A new program folder; autostart entries go below it too.
    void newFolder() {
        tmp = std::make_unique<TempFolder>();
        // A program folder holds the help documents beside the programs.
        for (const char* document : {"overview.rtf", "howto.rtf", "license.rtf"}) {
            writeFile(*tmp / document,
                      readFile(std::string(SORVEL_HELP_DOCUMENTS) + "/" + document));
        }
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(*tmp / "config"));
        messages = std::make_unique<ScriptedMessageBoxes>();
        exits.clear();
    }
    // The program and its main window, from the settings in the folder.
    void build() {
        close();
        program = std::make_unique<Program>(tmp->path(), *messages,
                                            [this](int code) { exits.push_back(code); });
        window = std::make_unique<MainWindow>(*program);
        // The offscreen platform has no tray; these tests stand for a desktop
        // with one unless they say otherwise.
        window->setTrayAvailability([] { return true; });
    }
    void close() {
        window.reset();
        program.reset();
    }
};

}  // namespace sorvel::test
