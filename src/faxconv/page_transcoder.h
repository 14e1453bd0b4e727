// Codes the MH lines of a fax file's page again in the coding of the call, as
// they stream past: the sender keeps its fax files in MH and sends MR or MMR
// when the far end takes it.
//
//   PageTranscoder t(FaxCoding::MR, 1728, false, [&](auto line) { send(line); });
//   t.blankLine();                      // lines made by the sender itself
//   t.pageData(record);                 // the page's MH data, in any pieces
//   t.endPage();                        // its last line and RTC
#pragma once

#include "mh_decoder.h"
#include "page_coder.h"

#include <functional>
#include <span>

namespace nimbra::fax {

class PageTranscoder {
public:
    // Receives every coded line (MMR: every piece of the stream), in order.
    using LineSink = std::function<void(std::span<const std::uint8_t>)>;

    PageTranscoder(FaxCoding coding, int width, bool fine, LineSink sink);

    FaxCoding coding() const { return coder_.coding(); }

    // A white line.
    void blankLine();
    // One MH-coded line on its own (EOL first, as a line record holds it),
    // coded again; nothing when it holds no whole line of the page's width.
    void mhLine(std::span<const std::uint8_t> line);
    // The page's MH data (line records or one stream, the end-of-page code
    // included), coded again line by line as its lines complete.
    void pageData(std::span<const std::uint8_t> bytes);
    // The page's last line, should it still wait for an EOL, then RTC or
    // EOFB. The transcoder then takes a new page.
    void endPage();

private:
    void coded(const std::uint8_t* raw, int width);

    PageCoder coder_;
    LineSink sink_;
    MhDecoder page_;   // the page's data
    MhDecoder single_; // lines on their own
};

} // namespace nimbra::fax
