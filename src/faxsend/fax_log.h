// The fax history: one entry per fax event (start, success, failure)
// appended to a text file in Windows-1251 with CR LF line ends. The file is
// opened for each entry and closed after it.
//
//   FaxLog history;
//   history.FaxHistoryName = "NMFaxLog.txt";   // empty: no history
//   history.SetFax(&sendFax);                   // sendFax.SetFaxLog(&history) alike
//
// What a one-page fax to 5551234 leaves behind (Class 1):
//
//   Transmit Fax to 5551234 started at 14.12.2026 9:05:07
//   Transmit to SCRIPTED finished OK at 14.12.2026 9:05:31 (0)
//   <empty line>
//
// or, when it failed:
//
//   Transmit Fax to 5551234 started at 14.12.2026 9:05:07
//   Transmit failed at 14.12.2026 9:05:19
//     (Called fax number was busy)
//   <empty line>
//
// A Class 2 or 2.0 failure adds the modem's hang-up code: "  (text) (11)".
// A Class 1 fax that got as far as the far end's capabilities tells, after
// its success or failure line, how its pages went out:
//
//     (coding MMR, ECM on, 12 frames sent again)
//     (coding MR, ECM off)
#pragma once

#include "fax_engine.h"

#include "common/clock.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbra::fax {

class SendFax;

// What an entry tells of its fax.
struct FaxLogValues {
    std::vector<std::string> faxFiles; // FaxFileList
    std::string phoneNumber;
    std::string remoteId;
    int errorCode = 0;
    int hangupCode = 0;
    FaxClass faxClass = fcClass1;      // the class in use
    std::optional<FaxCoding> coding;   // Class 1, once chosen
    bool errorCorrection = false;
    int framesResent = 0;
};

class FaxLog {
public:
    FaxLog() = default;
    ~FaxLog();
    FaxLog(const FaxLog&) = delete;
    FaxLog& operator=(const FaxLog&) = delete;

    std::string FaxHistoryName = "FAXHIST.HIS";

    SendFax* Fax() const { return fax_; }
    // Links this history to `fax` (and `fax` to it); nullptr unlinks.
    void SetFax(SendFax* fax);

    // Appends the entry for `code` with the linked fax's values. Raises
    // FaxError (a file error code, the file named in its text) when the file
    // cannot be written. Does nothing without a name or a linked fax.
    void AppendEntry(FaxLogCode code);

    // The entry's text without the CR LF the writer adds; "now" is `at`
    // written as day.month.year h:mm:ss. Empty for codes other than the three
    // transmit codes.
    static std::string EntryText(FaxLogCode code, const FaxLogValues& values, const DateTime& at);

private:
    SendFax* fax_ = nullptr;
};

} // namespace nimbra::fax
