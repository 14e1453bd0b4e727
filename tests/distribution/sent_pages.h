// What a distribution's tests compare: the page a subscriber should have
// received (his variant of the prepared page through the converter, decoded
// again) against what the fax-line emulator wrote, row for row.
#pragma once

#include "common/clock.h"
#include "common/day_numbers.h"
#include "faxconv/fax_unpacker.h"
#include "faxconv/nfx_reader.h"
#include "faxpage/page_conversion.h"
#include "faxpage/subscriber_page.h"
#include "peers/received_fax.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <string>

namespace nimbra::distribution::testing {

// The sender's white lines before the page.
inline constexpr int kLeadingBlankLines = 8;

// A page to send, the size of the day's page: white with a frame, bars
// (one in the currency block's rows) and a diagonal, so that a row out of
// place shows.
inline QImage testPage()
{
    QImage page(1600, 1502, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.fillRect(0, 0, 1600, 8, Qt::black);
    p.fillRect(100, 300, 1400, 40, Qt::black);
    p.setPen(QPen(Qt::black, 6));
    p.drawLine(0, 400, 1599, 1400);
    p.fillRect(200, 1200, 600, 30, Qt::black);
    return page;
}

// The fax `variant` of `prepared` should give, by way of the NFX file `nfx`.
inline fax::UnpackedPage expectedFax(const QImage& prepared, const faxpage::SubscriberVariant& variant,
                                     const std::string& phones, const DateTime& today, const std::filesystem::path& nfx)
{
    const QImage page = faxpage::subscriberPage(prepared, variant, phones, dayNumber(today));
    faxpage::convertPageToFile(page, nfx);
    fax::NfxReader reader;
    reader.open(nfx.string());
    return fax::unpackPage(reader, 1);
}

// The rows of `sent` that arrived otherwise on the received page `got`
// (which must hold the leading white lines and as many rows again).
inline int differingRows(const peers::TiffPage& got, const fax::UnpackedPage& sent, int headerRows = 0)
{
    const int top = kLeadingBlankLines + headerRows;
    int differing = 0;
    for (int y = 0; y < sent.rows; ++y)
        differing += !std::equal(got.lines[top + y].begin(), got.lines[top + y].end(), sent.row(y));
    return differing;
}

} // namespace nimbra::distribution::testing
