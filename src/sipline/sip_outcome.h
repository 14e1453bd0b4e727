// What a SIP call's failure means to the fax layer: the fax code for a final
// failure answer to our INVITE.
#pragma once

namespace nimbra::sip {

// The fax code for final status `status` (300 and up, or the SIP stack's own
// 9xx codes); `fromFarEnd` tells an answer of the far end from one the stack
// made up itself (no answer at all, a transport error).
//   486, 600 busy (-8064); 408, 480 no answer (-8074); 401, 407 authentication
//   (-8082); 404, 410, 484, 604 no such number (-8081); 415, 488, 606 no
//   common media (-8085); 5xx gateway failure (-8084); no answer from the
//   gateway, or a transport error, unreachable (-8083); others rejected (-8080).
int failedCallCode(int status, bool fromFarEnd);

} // namespace nimbra::sip
