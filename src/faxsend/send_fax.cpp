#include "send_fax.h"

#include "com_port.h"
#include "fax_log.h"
#include "fax_status.h"

#include "common/fax_codes.h"
#include "common/fax_error.h"
#include "common/ascii_case.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <utility>

namespace nimbra::fax {

namespace {

using namespace std::chrono_literals;

constexpr auto kNextFaxLimit = 2000ms;
constexpr auto kEventLimit = 1000ms;
constexpr unsigned kRequiredOutSize = 8192;

constexpr std::size_t kNfxHeader = 64;
constexpr std::size_t kPageCountOffset = 32;

bool hasNfxSignature(const std::vector<char>& header)
{
    static constexpr char signature[6] = {'N', 'F', 'X', '1', '0', 0x1A};
    return header.size() >= sizeof signature && std::equal(signature, signature + 6, header.begin());
}

// A new file in the temporary folder named "~NF" and upper-case hex digits,
// so that the engine's upper-cased name still finds only this one.
std::string newTemporaryName()
{
    namespace fs = std::filesystem;
    static std::atomic<unsigned> counter{0};
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "~NF%X%X.TMP", static_cast<unsigned>(::getpid()), counter++);
        const std::string path = (folder / name).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    throw FaxError(ecAccessDenied, "cannot create a temporary file in " + folder.string());
}

} // namespace

SendFax::SendFax(Executor& owner)
    : owner_(owner), ownerThread_(std::this_thread::get_id()), engine_(*this), alive_(std::make_shared<SendFax*>(this))
{
}

SendFax::~SendFax()
{
    // The engine must not reach this object once its members start to go.
    engine_.Detach();
    alive_.reset();
    SetFaxLog(nullptr);
    SetStatusDisplay(nullptr);
    if (!mergedFile_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(mergedFile_, ignored);
    }
}

void SendFax::SetModemInit(const std::string& init)
{
    std::string text = asciiUpper(init);
    if (!text.empty() && !text.starts_with("AT"))
        text = "AT" + text;
    modemInit_ = text.substr(0, 40);
}

void SendFax::SetStationID(const std::string& id)
{
    stationId_ = id.substr(0, 20);
}

void SendFax::SetComPort(ComPort* port)
{
    port_ = port;
    if (!port)
        return;
    port->SetDataBits(8);
    port->SetStopBits(1);
    port->SetParity(pNone);
    port->SetBaud(19200);
    port->SetInSize(8192);
    port->SetOutSize(8192);
    port->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
}

void SendFax::SetFaxLog(fax::FaxLog* log)
{
    if (faxLog_ == log)
        return;
    fax::FaxLog* previous = std::exchange(faxLog_, log);
    if (previous && previous->Fax() == this)
        previous->SetFax(nullptr);
    if (log)
        log->SetFax(this);
}

void SendFax::SetStatusDisplay(AbstractFaxStatus* display)
{
    if (statusDisplay_ == display)
        return;
    AbstractFaxStatus* previous = std::exchange(statusDisplay_, display);
    if (previous && previous->Fax() == this)
        previous->SetFax(nullptr);
    if (display)
        display->SetFax(this);
}

std::optional<DateTime> SendFax::ConnectTime() const
{
    return connectTime_;
}

void SendFax::SetPageHeader(const std::string& text)
{
    // The text goes in as the title: a "$" in it is the text's own.
    HeaderTitle = text;
    HeaderLine = text.empty() ? std::string() : std::string("$D $T  $I  $S  стр. $P");
}

EngineSettings SendFax::engineSettings()
{
    EngineSettings s;
    s.faxClass = FaxClass;
    s.options = (AbortNoConnect ? eoAbortNoConnect : 0u) | (ExitOnError ? eoExitOnError : 0u)
        | (SoftwareFlow ? eoSoftwareFlow : 0u);
    s.stationId = stationId_;
    s.modemInit = modemInit_;
    s.defaultExtension = FaxFileExt;
    s.headerLine = HeaderLine;
    s.headerSender = HeaderSender;
    s.headerRecipient = HeaderRecipient;
    s.headerTitle = HeaderTitle;
    s.textRenderer = EnhTextEnabled && EnhancedRenderer ? EnhancedRenderer : &fontRenderer_;
    s.dialAttempts = static_cast<int>(DialAttempts);
    s.dialWait = secondsToTicks(DialWait);
    s.redialWait = secondsToTicks(DialRetryWait);
    s.toneDial = ToneDial;
    s.blindDial = BlindDial;
    s.detectBusy = DetectBusy;
    s.dialPrefix = DialPrefix.substr(0, 40);
    s.desiredBps = DesiredBPS;
    s.desiredEcm = DesiredECM;
    s.coding = Coding;
    s.maxSendCount = static_cast<int>(MaxSendCount);
    s.bufferMinimum = static_cast<int>(BufferMinimum);
    s.statusIntervalSeconds = StatusInterval;
    s.initBaud = InitBaud;
    s.normalBaud = NormalBaud;
    if (port_)
        s.processMessages = port_->ProcessMessages;
    return s;
}

// ---------------------------------------------------------------- transmit

