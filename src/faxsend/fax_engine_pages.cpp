// The fax engine's pages: opening the files, the start of a page (blank
// lines and header line), page data with DLE doubling, the next page, the
// text cover and the header macros.
#include "fax_engine.h"

#include "engine_timing.h"
#include "case_insensitive_path.h"
#include "serial_dispatcher.h"

#include "faxconv/mh_encoder.h"

#include "common/clock.h"
#include "common/cp1251.h"
#include "common/fax_codes.h"
#include "common/fax_error.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace nimbra::fax {

using namespace engine;

namespace {


// Runs `step`, turning the reader's exception into the fax's error code. Once
// a file has opened, a page or record it cannot deliver lies beyond its end.
template <typename Step>
int readerCode(Step step, bool opened)
{
    try {
        step();
        return ecOK;
    } catch (const FaxError& e) {
        return opened && e.code() == ecFaxBadFormat ? ecReadBeyondEOF : e.code();
    }
}

// A name without an extension in its last component gets the default one.
std::string withDefaultExtension(const std::string& name, const std::string& extension)
{
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
    if (dot != std::string::npos || extension.empty())
        return name;
    return name + "." + extension;
}

std::string twoDigits(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

} // namespace

// ------------------------------------------------------------------- files

int FaxEngine::openFaxFile()
{
    const std::string path = findIgnoringCase(withDefaultExtension(faxFile_, settings_.defaultExtension));
    if (const int result = readerCode([&] { fax_.open(path); }, false); result != ecOK)
        return result;
    std::lock_guard guard(valuesLock_);
    totalPages_ = fax_.pageCount();
    return ecOK;
}

int FaxEngine::loadPage(int number)
{
    if (const int result = readerCode([&] { pageHeader_ = fax_.locatePage(number); }, true); result != ecOK)
        return result;
    pageFile_ = &fax_;
    {
        std::lock_guard guard(valuesLock_);
        fine_ = pageHeader_.fine();
        wide_ = pageHeader_.wide();
    }
    lineLengthFormat_ = pageHeader_.hasLengthWords();
    updateMinimumLineLength();
    return ecOK;
}

// The cover alone decides the page parameters only when there is no fax file.
int FaxEngine::openNfxCover()
{
    const std::string path = findIgnoringCase(coverFile_);
    if (const int result = readerCode([&] { nfxCover_.open(path); }, false); result != ecOK)
        return result;
    if (const int result = readerCode([&] { pageHeader_ = nfxCover_.locatePage(1); }, true); result != ecOK)
        return result;
    if (faxFile_.empty()) {
        std::lock_guard guard(valuesLock_);
        fine_ = pageHeader_.fine();
        wide_ = pageHeader_.wide();
    }
    lineLengthFormat_ = pageHeader_.hasLengthWords();
    pageFile_ = &nfxCover_;
    return ecOK;
}

int FaxEngine::openTextCover()
{
    std::ifstream file(findIgnoringCase(coverFile_), std::ios::binary);
    if (!file)
        return ecFileNotFound;
    coverTextLines_.clear();
    coverTextNext_ = 0;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        coverTextLines_.push_back(line);
    }
    if (!settings_.textRenderer)
        return ecFontFileNotFound;
    sendBuffer_.clear();
    sendOffset_ = 0;
    pageEndQueued_ = false;
    return settings_.textRenderer->prepare(PageTextRenderer::kLargeFont, fine_, wide_);
}

void FaxEngine::closeFiles()
{
    fax_.close();
    nfxCover_.close();
    coverTextLines_.clear();
    pageFile_ = nullptr;
    sendingCover_ = false;
}

// ---------------------------------------------------------- page start (7)

int FaxEngine::writePageStart()
{
    sendBuffer_.clear();
    sendOffset_ = 0;
    startPageLines([this](std::span<const std::uint8_t> line) { queueLine(line); });
    const bool header = !settings_.headerLine.empty();
    writeBlankLines();
    if (header) {
        topUpZeros();
        if (const int result = writeHeaderLine(); result != ecOK)
            return result;
    }
    topUpZeros();
    flushSendBuffer();
    return ecOK;
}

// Eight white lines, each stretched to the minimum line length (in MH as
// the blank record and M - 5 zeros).
void FaxEngine::writeBlankLines()
{
    if (transcoder_) {
        for (int i = 0; i < kLeadingBlankLines; ++i)
            emitBlankLine();
        return;
    }
    MhLineCoder coder(wide_ ? kWideWidth : kStandardWidth);
    const auto blank = coder.codeBlankLine();
    const std::vector<std::uint8_t> fill(minimumLineLength_ >= 7 ? minimumLineLength_ - 5 : 0, 0);
    for (int i = 0; i < kLeadingBlankLines; ++i) {
        queueEscaped(blank);
        queueEscaped(fill);
    }
}

