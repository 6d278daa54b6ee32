#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// One control of a dialog template: what it is, where it goes (in dialog
// units) and what it says.
struct ControlTemplate {
    int id = 0;
    std::string kind;  // group, list, loglist, edit, multiedit, button, check, label,
                       // droplist, richtext, tabs
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::string> styles;  // default, hidden, centre, sunken, readonly, vscroll,
                                      // hscroll, schedule
    std::string text;

    bool hasStyle(std::string_view style) const;
};

// A dialog as declared in resources/dialogs: its size in dialog units, its
// font, and its controls in order.
struct DialogTemplate {
    int width = 0, height = 0;
    std::string fontFamily;
    int fontPointSize = 0;
    std::vector<ControlTemplate> controls;

    const ControlTemplate* find(int id) const;
};

// Parses a template's text; gives false with a message naming the line for
// anything it does not understand.
bool parseDialogTemplate(std::string_view text, DialogTemplate& out, std::string& error);

}  // namespace sorvel