void SendFax::BeginTransmit()
{
    if (!port_)
        throw FaxError(ecPortNotAssigned);
    if (!port_->Open() && !port_->AutoOpen())
        throw FaxError(ecNotOpen);
    if (port_->OutSize() < kRequiredOutSize)
        throw FaxError(ecOutputBufferTooSmall);
    SerialDispatcher* dispatcher = port_->Dispatcher();
    if (!dispatcher)
        throw FaxError(ecNotOpen);

    ownerThread_ = std::this_thread::get_id();
    if (!mergedFile_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(mergedFile_, ignored);
        mergedFile_.clear();
    }
    listAnswer_.clear();
    if (FaxFileList.size() >= 2 && !OnFaxNext)
        mergeFileList();
    alreadyGiven_ = false;
    engine_.StartSending(*dispatcher, engineSettings());
}

void SendFax::AbortTransmit()
{
    engine_.CancelSending();
}

// Several files without OnFaxNext go out as one fax: the first file whole,
// then the pages of every further one, the page counts summed. A missing file
// is handed on by name so that the run fails with its file error.
void SendFax::mergeFileList()
{
    namespace fs = std::filesystem;
    for (const auto& file : FaxFileList)
        if (!fs::exists(file)) {
            listAnswer_ = file;
            return;
        }
    const std::string merged = newTemporaryName();
    try {
        std::ofstream out(merged, std::ios::binary | std::ios::trunc);
        unsigned pageCount = 0;
        for (std::size_t i = 0; i < FaxFileList.size(); ++i) {
            std::ifstream in(FaxFileList[i], std::ios::binary);
            std::vector<char> header(kNfxHeader);
            in.read(header.data(), static_cast<std::streamsize>(header.size()));
            if (in.gcount() != static_cast<std::streamsize>(kNfxHeader) || !hasNfxSignature(header))
                throw FaxError(ecFaxBadFormat, ErrorText(ecFaxBadFormat) + ": " + FaxFileList[i]);
            pageCount += static_cast<unsigned char>(header[kPageCountOffset])
                | static_cast<unsigned char>(header[kPageCountOffset + 1]) << 8;
            if (i == 0)
                out.write(header.data(), static_cast<std::streamsize>(header.size()));
            out << in.rdbuf();
        }
        out.seekp(static_cast<std::streamoff>(kPageCountOffset));
        const char count[2] = {static_cast<char>(pageCount & 0xFF), static_cast<char>((pageCount >> 8) & 0xFF)};
        out.write(count, 2);
        out.close();
        if (!out)
            throw FaxError(ecDiskFull, ErrorText(ecDiskFull) + ": " + merged);
    } catch (...) {
        fs::remove(merged);
        throw;
    }
    mergedFile_ = listAnswer_ = merged;
}

// ---------------------------------------------------------- notifications

bool SendFax::onOwner(std::function<void()> task, std::chrono::milliseconds limit)
{
    if (std::this_thread::get_id() == ownerThread_) {
        task();
        return true;
    }
    std::weak_ptr<SendFax*> alive = alive_;
    return owner_.postAndWait(
        [alive, task = std::move(task)] {
            if (!alive.expired())
                task();
        },
        limit);
}

NextFaxAnswer SendFax::answerNextFax()
{
    NextFaxAnswer answer;
    if (OnFaxNext) {
        OnFaxNext(*this, answer.phoneNumber, answer.faxFile, answer.coverFile);
        PhoneNumber = answer.phoneNumber;
        SetFaxFile(answer.faxFile);
        CoverFile = answer.coverFile;
    } else if (!alreadyGiven_) {
        answer.phoneNumber = PhoneNumber;
        answer.faxFile = listAnswer_.empty() ? FaxFile() : listAnswer_;
        answer.coverFile = CoverFile;
        alreadyGiven_ = true;
    }
    return answer;
}

std::optional<NextFaxAnswer> SendFax::engineNextFax()
{
    // Filled on the owner's thread; a late answer lands in a copy nobody reads.
    auto answer = std::make_shared<std::optional<NextFaxAnswer>>();
    if (!onOwner([this, answer] { *answer = answerNextFax(); }, kNextFaxLimit))
        return std::nullopt;
    return *answer;
}

void SendFax::engineStatus(bool first, bool last)
{
    onOwner(
        [this, first, last] {
            const EngineSnapshot values = engine_.Snapshot();
            if (first)
                connectTime_.reset();
            if (values.statusCode == fpGotRemoteID && !connectTime_)
                connectTime_ = now();
            if (statusDisplay_)
                statusDisplay_->UpdateDisplay(first, last);
            if (OnFaxStatus)
                OnFaxStatus(*this, first, last);
        },
        kEventLimit);
}

void SendFax::engineLog(int logCode)
{
    onOwner(
        [this, logCode] {
            // A history that cannot be written raises; the entry's event is
            // then not delivered either.
            if (faxLog_)
                faxLog_->AppendEntry(static_cast<FaxLogCode>(logCode));
            if (OnFaxLog)
                OnFaxLog(*this, static_cast<FaxLogCode>(logCode));
        },
        kEventLimit);
}

void SendFax::engineError(int errorCode)
{
    onOwner(
        [this, errorCode] {
            if (OnFaxError)
                OnFaxError(*this, errorCode);
        },
        kEventLimit);
}

void SendFax::engineFinish(int errorCode)
{
    std::weak_ptr<SendFax*> alive = alive_;
    owner_.post([this, alive, errorCode] {
        if (alive.expired())
            return;
        if (!mergedFile_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(mergedFile_, ignored);
            mergedFile_.clear();
        }
        if (OnFaxFinish)
            OnFaxFinish(*this, errorCode);
    });
}

} // namespace nimbra::fax
