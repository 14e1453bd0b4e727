// The status display of a send component: while a run is active a window
// shows the fax's numbers, identifiers, progress and current status, with a
// Cancel button. This is the window-free part: which texts the fields hold,
// the elapsed clock and the redial countdown. The window itself is a
// FaxStatusView (the application's is FaxStatusWindow, in src/app).
//
//   FaxStatusWindow window(mainWindow);   // a FaxStatusView owning its FaxStatus
//   window.attach(sendFax);               // = window.status().SetFax(&sendFax)
//
// The first status notification of a run shows the window, the last hides it;
// each one in between fills it. The Cancel button calls CancelClick, which is
// the send component's AbortTransmit.
#pragma once

#include "fax_engine.h"

#include "common/clock.h"

#include <optional>
#include <string>

namespace nimbra::fax {

class SendFax;

// The texts of the status window's fields, by their captions.
struct FaxStatusFields {
    std::string phoneNumber;      // "Phone number:"
    std::string faxFileName;      // "Fax file name:"
    std::string coverFileName;    // "Cover file name:"
    std::string totalPages;       // "Total pages:"
    std::string dialAttempt;      // "Dial attempt:"
    std::string remoteId;         // "Remote ID:"
    std::string connectBps;       // "Connect BPS:"
    std::string resolution;       // "Resolution:" standard / high
    std::string width;            // "Width:" 1728 / 2048
    std::string errorControl;     // "Error control:" off / on
    std::string coding;           // "Coding:" MH / MR / MMR, empty until chosen
    std::string currentPage;      // "Current page:" or "<cover page>"
    std::string pageLength;       // "Page length:"
    std::string bytesTransferred; // "Bytes transferred:"
    std::string elapsedTime;      // "Elapsed time:"
    std::string status;           // "Status:"
    int progress = 0;             // "Page progress:" 0..100
};

// What the fields are made of: the send component's values.
struct FaxStatusInput {
    EngineSnapshot values;
    std::string phoneNumber;
    std::string faxFile;
    std::string coverFile;
    unsigned dialRetryWait = 60; // seconds
};

// The window side.
class FaxStatusView {
public:
    virtual ~FaxStatusView() = default;
    virtual void showDisplay(const std::string& caption) = 0;
    virtual void hideDisplay() = 0;
    virtual void updateValues(const FaxStatusFields& fields) = 0;
};

// A status display linked to one send component.
class AbstractFaxStatus {
public:
    AbstractFaxStatus() = default;
    virtual ~AbstractFaxStatus();
    AbstractFaxStatus(const AbstractFaxStatus&) = delete;
    AbstractFaxStatus& operator=(const AbstractFaxStatus&) = delete;

    SendFax* Fax() const { return fax_; }
    // Links this display to `fax` (and `fax` to it); nullptr unlinks.
    void SetFax(SendFax* fax);

    // At each status notification: first shows and fills the display, last
    // hides it, any other fills it.
    virtual void UpdateDisplay(bool first, bool last) = 0;

protected:
    SendFax* fax_ = nullptr;
};

class FaxStatus : public AbstractFaxStatus {
public:
    explicit FaxStatus(FaxStatusView& view);
    ~FaxStatus() override;

    std::string Caption = "Fax Status"; // the window's title

    void UpdateDisplay(bool first, bool last) override;
    // The Cancel button: the linked send component's AbortTransmit.
    void CancelClick();

    // The field texts for `input` at the program clock's now. Starts and stops
    // the elapsed clock (from status 4840 or 4841 to 4843, 4842 or 4828) and
    // the countdown of a redial wait (status 4803), so it is called once per
    // notification.
    FaxStatusFields Fields(const FaxStatusInput& input);
    // Forgets the clocks: a new run begins.
    void Reset();

private:
    FaxStatusView& view_;
    std::optional<DateTime> elapsedSince_;
    std::optional<DateTime> redialSince_;
};

// One row of the status window of a pool of fax lines: the line and what it
// does now. Plain text throughout.
struct FaxLineRow {
    std::string line;        // "Line": its number and device ("2  /dev/ttyACM1")
    std::string phone;       // "Phone number": the number being called
    std::string status;      // "Status": the call's status text, or what the line waits for
    std::string page;        // "Page": current and total pages ("1/1")
    std::string rate;        // "BPS": the line rate of the call
    std::string coding;      // "Coding": MH, MR or MMR, and "ECM" with error correction
    std::string remoteId;    // "Remote ID"
    std::string elapsed;     // "Elapsed"
    bool cancellable = false; // a call runs: its Cancel button is enabled
};

// The row of a line in a call, from the fields its status display holds.
FaxLineRow callRow(const std::string& line, const FaxStatusFields& fields);

// A file name without its folder; longer than 20 characters, its first 20
// followed by "...".
std::string shortFileName(const std::string& path);

// Seconds as minutes, ':' and two-digit seconds, right-aligned to 6
// characters ("  1:05").
std::string clockText(long long seconds);

} // namespace nimbra::fax
