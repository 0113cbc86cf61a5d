#include "core/fatalerror.h"

#include <cerrno>
#include <cmath>
#include <new>

namespace core {

std::atomic<int> userBreakRequested = 0;

void RaiseUserBreakIfRequested() {
    if (userBreakRequested) RaiseFatal(kUserBreak);
}

void RaiseFatal(int errorNumber) {
    throw FatalError{errorNumber};
}

int ErrorNumberOfCurrentException() {
    try {
        throw;
    } catch (const FatalError& error) {
        return error.number;
    } catch (const std::bad_alloc&) {
        return kHeapOverflowError;
    } catch (...) {
        return kRangeCheckError;
    }
}

// The one table from this machine's failures to the program's error numbers. A missing
// directory (rather than a missing file) turns ENOENT into 3; only the caller knows the path,
// so textfiles.cpp makes that distinction before it comes here.
int ErrorNumberForErrno(int errnoValue, IoDirection direction) {
    const bool writing = direction == IoDirection::Writing;
    switch (errnoValue) {
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kPathNotFound;
        case EMFILE:
        case ENFILE:
            return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
            return kFileAccessDenied;
        case ENOMEM:
            return kHeapOverflowError;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kDiskFullError;
        case EROFS:
            return kDiskWriteProtected;
        default:
            // EIO and everything unforeseen: a read that failed, or a device that would not
            // take what was written.
            return writing ? kDeviceWriteFault : kDiskReadError;
    }
}

void RaiseErrno(int errnoValue, IoDirection direction) {
    // A call that a break signal interrupted ends as the break it is.
    if (errnoValue == EINTR) RaiseUserBreakIfRequested();
    RaiseFatal(ErrorNumberForErrno(errnoValue, direction));
}

void CheckFinite(double value) {
    if (std::isnan(value)) RaiseFatal(kInvalidFloatingPointOperation);
    if (std::isinf(value)) RaiseFatal(kFloatingPointOverflow);
}

}  // namespace core
