// The help text of the tab "Команды и ком.строка": the command-line switches
// and the mail robot's commands. The mail command HELP appends the same lines
// to the operator log.
#pragma once

#include <string>
#include <vector>

namespace nimbra::program {

const std::vector<std::string>& commandHelpLines();

} // namespace nimbra::program