// The header line's rows in the fax font, its macros expanded: the standard
// font, 16 rows at standard resolution and 32 at fine, so that it reads as
// well as the page below it.
int FaxEngine::writeHeaderLine()
{
    if (!settings_.textRenderer)
        return ecFontFileNotFound;
    if (const int result = settings_.textRenderer->prepare(PageTextRenderer::kLargeFont, fine_, wide_); result != ecOK)
        return result;
    std::vector<std::vector<std::uint8_t>> rows;
    const std::string text = utf8ToCp1251(expandHeaderMacros(settings_.headerLine));
    if (const int result = settings_.textRenderer->render(text, rows); result != ecOK)
        return result;
    for (const auto& row : rows)
        emitMhLine(row);
    return ecOK;
}

// The page's lines go to `out`; in MR or MMR through a coder that makes them
// from the MH lines of the file, the font and the blank lines.
void FaxEngine::startPageLines(std::function<void(std::span<const std::uint8_t>)> out)
{
    lineOut_ = std::move(out);
    transcoder_.reset();
    if (mode_.coding != FaxCoding::MH)
        transcoder_.emplace(mode_.coding, wide_ ? kWideWidth : kStandardWidth, fine_, lineOut_);
}

void FaxEngine::emitBlankLine()
{
    if (transcoder_) {
        transcoder_->blankLine();
        return;
    }
    MhLineCoder coder(wide_ ? kWideWidth : kStandardWidth);
    lineOut_(coder.codeBlankLine());
}

void FaxEngine::emitMhLine(std::span<const std::uint8_t> line)
{
    if (transcoder_)
        transcoder_->mhLine(line);
    else
        lineOut_(line);
}

// RTC: the NFX end-of-page record in MH, the coder's own end otherwise.
void FaxEngine::emitEndOfPage()
{
    if (transcoder_)
        transcoder_->endPage();
    else
        lineOut_(kEndOfPageRecord);
}

// Zeros up to BufferMinimum bytes waiting, so the modem stays fed while the
// next part is prepared.
void FaxEngine::topUpZeros()
{
    const std::size_t waiting = dispatcher_->OutputPending() + (sendBuffer_.size() - sendOffset_);
    const std::size_t wanted = static_cast<std::size_t>(std::max(settings_.bufferMinimum, 0));
    if (waiting >= wanted)
        return;
    const std::vector<std::uint8_t> zeros(std::min<std::size_t>(wanted - waiting, 8192), 0);
    queueEscaped(zeros);
}

// One coded line, escaped and padded to the minimum line length.
void FaxEngine::queueLine(std::span<const std::uint8_t> line)
{
    queueEscaped(line);
    if (static_cast<int>(line.size()) < minimumLineLength_) {
        const std::vector<std::uint8_t> fill(minimumLineLength_ - line.size(), 0);
        queueEscaped(fill);
    }
}

// --------------------------------------------------------- page data (8)

// Appends bytes to the send buffer with every DLE doubled.
void FaxEngine::queueEscaped(std::span<const std::uint8_t> bytes)
{
    if (sendOffset_ > 0 && sendOffset_ == sendBuffer_.size()) {
        sendBuffer_.clear();
        sendOffset_ = 0;
    }
    for (const std::uint8_t b : bytes) {
        sendBuffer_.push_back(b);
        if (b == DLE)
            sendBuffer_.push_back(DLE);
    }
}

// Hands the send buffer to the output as far as there is room. What does not
// fit stays for the next room event: nothing refused is lost. True when all
// went out.
bool FaxEngine::flushSendBuffer()
{
    while (sendOffset_ < sendBuffer_.size()) {
        const std::size_t piece = std::min(dispatcher_->OutputRoom(), sendBuffer_.size() - sendOffset_);
        if (piece == 0 || write({sendBuffer_.data() + sendOffset_, piece}) != ecOK)
            return false;
        sendOffset_ += piece;
    }
    sendBuffer_.clear();
    sendOffset_ = 0;
    return true;
}

// Reads the next record of the page (a line, or up to 4096 bytes of a page
// without line lengths) into the send buffer; with error correction the next
// 4096 bytes of the page's frames.
int FaxEngine::readBlock()
{
    if (mode_.errorCorrection) {
        // The page is coded already: the next piece of its frames.
        const std::size_t piece = std::min<std::size_t>(kNfxMaxRecord, ecmStream_.size() - ecmStreamQueued_);
        queueEscaped({ecmStream_.data() + ecmStreamQueued_, piece});
        ecmStreamQueued_ += piece;
        std::lock_guard guard(valuesLock_);
        bytesSent_ = static_cast<std::uint32_t>(ecmStreamQueued_);
        return ecOK;
    }
    bool more = false;
    if (const int result = readRecord(more); result != ecOK)
        return result;
    std::lock_guard guard(valuesLock_);
    if (!more) {
        bytesSent_ = pageLength_;
        return ecOK;
    }
    if (transcoder_)
        transcoder_->pageData(readBuffer_);
    else if (lineLengthFormat_)
        queueLine(readBuffer_);
    else
        queueEscaped(readBuffer_);
    // The length word counts towards the page length.
    const std::size_t consumed = readBuffer_.size() + (lineLengthFormat_ ? 2 : 0);
    bytesSent_ = static_cast<std::uint32_t>(std::min<std::size_t>(bytesSent_ + consumed, pageLength_));
    return ecOK;
}

