#include "fax_log.h"

#include "send_fax.h"

#include "common/cp1251.h"
#include "common/fax_error.h"
#include "common/log_sink.h"
#include "common/printable_ascii.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace nimbra::fax {

namespace {

// printf for the entry formats; the values are UTF-8 text of any length.
template <typename... Args>
std::string formatted(const char* format, Args... args)
{
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.pop_back();
    return text;
}

// Writes all of `bytes` to the end of the file at `path`, creating it.
void appendToFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        const FaxError error = fileError(errno);
        throw FaxError(error.code(), std::string(error.what()) + ": " + path);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            const FaxError error = fileError(err);
            throw FaxError(error.code(), std::string(error.what()) + ": " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        const FaxError error = fileError(errno);
        throw FaxError(error.code(), std::string(error.what()) + ": " + path);
    }
}

// How the pages went out, as a line of its own behind the result.
std::string transferLine(const FaxLogValues& values)
{
    if (!values.coding)
        return {};
    std::string text = "  (coding " + std::string(codingName(*values.coding)) + ", ECM "
        + (values.errorCorrection ? "on" : "off");
    if (values.errorCorrection)
        text += ", " + std::to_string(values.framesResent) + " frames sent again";
    return text + ")\r\n";
}

} // namespace

FaxLog::~FaxLog()
{
    SetFax(nullptr);
}

void FaxLog::SetFax(SendFax* fax)
{
    if (fax_ == fax)
        return;
    SendFax* previous = std::exchange(fax_, fax);
    if (previous && previous->GetFaxLog() == this)
        previous->SetFaxLog(nullptr);
    if (fax)
        fax->SetFaxLog(this);
}

std::string FaxLog::EntryText(FaxLogCode code, const FaxLogValues& values, const DateTime& at)
{
    const std::string now = logTimePrefix(at);
    switch (code) {
    case lfaxTransmitStart: {
        std::string text;
        for (const auto& file : values.faxFiles)
            text += formatted("Transmit %s to %s started at %s\r\n", file.c_str(), values.phoneNumber.c_str(),
                              now.c_str());
        if (text.ends_with("\r\n"))
            text.resize(text.size() - 2);
        return text;
    }
    case lfaxTransmitOk:
        return formatted("Transmit to %s finished OK at %s (%d)\r\n", printableAscii(values.remoteId).c_str(),
                         now.c_str(), values.hangupCode)
            + transferLine(values);
    case lfaxTransmitFail:
        if (values.faxClass == fcClass2 || values.faxClass == fcClass2_0)
            return formatted("Transmit failed at %s\r\n  (%s) (%d)\r\n", now.c_str(),
                             ErrorText(values.errorCode).c_str(), values.hangupCode);
        return formatted("Transmit failed at %s\r\n  (%s)\r\n", now.c_str(), ErrorText(values.errorCode).c_str())
            + transferLine(values);
    default:
        return {};
    }
}

void FaxLog::AppendEntry(FaxLogCode code)
{
    if (FaxHistoryName.empty() || !fax_)
        return;
    const EngineSnapshot v = fax_->Values();
    FaxLogValues values;
    values.faxFiles = fax_->FaxFileList;
    values.phoneNumber = fax_->PhoneNumber;
    values.remoteId = v.remoteId;
    values.errorCode = v.errorCode;
    values.hangupCode = v.hangupCode;
    values.faxClass = v.faxClass;
    values.coding = v.coding;
    values.errorCorrection = v.errorCorrection;
    values.framesResent = v.framesResent;
    // The success and failure texts end with CR LF of their own, so an
    // empty line follows them.
    appendToFile(FaxHistoryName, utf8ToCp1251(EntryText(code, values, now())) + "\r\n");
}

} // namespace nimbra::fax
