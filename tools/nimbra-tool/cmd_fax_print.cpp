// nimbra-tool fax-print: prints an NFX file on the default printer or into a PDF file.
#include "command.h"

#include "app/print/default_printer.h"
#include "faxconv/print/fax_printer.h"

#include <QPrinter>

#include <cstdio>

using namespace nimbra::fax;

namespace {

int run(const nimbra::tool::Args& input)
{
    nimbra::tool::Args args = input;
    const std::string pdf = nimbra::tool::takeOption(args, "--pdf");
    const std::string caption = nimbra::tool::takeOption(args, "--caption", "NM fax print");
    nimbra::tool::expectPositional(args, 1);

    FaxPrinter printer;
    printer.setCaption(QString::fromStdString(caption));
    printer.setPrintScale(PrintScale::psNone);
    printer.setFileName(QString::fromStdString(args[0]));
    if (pdf.empty()) {
        QPrinter device(QPrinter::HighResolution);
        nimbra::app::useDefaultPrinter(device, QStringLiteral("факс не распечатан"));
        device.setDocName(printer.caption());
        printer.printFaxFile(device);
    } else {
        printer.writePdf(QString::fromStdString(pdf));
    }
    std::printf("%s: %d page(s) printed\n", args[0].c_str(), printer.pageCount());
    return 0;
}

} // namespace

NIMBRA_TOOL_GUI_COMMAND(fax_print, "fax-print", "FILE [--pdf OUT.pdf] [--caption TITLE]",
    "print an NFX fax file, one sheet per page at 200 pixels per inch", run)
