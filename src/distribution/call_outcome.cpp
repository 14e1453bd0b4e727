#include "call_outcome.h"

#include "common/fax_codes.h"
#include "faxsend/dispatch_events.h"

namespace nimbra::distribution {

std::string firstCharacters(std::string_view utf8, size_t count)
{
    size_t at = 0;
    for (size_t taken = 0; at < utf8.size() && taken < count; ++taken) {
        ++at;
        while (at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80)
            ++at; // continuation bytes belong to the same character
    }
    return std::string(utf8.substr(0, at));
}

CallOutcome classifyCall(int code)
{
    CallOutcome outcome;
    outcome.text = firstCharacters(fax::ErrorText(code), kErrorTextLength);
    outcome.success = code == fax::ecOK;
    outcome.cancelled = code == fax::ecCancelRequested;
    outcome.busy = code == fax::ecFaxBusy;
    outcome.noAnswer = code == fax::ecFaxNoAnswer;
    switch (code) {
    case fax::ecDeviceReadError:
    case fax::ecDeviceWriteError:
    case fax::ecLineAuthFailed:
    case fax::ecLineUnreachable:
    case fax::ecLineNoMediaPort:
        outcome.lineFailure = true;
        break;
    default:
        break;
    }
    return outcome;
}

std::string modemInitString(int sendAttempts, bool soundOff, int dialWaitSeconds)
{
    std::string init = "AT";
    if (sendAttempts >= kAttemptsBeforeP6)
        init += "*P6";
    init += soundOff ? "M0" : "M2";
    init += "S7=" + std::to_string(dialWaitSeconds);
    return init;
}

} // namespace nimbra::distribution
