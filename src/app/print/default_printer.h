// The system's default printer (CUPS through Qt PrintSupport). The reports and
// the fax pages draw on any paged device; only the window and the tool hand
// them a real printer, because Qt PrintSupport brings Qt Widgets along.
#pragma once

#include <QString>

#include <stdexcept>

class QPrinter;

namespace nimbra::app {

// A printer that cannot print (none set up, or it refused the job).
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Points `printer` at the system's default printer. Without one, throws
// PrintError "Принтер по умолчанию не найден: " followed by `notPrinted`
// ("отчёт не распечатан").
void useDefaultPrinter(QPrinter& printer, const QString& notPrinted);

} // namespace nimbra::app
