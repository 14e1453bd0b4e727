#include "app/print/default_printer.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace nimbra::app {

void useDefaultPrinter(QPrinter& printer, const QString& notPrinted)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        throw PrintError(QStringLiteral("Принтер по умолчанию не найден: %1").arg(notPrinted).toStdString());
    printer.setPrinterName(info.printerName());
}

} // namespace nimbra::app
