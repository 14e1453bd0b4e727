// The exception that the fax layer's components raise: a code of the fax code
// table (fax_codes.h) and its text.
#pragma once

#include "fax_codes.h"

#include <stdexcept>
#include <string>

namespace nimbra::fax {

class FaxError : public std::runtime_error {
public:
    // The code's table text (or the system's text for it) becomes the message.
    explicit FaxError(int code) : FaxError(code, ErrorText(code)) {}
    FaxError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The fax code for a failed file operation's errno: the table's own file codes
// where one fits (-2 "File not found", -5 "File access denied", -101 "Disk is
// full", ...), otherwise the negated errno when the table has no row that would
// give it a wrong text, else -162 "General failure".
int fileErrorCode(int err);

// A FaxError for errno `err`: the table text for mapped codes, the system's own
// text otherwise.
FaxError fileError(int err);

} // namespace nimbra::fax
