// Printing the report text: one fixed-pitch font for the whole printout, as
// large as lets every line fit the page width (starting at 100 points), lines
// top-down with one pixel between them, and "PAGE n" centred at the bottom of
// every page.
#pragma once

#include "app/print/default_printer.h"

#include <QFont>
#include <QStringList>

class QPrinter;

namespace nimbra::app {

// The font size at which every line is no wider than `pageWidth` on the device,
// reducing one point at a time from 100 (never below 1).
int fittingFontSize(const QStringList& lines, QPaintDevice& device, int pageWidth, const QString& family);

// Prints the lines on `printer`; returns the number of pages. Throws PrintError.
int printReport(QPrinter& printer, const QStringList& lines);

} // namespace nimbra::app
