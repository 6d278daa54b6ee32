#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// "sorvel-cli set add|modify|remove ...": defines protected sets with the
// same checks and messages as the window's set editor.
int runSet(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
           const std::string& dataFolder);

// "sorvel-cli option NAME VALUE": changes one option.
int runOption(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
              const std::string& dataFolder);

}  // namespace sorvel
