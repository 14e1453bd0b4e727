// The fax layer's table of error and status codes and their texts.
//
// Codes are signed: 0 is success, negative codes are errors, positive codes in
// the 48xx range are progress states. Texts are looked up by absolute value, so
// 8064 and -8064 share "Called fax number was busy".
#pragma once

#include <string>

namespace nimbra::fax {

// Success and the errors the program can meet (names after the texts).
enum Code : int {
    ecOK = 0,
    ecFileNotFound = -2,
    ecPathNotFound = -3,
    ecTooManyFiles = -4,
    ecAccessDenied = -5,
    ecInvalidHandle = -6,
    ecOutOfMemory = -8,
    ecReadBeyondEOF = -100,
    ecDiskFull = -101,
    ecGeneralFailure = -162,
    ecBadArgument = -1002,
    ecGotQuitMessage = -1003,
    ecPortNotAssigned = -1005,
    ecInternalWindowClass = -1006,
    ecNotWinsockCompatible = -1009,
    ecBadId = -2001,
    ecNotOpen = -2007,
    ecAlreadyOpen = -2008,
    ecNoComNumber = -2011,
    ecPutBlockFail = -3004,
    ecOutputBufferTooSmall = -3006,
    ecBufferIsEmpty = -3007,
    ecNoMoreTriggers = -5001,
    ecBadTriggerHandle = -5003,
    ecCancelRequested = -6005,
    ecTimeout = -6006,
    ecNoFilename = -6010,
    ecFaxBadFormat = -8001,
    ecUserAbortConversion = -8003,
    ecCreateBitmapFailed = -8005,
    ecFontFileNotFound = -8052,
    ecInvalidPageNumber = -8053,
    ecFaxIncompatible = -8060,
    ecFaxBadModemResult = -8061,
    ecFaxTrainError = -8062,
    ecFaxInitError = -8063,
    ecFaxBusy = -8064,
    ecFaxVoiceCall = -8065,
    ecFaxDataCall = -8066,
    ecFaxNoDialTone = -8067,
    ecFaxNoFax = -8068,
    ecFaxSessionError = -8069,
    ecFaxPageError = -8070,
    ecFaxNoAnswer = -8074,
    // Failures of a call on an IP line (SIP) that a modem has no word for.
    ecLineRejected = -8080,
    ecLineNoSuchNumber = -8081,
    ecLineAuthFailed = -8082,
    ecLineUnreachable = -8083,
    ecLineGatewayFailure = -8084,
    ecLineNoCommonMedia = -8085,
    ecLineDropped = -8086,
    ecLineNoMediaPort = -8087,
};

// Progress states reported through the status notifications.
enum Status : int {
    fpInitModem = 4801,
    fpDialing = 4802,
    fpBusyWait = 4803,
    fpSendPage = 4804,
    fpSendPageStatus = 4805,
    fpPageError = 4806,
    fpPageOK = 4807,
    fpConnecting = 4808,
    fpGetConnectParams = 4840,
    fpGotRemoteID = 4841,
    fpCancel = 4842,
    fpFinished = 4843,
};

// The table text for |code|, or nullptr when the table has no row for it.
const char* tableText(int code);

// The table text for |code|; without a row, the system's message for that error
// number (control characters turned into blanks, double blanks made single);
// empty when neither exists. At most 255 characters.
std::string ErrorText(int code);

} // namespace nimbra::fax
