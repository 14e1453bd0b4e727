// File names that the fax engine keeps upper-cased, found on a file system
// that tells case apart.
#pragma once

#include <string>

namespace nimbra::fax {

// `path` itself when it exists; otherwise the existing path whose components
// equal those of `path` apart from the case of Latin letters (the first match
// in each folder). Returns `path` unchanged when there is none.
std::string findIgnoringCase(const std::string& path);

} // namespace nimbra::fax
