#include "modem_reset.h"

#include "common/log_sink.h"
#include "faxsend/com_port.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace nimbra::distribution {

namespace {

constexpr auto kEscapePause = std::chrono::milliseconds(1000);
constexpr fax::Tick kOkWait = 1000; // ticks of 55 ms: 55 s

} // namespace

bool ModemReset(fax::ComPort& port, LogSink& log)
{
    try {
        for (int attempt = 0; attempt < kModemResetTries; ++attempt) {
            port.DiscardInput();
            port.DiscardOutput();
            port.WriteText("+++\r");
            std::this_thread::sleep_for(kEscapePause); // the escape needs a quiet line after it
            port.WriteText("ATZ\r");
            if (port.AwaitText("OK", kOkWait, true, true))
                return true;
        }
    } catch (const std::exception& e) {
        log.writeLog(std::string("Сброс модема не выполнен: ") + e.what());
    }
    return false;
}

} // namespace nimbra::distribution
