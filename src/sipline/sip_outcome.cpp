#include "sip_outcome.h"

#include "common/fax_codes.h"

namespace nimbra::sip {

int failedCallCode(int status, bool fromFarEnd)
{
    using namespace fax;
    if (!fromFarEnd && (status == 408 || status == 503 || status >= 900))
        return ecLineUnreachable;
    switch (status) {
    case 486:
    case 600:
        return ecFaxBusy;
    case 408:
    case 480:
        return ecFaxNoAnswer;
    case 401:
    case 407:
        return ecLineAuthFailed;
    case 404:
    case 410:
    case 484:
    case 604:
        return ecLineNoSuchNumber;
    case 415:
    case 488:
    case 606:
        return ecLineNoCommonMedia;
    default:
        break;
    }
    if (status >= 500 && status < 600)
        return ecLineGatewayFailure;
    if (status >= 900)
        return ecLineUnreachable;
    return ecLineRejected;
}

} // namespace nimbra::sip
