#include "fax_exception.h"

#include "common/fax_codes.h"

namespace nimbra::fax {

FaxException::FaxException(int code, const std::string& text)
    : std::runtime_error(text.empty() ? ErrorText(code) : text), code_(code)
{
}

int raiseOnError(int code)
{
    if (code < 0)
        throw FaxException(code);
    return code;
}

} // namespace nimbra::fax
