#include "fax_status.h"

#include "send_fax.h"

#include "common/day_numbers.h"
#include "common/fax_codes.h"
#include "common/printable_ascii.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace nimbra::fax {

namespace {

constexpr std::size_t kShownNameLength = 20;

// Milliseconds since day 0, for differences between two moments.
long long millisecondsOf(const DateTime& at)
{
    return ((static_cast<long long>(dayNumber(at)) * 24 + at.hour) * 60 + at.minute) * 60000LL + at.second * 1000LL
        + at.millisecond;
}

long long secondsBetween(const DateTime& from, const DateTime& to)
{
    return (millisecondsOf(to) - millisecondsOf(from)) / 1000;
}

bool startsTheClock(int status)
{
    return status == fpGetConnectParams || status == fpGotRemoteID;
}

bool stopsTheClock(int status)
{
    constexpr int kGotHangup = 4828; // a receive code: a Class 2 hang-up report
    return status == fpFinished || status == fpCancel || status == kGotHangup;
}

} // namespace

// ------------------------------------------------------------------ links

AbstractFaxStatus::~AbstractFaxStatus()
{
    SetFax(nullptr);
}

void AbstractFaxStatus::SetFax(SendFax* fax)
{
    if (fax_ == fax)
        return;
    SendFax* previous = std::exchange(fax_, fax);
    if (previous && previous->GetStatusDisplay() == this)
        previous->SetStatusDisplay(nullptr);
    if (fax)
        fax->SetStatusDisplay(this);
}

// ------------------------------------------------------------------ texts

std::string shortFileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Counted in characters, not in bytes of UTF-8.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80)
            continue;
        if (characters++ == kShownNameLength)
            return name.substr(0, i) + "...";
    }
    return name;
}

std::string clockText(long long seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%6s",
                  (std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60))
                      .c_str());
    return text;
}

FaxLineRow callRow(const std::string& line, const FaxStatusFields& fields)
{
    FaxLineRow row;
    row.line = line;
    row.phone = fields.phoneNumber;
    row.status = fields.status;
    row.page = fields.currentPage == "<cover page>" ? fields.currentPage : fields.currentPage + "/" + fields.totalPages;
    row.rate = fields.connectBps == "0" ? std::string() : fields.connectBps;
    row.coding = fields.coding.empty() || fields.errorControl != "on" ? fields.coding : fields.coding + " ECM";
    // The far end chooses its identifier: only printable ASCII is shown.
    for (char c : fields.remoteId)
        if (c >= 0x20 && c < 0x7F)
            row.remoteId += c;
    row.elapsed = fields.elapsedTime;
    row.cancellable = true;
    return row;
}

// ------------------------------------------------------------------ status

FaxStatus::FaxStatus(FaxStatusView& view) : view_(view)
{
}

FaxStatus::~FaxStatus() = default;

void FaxStatus::Reset()
{
    elapsedSince_.reset();
    redialSince_.reset();
}

FaxStatusFields FaxStatus::Fields(const FaxStatusInput& input)
{
    const EngineSnapshot& v = input.values;
    const DateTime at = now();
    FaxStatusFields f;
    f.phoneNumber = input.phoneNumber;
    f.faxFileName = shortFileName(input.faxFile);
    f.coverFileName = shortFileName(input.coverFile);
    f.totalPages = std::to_string(v.totalPages);
    f.dialAttempt = std::to_string(v.dialAttempt);
    f.remoteId = printableAscii(v.remoteId);
    f.connectBps = std::to_string(v.lineRate);
    f.resolution = v.fine ? "high" : "standard";
    f.width = v.wide ? "2048" : "1728";
    f.errorControl = v.errorCorrection ? "on" : "off";
    f.coding = v.coding ? std::string(codingName(*v.coding)) : std::string();
    f.currentPage = v.currentPage == 0 ? "<cover page>" : std::to_string(v.currentPage);
    f.pageLength = std::to_string(v.pageLength);
    const std::uint32_t transferred = v.bytesSent > v.outputPending ? v.bytesSent - v.outputPending : 0;
    f.bytesTransferred = std::to_string(transferred);
    if (v.pageLength > 0)
        f.progress = static_cast<int>(std::min<std::uint64_t>(
            (std::uint64_t(transferred) * 100 + v.pageLength / 2) / v.pageLength, 100));

    if (stopsTheClock(v.statusCode))
        elapsedSince_.reset();
    else if (startsTheClock(v.statusCode) && !elapsedSince_)
        elapsedSince_ = at;
    f.elapsedTime = elapsedSince_ ? clockText(std::max(secondsBetween(*elapsedSince_, at), 0LL)) : "00:00";

    f.status = ErrorText(v.statusCode);
    if (v.statusCode == fpBusyWait) {
        if (!redialSince_)
            redialSince_ = at; // once per wait
        const long long left = static_cast<long long>(input.dialRetryWait) - secondsBetween(*redialSince_, at);
        f.status += clockText(std::max(left, 0LL));
    } else {
        redialSince_.reset();
    }
    return f;
}

void FaxStatus::UpdateDisplay(bool first, bool last)
{
    if (!fax_)
        return;
    FaxStatusInput input;
    input.values = fax_->Values();
    input.phoneNumber = fax_->PhoneNumber;
    input.faxFile = fax_->FaxFile();
    input.coverFile = fax_->CoverFile;
    input.dialRetryWait = fax_->DialRetryWait;
    if (first)
        Reset();
    const FaxStatusFields fields = Fields(input);
    if (last) {
        view_.hideDisplay();
        return;
    }
    view_.updateValues(fields);
    if (first)
        view_.showDisplay(Caption);
}

void FaxStatus::CancelClick()
{
    if (fax_)
        fax_->AbortTransmit();
}

} // namespace nimbra::fax
