// A subscriber's own copy of the prepared page, as the distribution sends it:
// with or without the currency block, with a free-until stamp or an empty
// stamp area, with or without the contact phones.
#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace nimbra::faxpage {

// The subscriber's columns that shape his page.
struct SubscriberVariant {
    bool valuta = true;           // Valuta: gets the currency block
    std::optional<int> freeTo;    // FreeTo as a day number (common/day_numbers.h); nothing when empty
    bool hideTel = false;         // HideTel: gets no contact phones
};

// A copy of `prepared` (the page drawFaxPage made): without Valuta its last
// kCurrencyHeight rows are cut off; with FreeTo today or later "Бесплатно до"
// and the date (dd.mm.yyyy) are written at size 30 centred in x 0-320 at cell
// tops 120 and 170, otherwise x 0-320, y 120-240 is made white; then the
// contact line is drawn with `phones`, shown unless HideTel. `today` is a day
// number. Throws std::invalid_argument for a null page.
QImage subscriberPage(const QImage& prepared, const SubscriberVariant& subscriber, const std::string& phones, int today);

} // namespace nimbra::faxpage