// The page's next record into the read buffer; `more` false after the last.
int FaxEngine::readRecord(bool& more)
{
    return readerCode([&] { more = pageFile_->readRecord(readBuffer_); }, true);
}

// Class 1 ends the page data with DLE ETX right behind it; Class 2 and 2.0
// write their page-end code once the output has drained.
void FaxEngine::queuePageEnd()
{
    if (class2())
        return;
    const std::array<std::uint8_t, 2> end{DLE, ETX};
    sendBuffer_.insert(sendBuffer_.end(), end.begin(), end.end());
}

// One output-room event's share of the page: at most MaxSendCount blocks,
// each only while no more than BufferMinimum bytes wait and 4096 bytes of
// room are free. 1 when the page (and its DLE ETX) is queued, 0 to go on at
// the next event, or a file error.
int FaxEngine::sendPageData()
{
    if (!flushSendBuffer())
        return 0;
    if (pageEndQueued_)
        return 1;
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::seconds(std::max<std::uint32_t>(settings_.statusIntervalSeconds, 1));
    auto nextStatus = Clock::now() + 3 * interval;
    for (int blocks = 0; blocks < settings_.maxSendCount; ++blocks) {
        if (bytesSent_ >= pageLength_) {
            if (transcoder_ && !mode_.errorCorrection)
                transcoder_->endPage(); // RTC of the new coding, not the file's
            queuePageEnd();
            pageEndQueued_ = true;
            return flushSendBuffer() ? 1 : 0;
        }
        if (dispatcher_->OutputPending() > static_cast<std::size_t>(settings_.bufferMinimum)
            || dispatcher_->OutputRoom() < kRoomForData)
            return 0;
        if (const int result = readBlock(); result != ecOK)
            return result;
        if (!flushSendBuffer())
            return 0;
        if (Clock::now() >= nextStatus) {
            notifyStatus();
            nextStatus += 2 * interval;
        }
        skipInput(); // what the modem says meanwhile does not matter
    }
    return 0;
}

// -------------------------------------------------------- next page (9)

// Whether another page follows the one being sent.
bool FaxEngine::morePagesFollow() const
{
    return !faxFile_.empty() && (sendingCover_ || currentPage_ < totalPages_);
}

// After a page has drained: is there another one, and which.
int FaxEngine::advancePage()
{
    const bool afterCover = sendingCover_;
    morePages_ = morePagesFollow();
    if (afterCover) {
        nfxCover_.close();
        coverTextLines_.clear();
        sendingCover_ = false;
    }
    if (!morePages_)
        return ecOK;
    if (!afterCover) {
        std::lock_guard guard(valuesLock_);
        ++currentPage_;
    }
    return loadPage(currentPage_);
}

// ----------------------------------------------------- text cover (10)

// Renders cover lines while the output has more than 4096 bytes of room, then
// the end of the page. 1 when the page end is queued, 0 to go on, or an error.
int FaxEngine::sendTextCoverLines()
{
    if (!flushSendBuffer())
        return 0;
    if (pageEndQueued_)
        return 1;
    while (dispatcher_->OutputRoom() > kRoomForData) {
        if (coverTextNext_ >= coverTextLines_.size()) {
            emitEndOfPage();
            queuePageEnd();
            pageEndQueued_ = true;
            return flushSendBuffer() ? 1 : 0;
        }
        std::vector<std::vector<std::uint8_t>> rows;
        // The cover file is Windows-1251; the macros' values are not.
        const std::string line =
            utf8ToCp1251(expandHeaderMacros(cp1251ToUtf8(coverTextLines_[coverTextNext_++])));
        if (const int result = settings_.textRenderer->render(line, rows); result != ecOK)
            return result;
        for (const auto& row : rows)
            emitMhLine(row);
        if (!flushSendBuffer())
            return 0;
    }
    return 0;
}

// ------------------------------------------------------- header macros

// Each "$" starts a token that runs to the next blank and is replaced whole.
std::string FaxEngine::expandHeaderMacros(std::string_view text) const
{
    const DateTime at = now();
    const bool withCover = !coverFile_.empty();
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '$') {
            out += text[i++];
            continue;
        }
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (token == "$$" || token.size() < 2) {
            out += token == "$$" ? "$" : "";
            continue;
        }
        switch (std::toupper(static_cast<unsigned char>(token[1]))) {
        case 'D':
            out += twoDigits(at.day) + "." + twoDigits(at.month) + "." + std::to_string(at.year);
            break;
        case 'T':
            out += std::to_string(at.hour) + ":" + twoDigits(at.minute) + ":" + twoDigits(at.second);
            break;
        case 'I': out += settings_.stationId; break;
        case 'F': out += settings_.headerSender; break;
        case 'R': out += settings_.headerRecipient; break;
        case 'S': out += settings_.headerTitle; break;
        case 'N': out += std::to_string(totalPages_ + (withCover ? 1 : 0)); break;
        case 'P':
            out += std::to_string(sendingCover_ || (coverPending_ && withCover) ? 1
                                  : currentPage_ + (withCover ? 1 : 0));
            break;
        default: break;
        }
    }
    return out;
}

} // namespace nimbra::fax
