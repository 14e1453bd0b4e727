// FaxConverter: turns a picture (or a plain text file in the built-in fax font)
// into an NFX fax file. Failures throw FaxError; the partial output file is then
// removed and InputDocumentType is what it was before the call.
#pragma once

#include "fax_font.h"
#include "raster.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace nimbra::fax {

enum class InputDocumentType { idNone, idText, idTextEx, idTiff, idPcx, idDcx, idBmp, idBitmap, idUser, idShell };

enum ConvertOption : unsigned {
    coDoubleWidth = 1,   // a narrow picture is drawn with every pixel twice as wide
    coHalfHeight = 2,    // standard resolution codes every other row
    coCenterImage = 4,   // centre the picture on the line
    coYield = 8,         // let pending events run while converting
    coYieldOften = 16,   // ... more often (implies coYield)
};

enum class FaxResolution { frNormal, frHigh };
enum class FaxWidth { fwNormal, fwWide };

struct ConvertStatus {
    bool starting = false;
    bool ending = false;
    int pagesConverted = 0;
    int linesConverted = 0;          // rows read on the current page
    long long bytesConverted = 0;
    long long bytesToConvert = 0;
};

class FaxConverter {
public:
    // Called at the start, after every row and at the end; setting `abort`
    // ends the conversion with -8003 "User aborted fax conversion".
    using StatusHandler = std::function<void(const ConvertStatus& status, bool& abort)>;
    // Lets the application's pending events run; returns false when the
    // application is quitting, which ends the conversion with -1003 "Got quit message".
    using YieldHandler = std::function<bool()>;

    InputDocumentType inputDocumentType() const { return inputType_; }
    void setInputDocumentType(InputDocumentType t) { inputType_ = t; }
    unsigned options() const { return options_; }
    // coYieldOften brings coYield with it.
    void setOptions(unsigned options) { options_ = options & coYieldOften ? options | coYield : options; }
    FaxResolution resolution() const { return resolution_; }
    void setResolution(FaxResolution r) { resolution_ = r; }
    FaxWidth width() const { return width_; }
    void setWidth(FaxWidth w) { width_ = w; }
    unsigned topMargin() const { return topMargin_; }
    void setTopMargin(unsigned lines) { topMargin_ = lines; }
    unsigned leftMargin() const { return leftMargin_; }
    void setLeftMargin(unsigned pixels) { leftMargin_ = pixels; }
    unsigned linesPerPage() const { return linesPerPage_; }
    void setLinesPerPage(unsigned lines) { linesPerPage_ = lines; }
    unsigned tabStop() const { return tabStop_; }
    void setTabStop(unsigned stop) { tabStop_ = stop; }
    FontType fontType() const { return fontType_; }
    void setFontType(FontType t) { fontType_ = t; }
    const std::string& documentFile() const { return documentFile_; }
    // Also sets OutFileName: the same name with the extension ".NFX".
    void setDocumentFile(const std::string& path);
    const std::string& outFileName() const { return outFileName_; }
    void setOutFileName(const std::string& path) { outFileName_ = path; }
    // Station identifier for the file header (UTF-8, up to 20 characters).
    const std::string& stationId() const { return stationId_; }
    void setStationId(const std::string& id) { stationId_ = id; }

    void setStatusHandler(StatusHandler handler) { onStatus_ = std::move(handler); }
    // The yield handler is called at most once per `interval` while rows are
    // converted, and once after each page with coYield.
    void setYieldHandler(YieldHandler handler, std::chrono::milliseconds interval = std::chrono::milliseconds(10))
    {
        onYield_ = std::move(handler);
        yieldInterval_ = interval;
    }

    // The file written: OutFileName, with ".NFX" added when it has no extension.
    std::string outputPath() const;

    // Converts a picture into a one-page fax file. No picture (null, empty or
    // of an unsupported depth) gives -1002 "Bad argument passed to function".
    void ConvertBitmap(const RasterView* picture);
    // Converts DocumentFile as a plain Windows-1251 text file with the built-in
    // font (InputDocumentType idText; other types give -1002).
    void convertDocument();

private:
    class Run;

    InputDocumentType inputType_ = InputDocumentType::idNone;
    unsigned options_ = coDoubleWidth | coCenterImage | coYield;
    FaxResolution resolution_ = FaxResolution::frNormal;
    FaxWidth width_ = FaxWidth::fwNormal;
    unsigned topMargin_ = 0;
    unsigned leftMargin_ = 50;
    unsigned linesPerPage_ = 60;
    unsigned tabStop_ = 4;
    FontType fontType_ = FontType::ffStandard;
    std::string documentFile_;
    std::string outFileName_;
    std::string stationId_;
    StatusHandler onStatus_;
    YieldHandler onYield_;
    std::chrono::milliseconds yieldInterval_{10};
};

} // namespace nimbra::fax
