#include "fax_error.h"

#include <cerrno>
#include <cstring>

namespace nimbra::fax {

int fileErrorCode(int err)
{
    switch (err) {
    case ENOENT: return ecFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return ecPathNotFound;
    case EMFILE: case ENFILE: return ecTooManyFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return ecAccessDenied;
    case EBADF: return ecInvalidHandle;
    case ENOMEM: return ecOutOfMemory;
    case ENOSPC: case EDQUOT: case EFBIG: return ecDiskFull;
    default: break;
    }
    // A table row for this number would describe some other failure.
    if (err <= 0 || tableText(err) != nullptr)
        return ecGeneralFailure;
    return -err;
}

FaxError fileError(int err)
{
    const int code = fileErrorCode(err);
    if (tableText(code) != nullptr && code != ecGeneralFailure)
        return FaxError(code);
    const char* system = err > 0 ? strerrordesc_np(err) : nullptr;
    return FaxError(code, system ? system : ErrorText(code));
}

} // namespace nimbra::fax
