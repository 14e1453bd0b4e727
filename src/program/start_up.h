// Decisions of the start-up and of the start timer that do not depend on the
// window: the weekday, the switches, what starts by itself.
#pragma once

#include "program/command_line.h"

#include <vector>

namespace nimbra {
class LogSink;
}

namespace nimbra::program {

struct RunState;
struct Settings;

// Clears the three switches, then sets one per switch found in the arguments,
// logging "Обработан ключ командной строки /AUTORUN" (and so on) for each.
void applySwitches(const std::vector<std::string>& arguments, RunState& state, LogSink& log);

// What the start timer starts, one second after launch.
struct StartDecision {
    bool startRun = false;     // as if "Пуск" was pressed
    bool mailSession = false;  // one mail session, then close
};
StartDecision decideStart(const Settings& settings, const RunState& state);

} // namespace nimbra::program
