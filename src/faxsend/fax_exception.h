// The exception the fax layer's components raise for a negative code of a
// setup or port operation: it carries the code and its text.
#pragma once

#include <stdexcept>
#include <string>

namespace nimbra::fax {

class FaxException : public std::runtime_error {
public:
    // The message is the code's text (ErrorText), or `text` when given.
    explicit FaxException(int code, const std::string& text = {});
    int code() const { return code_; }

private:
    int code_;
};

// Raises FaxException for a negative code; returns other codes unchanged.
int raiseOnError(int code);

} // namespace nimbra::fax
