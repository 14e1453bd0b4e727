#include "start_up.h"

#include "common/log_sink.h"
#include "program/run_state.h"
#include "program/settings.h"

namespace nimbra::program {

void applySwitches(const std::vector<std::string>& arguments, RunState& state, LogSink& log)
{
    state.AutorunSwitch = state.GetHtmlSwitch = state.MailRobotSwitch = false;
    for (const Switch s : findSwitches(arguments)) {
        switch (s) {
        case Switch::Autorun: state.AutorunSwitch = true; break;
        case Switch::GetHtml: state.GetHtmlSwitch = true; break;
        case Switch::MailRobot: state.MailRobotSwitch = true; break;
        }
        log.writeLog(std::string("Обработан ключ командной строки ") + switchText(s));
    }
}

StartDecision decideStart(const Settings& settings, const RunState& state)
{
    StartDecision d;
    d.startRun = (settings.main.Autorun || state.GetHtmlSwitch || state.AutorunSwitch) && !state.MailRobotSwitch;
    d.mailSession = state.MailRobotSwitch;
    return d;
}

} // namespace nimbra::program
