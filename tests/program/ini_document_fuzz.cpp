// Any bytes as a settings file: parsing never fails badly, and what the
// program writes reads back to the same values and writes the same bytes.
#include "program/ini_document.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    using nimbra::program::IniDocument;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    IniDocument first;
    try {
        first.parse(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    const auto url = first.value("main", "Url");
    first.set("main", "ParsingSearch", "<td><h1>Погода в ");
    const std::string written = first.serialize();

    IniDocument second;
    second.parse(written);
    if (second.serialize() != written)
        std::abort(); // a save of a saved file must change nothing
    if (second.value("main", "ParsingSearch") != std::optional<std::string>("<td><h1>Погода в "))
        std::abort();
    if (url && second.value("main", "Url") != url)
        std::abort();
    return 0;
}
