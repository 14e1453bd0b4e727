// The Class 2 (EIA/TIA-592) and Class 2.0 (ITU-T T.32) side of the fax
// engine: the commands and reports of each class, and the reading of the
// reports a Class 2 modem makes during a call.
//
//   const Class2Commands& c = class2Commands(fcClass2_0);
//   c.localId                       // "AT+FLI"
//   readSessionParameters("1,5,0,2,0,0,0,0").rateIndex   // 6: 14400 bit/s
//   hangUpCode("+FHNG: 11")                              // 11
//
// Rates are indexes into the Class 1 rate table (t30_frames.h): 1 = 2400 up
// to 6 = 14400 bit/s.
#pragma once

#include "fax_engine.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace nimbra::fax {

// One class's commands ("AT+F..." ) and reports ("+F..."; the hang-up report
// is matched without its "+").
struct Class2Commands {
    std::string_view classCommand;        // selects the class
    std::string_view modelQuery;          // model, maker and revision: not sent
    std::string_view makerQuery;
    std::string_view revisionQuery;
    std::string_view callParameters;      // our session parameters
    std::string_view localId;             // our station identifier
    std::string_view capabilities;        // the modem's limits: not sent
    std::string_view connectReport;       // the far end answered as a fax
    std::string_view remoteCapabilities;  // what the far end's DIS offers
    std::string_view callParametersReport; // the session's DCS
    std::string_view remoteTsiReport;     // a caller's identifier (receiving only)
    std::string_view remoteCsiReport;     // the called station's identifier
    std::string_view pageStatusReport;    // the far end's verdict on a page
    std::string_view hangUpReport;        // the call has ended, with its code
};

// The table row of fcClass2 or fcClass2_0.
const Class2Commands& class2Commands(FaxClass faxClass);

// True when `line` holds the report `name` as a whole word: followed by ':',
// a blank or the end of the line ("+FCS" is not found in "+FCSI:").
bool holdsReport(std::string_view line, std::string_view name);

// The text after a report's first ':', trimmed; empty without one.
std::string reportValue(std::string_view line);

// What a remote capabilities or call parameters report says: its parameter
// list read at positions 1, 3, 5, 11 and 15 (VR, BR, WD, EC, ST).
struct SessionParameters {
    bool fine = false;
    int rateIndex = 4;      // BR: '0' 2400 ... '5' 14400, anything else 9600
    bool wide = false;
    bool errorCorrection = false;
    int scanTimeCode = 0;   // ST, 0..7
};
SessionParameters readSessionParameters(std::string_view parameterList);

// The BR code of the call parameters for a desired speed: 2400 '0', 4800
// '1', 7200 '2', 12000 '4', 14400 '5', any other value '3' (9600).
char rateCodeFor(std::uint32_t desiredBps);
// The rate index of a BR code (9600 for an unknown code).
int rateIndexOfCode(char code);

// The call parameters after "=": resolution, rate code, width, unlimited
// length, one-dimensional coding, the error-correction wish, no file
// transfer, 0 ms scan time ("0,3,0,2,0,0,0,0" for a normal A4 page at 9600
// bit/s without error correction).
std::string callParameters(bool fine, std::uint32_t desiredBps, bool wide, bool errorCorrection);

// The hang-up code of a hang-up report: at most 3 characters after ':',
// trimmed; a first character 'A' to 'F' gives 100 plus the value of the
// second, otherwise the decimal value (0 when there is none).
int hangUpCode(std::string_view report);

// The remote identifier of an identifier report: the text after ':', trimmed,
// without a leading quote and without trailing characters that are neither
// letters nor digits, and without the blanks a modem pads it with inside the
// quotes; at most 20 characters.
std::string remoteIdFrom(std::string_view report);

} // namespace nimbra::fax
