// Printing the report text: one fixed-pitch font for the whole printout, as
// large as lets every line fit the page width (starting at 100 points), lines
// top-down with one pixel between them, and "PAGE n" centred at the bottom of
// every page.
#pragma once

#include <QFont>
#include <QStringList>

#include <stdexcept>

class QPrinter;

namespace nimbra::app {

// A printer that cannot print (none set up, or it refused the job).
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The font size at which every line is no wider than `pageWidth` on the device,
// reducing one point at a time from 100 (never below 1).
int fittingFontSize(const QStringList& lines, QPaintDevice& device, int pageWidth, const QString& family);

// Prints the lines on `printer`; returns the number of pages. Throws PrintError.
int printReport(QPrinter& printer, const QStringList& lines);

// The system's default printer, or PrintError naming the problem.
void useDefaultPrinter(QPrinter& printer);

} // namespace nimbra::app
