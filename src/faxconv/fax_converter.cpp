/*
 * Turns a picture or a plain text file into an NFX fax file. ConvertBitmap and convertDocument
 * each create a Run, which holds one conversion's writer, line coder, raw line and counters. They
 * call start, then beginPage; for every raw row they call clearRaw, fill the row and call
 * codeRawLine and rowDone. They end each page with endPage and the conversion with finish. The
 * status and yield handlers are called from the Run, and they end the conversion by a thrown
 * FaxError.
 */
#include "fax_converter.h"

#include "mh_encoder.h"
#include "nfx_writer.h"
#include "text_pages.h"
#include "threshold.h"

#include "common/fax_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace nimbra::fax {

namespace {

constexpr std::size_t kRawLineBytes = 4096;

// Puts the input type back when the conversion ends, however it ends.
class InputTypeScope {
public:
    // The destructor restores the saved type, so a throw still leaves InputDocumentType as it was.
    InputTypeScope(InputDocumentType& type, InputDocumentType during) : type_(type), saved_(type) { type_ = during; }
    ~InputTypeScope() { type_ = saved_; }
    InputTypeScope(const InputTypeScope&) = delete;
    InputTypeScope& operator=(const InputTypeScope&) = delete;

private:
    InputDocumentType& type_;
    InputDocumentType saved_;
};

std::string readWholeFile(const std::string& path)
{
    // An empty path fails as file-not-found before any stream is opened.
    if (path.empty())
        throw FaxError(ecFileNotFound);
    std::ifstream in(path, std::ios::binary);
    // When the failed stream left errno at zero, ENOENT is reported instead.
    if (!in)
        throw fileError(errno ? errno : ENOENT);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw fileError(errno ? errno : EIO);
    return text;
}

} // namespace

// The state of one conversion: the output file, the line coder, the raw line
// and the counters reported through the status handler.
class FaxConverter::Run {
public:
    // margin_ and coder_ use lineWidth_, so it must stay declared before them. A left margin wider
    // than the line is capped at the line width, which leaves nothing coded.
    explicit Run(const FaxConverter& c)
        : converter_(c),
          fine_(c.resolution_ == FaxResolution::frHigh),
          lineWidth_(c.width_ == FaxWidth::fwWide ? kWideWidth : kStandardWidth),
          margin_(static_cast<int>(std::min<unsigned>(c.leftMargin_, static_cast<unsigned>(lineWidth_)))),
          coder_(lineWidth_),
          raw_(kRawLineBytes, 0),
          lastYield_(std::chrono::steady_clock::now())
    {
    }

    int lineWidth() const { return lineWidth_; }
    int margin() const { return margin_; }
    bool fine() const { return fine_; }
    std::uint8_t* raw() { return raw_.data(); }
    void clearRaw(std::size_t bytes) { std::memset(raw_.data(), 0, std::min(bytes, raw_.size())); }

    void start(long long bytesToConvert)
    {
        status_.bytesToConvert = bytesToConvert;
        writer_.create(converter_.outputPath());
        // The starting report goes out as a copy, so status_ itself never carries the flag.
        ConvertStatus starting = status_;
        starting.starting = true;
        report(starting);
    }

    void beginPage()
    {
        // Pages count from 1, and the row counter restarts on each page.
        ++status_.pagesConverted;
        status_.linesConverted = 0;
        writer_.beginPage(static_cast<std::uint16_t>(pfLengthWords | (fine_ ? pfFine : 0)
                                                     | (lineWidth_ == kWideWidth ? pfWide : 0)));
        const auto blank = coder_.codeBlankLine();
        // The top margin is written as that many blank coded lines ahead of any content.
        for (unsigned i = 0; i < converter_.topMargin_; ++i)
            writer_.writeLine(blank.data(), blank.size());
    }

    void codeRawLine(bool doubleWidth)
    {
        const auto line = coder_.codeLine(raw_.data(), margin_, doubleWidth);
        writer_.writeLine(line.data(), line.size());
    }

    // Counts one row read and reports it.
    void rowDone(long long bytes)
    {
        ++status_.linesConverted;
        status_.bytesConverted += bytes;
        report(status_);
    }

    void endPage()
    {
        writer_.endPage();
        if (converter_.options_ & coYield)
            yieldNow();
    }

    void finish()
    {
        ConvertStatus ending = status_;
        ending.ending = true;
        // The ending report comes before the writer closes; an abort here still throws, and the
        // unclosed writer removes the partial file.
        report(ending);
        writer_.close(converter_.stationId_);
    }

    // Lets pending events run when the yield interval has passed.
    void maybeYield()
    {
        if (!converter_.onYield_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastYield_ >= converter_.yieldInterval_)
            yieldNow();
    }

private:
    void report(const ConvertStatus& status)
    {
        if (!converter_.onStatus_)
            return;
        bool abort = false;
        converter_.onStatus_(status, abort);
        // An abort is thrown, so it leaves the row loop of either conversion at once.
        if (abort)
            throw FaxError(ecUserAbortConversion);
    }

