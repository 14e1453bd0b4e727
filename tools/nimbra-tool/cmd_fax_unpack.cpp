// nimbra-tool fax-unpack: decodes one page of an NFX file into a picture.
#include "command.h"

#include "faxconv/nfx_reader.h"
#include "faxconv/print/fax_image.h"

#include <cstdio>

using namespace nimbra::fax;

namespace {

int run(const nimbra::tool::Args& input)
{
    nimbra::tool::Args args = input;
    const bool raw = nimbra::tool::takeFlag(args, "--raw");
    nimbra::tool::expectPositional(args, 3);
    int page = 0;
    try {
        page = std::stoi(args[1]);
    } catch (const std::exception&) {
        throw nimbra::tool::UsageError("PAGE must be a page number");
    }
    const QString out = QString::fromStdString(args[2]);
    const QString suffix = out.section('.', -1).toLower();
    if (suffix != "png" && suffix != "pbm")
        throw nimbra::tool::UsageError("OUT must end in .png or .pbm");

    NfxReader reader;
    reader.open(args[0]);
    const QImage image = decodePageImage(reader, page, !raw);
    if (!image.save(out, suffix.toUpper().toLatin1().constData()))
        throw std::runtime_error("cannot write " + args[2]);
    std::printf("%s: %dx%d\n", args[2].c_str(), image.width(), image.height());
    return 0;
}

} // namespace

NIMBRA_TOOL_GUI_COMMAND(fax_unpack, "fax-unpack", "FILE PAGE OUT.png|OUT.pbm [--raw]",
    "decode a page of an NFX fax file into a picture (standard-resolution lines twice unless --raw)", run)