    void yieldNow()
    {
        if (!converter_.onYield_)
            return;
        if (!converter_.onYield_())
            throw FaxError(ecGotQuitMessage);
        lastYield_ = std::chrono::steady_clock::now();
    }

    const FaxConverter& converter_;
    const bool fine_;
    const int lineWidth_;
    const int margin_;
    MhLineCoder coder_;
    NfxWriter writer_;          // removes the partial file unless closed
    std::vector<std::uint8_t> raw_;
    ConvertStatus status_;
    std::chrono::steady_clock::time_point lastYield_;
};

void FaxConverter::setDocumentFile(const std::string& path)
{
    documentFile_ = path;
    // "doc.txt" and "doc" both give "doc.NFX".
    outFileName_ = std::filesystem::path(path).replace_extension(".NFX").string();
}

std::string FaxConverter::outputPath() const
{
    std::filesystem::path path(outFileName_);
    // An empty name stays empty; "out" becomes "out.NFX", while "out.fax" is kept.
    if (!outFileName_.empty() && !path.has_extension())
        path += ".NFX";
    return path.string();
}

void FaxConverter::ConvertBitmap(const RasterView* picture)
{
    InputTypeScope inputType(inputType_, InputDocumentType::idBitmap);
    if (!picture || !picture->supported())
        throw FaxError(ecBadArgument);
    const RasterView& image = *picture;

    Run run(*this);
    const int w = run.lineWidth();
    const int m = run.margin();
    const int bw = image.width;
    // Double width needs room for two line pixels per picture pixel within both margins. With w =
    // 1728 and m = 50, pictures up to 814 pixels wide qualify.
    const bool doubleWidth = (options_ & coDoubleWidth) && !run.fine() && w - 2 * m >= 2 * bw;
    const bool halfHeight = (options_ & coHalfHeight) && !run.fine() && !doubleWidth;
    int centre = 0;   // whole bytes of white in front of the picture
    if (options_ & coCenterImage)
        centre = std::max(0, doubleWidth ? (w - 2 * (bw + m)) / 32 : (w - bw - m) / 16);
    const bool colour = image.bitsPerPixel != 1;
    const bool yieldPerRow = colour || (options_ & coYieldOften);

    // Only the pixels that reach the coded part of the line are read: raw
    // pixels from W - M on (half that with double width) are never coded.
    const int codedPixels = doubleWidth ? (w - 2 * m) / 2 : w - m;
    // The centre bytes are taken off so that thresholdRow writes no further than the coded part.
    // Coded 1678 with centre 54 leaves 1678 - 432 = 1246 pixels, then capped at bw.
    const int pixels = std::clamp(codedPixels - 8 * centre, 0, bw);
    const std::size_t clearBytes = static_cast<std::size_t>(w / 8);

    run.start(static_cast<long long>(image.bytesPerRow()) * image.height);
    run.beginPage();
    for (int y = 0; y < image.height; ++y) {
        const int lineNumber = y + 1;
        // With half height only rows 1, 3, 5… are coded, yet every row counts toward the status.
        if (!halfHeight || lineNumber % 2 == 1) {
            run.clearRaw(clearBytes);
            thresholdRow(image, y, pixels, run.raw() + centre);
            run.codeRawLine(doubleWidth);
        }
        run.rowDone(static_cast<long long>(image.bytesPerRow()));
        if (yieldPerRow)
            run.maybeYield();
    }
    run.endPage();
    run.finish();
}

void FaxConverter::convertDocument()
{
    if (inputType_ != InputDocumentType::idText)
        throw FaxError(ecBadArgument);
    const std::string text = readWholeFile(documentFile_);

    Run run(*this);
    const int glyphWidth = FaxFont::glyphWidth(fontType_);
    TextLayout layout;
    layout.charsPerLine = charsPerLine(run.lineWidth(), run.margin(), glyphWidth);
    // Both values are capped, at 2^20 and 255, before they become int.
    layout.linesPerPage = static_cast<int>(std::min<unsigned>(linesPerPage_, 1u << 20));
    layout.tabStop = static_cast<int>(std::min<unsigned>(tabStop_, 255));
    const auto pages = layoutTextPages(text, layout);

    long long total = 0;
    for (const auto& page : pages)
        for (const auto& line : page)
            total += static_cast<long long>(line.size()) + 1;
    const FaxFont& font = FaxFont::builtIn();
    const int textWidth = run.lineWidth() - run.margin();
    const std::size_t clearBytes = static_cast<std::size_t>(run.lineWidth() / 8);

    run.start(total);
    for (const auto& page : pages) {
        run.beginPage();
        for (const auto& line : page) {
            // Each text line becomes glyphHeight raw rows, and each is coded twice at fine
            // resolution.
            for (int r = 0; r < FaxFont::glyphHeight(fontType_); ++r) {
                run.clearRaw(clearBytes);
                font.drawRow(line, fontType_, r, run.raw(), textWidth);
                run.codeRawLine(false);
                if (run.fine())
                    run.codeRawLine(false);
            }
            run.rowDone(static_cast<long long>(line.size()) + 1);
            if (options_ & coYieldOften)
                run.maybeYield();
        }
        run.endPage();
    }
    run.finish();
}

} // namespace nimbra::fax
