/*
 * Turns failures of several kinds (errno values, C++ exceptions, non-finite results, a requested
 * break) into one numbered FatalError, and turns that number back into words for people. Errno
 * values go through ErrorNumberForErrno and are then thrown by RaiseFatal, which the break poll
 * and the finite check also use. On the way out, DescribeFailure joins the place of the failure
 * with the words found by ErrorWords. The only state that changes is the break flag, which the
 * code here reads but does not clear.
 */
#include "core/fatalerror.h"

#include <cerrno>
#include <cmath>
#include <new>

#include "core/text.h"

namespace core {

namespace {

struct ErrorText {
    int number;
    const char* words;
};

// Searched from the top by number, so the order of the rows is free, but a number entered twice
// would show only its first words.
constexpr ErrorText kErrorWords[] = {
    {kFileNotFound, "FILE NOT FOUND"},
    {kPathNotFound, "PATH NOT FOUND"},
    {kTooManyOpenFiles, "TOO MANY OPEN FILES"},
    {kFileAccessDenied, "FILE ACCESS DENIED"},
    {kInvalidFileHandle, "INVALID FILE HANDLE"},
    {kNotEnoughMemory, "NOT ENOUGH MEMORY"},
    {kInvalidFileAccessCode, "INVALID FILE ACCESS CODE"},
    {kInvalidDriveNumber, "INVALID DRIVE NUMBER"},
    {kCannotRemoveCurrentDirectory, "CANNOT REMOVE CURRENT DIRECTORY"},
    {kCannotRenameAcrossDrives, "CANNOT RENAME ACROSS DRIVES"},
    {kDiskReadError, "DISK READ ERROR"},
    {kDiskFullError, "DISK FULL ERROR"},
    {kFileNotAssigned, "FILE NOT ASSIGNED"},
    {kFileNotOpen, "FILE NOT OPEN"},
    {kFileNotOpenForInput, "FILE NOT OPEN FOR INPUT"},
    {kFileNotOpenForOutput, "FILE NOT OPEN FOR OUTPUT"},
    {kInvalidNumericFormat, "INVALID NUMERIC FORMAT"},
    {kDiskWriteProtected, "DISK IS WRITE-PROTECTED"},
    {kDriveNotReady, "DRIVE NOT READY"},
    {kCrcErrorInData, "CRC ERROR IN DATA"},
    {kDiskSeekError, "DISK SEEK ERROR"},
    {kSectorNotFound, "SECTOR NOT FOUND"},
    {kPrinterOutOfPaper, "PRINTER OUT OF PAPER"},
    {kDeviceWriteFault, "DEVICE WRITE FAULT"},
    {kDeviceReadFault, "DEVICE READ FAULT"},
    {kHardwareFailure, "HARDWARE FAILURE"},
    {kDivisionByZero, "DIVISION BY ZERO"},
    {kRangeCheckError, "RANGE CHECK ERROR"},
    {kStackOverflowError, "STACK OVERFLOW ERROR"},
    {kHeapOverflowError, "HEAP OVERFLOW ERROR"},
    {kInvalidPointerOperation, "INVALID POINTER OPERATION"},
    {kFloatingPointOverflow, "FLOATING POINT OVERFLOW"},
    {kFloatingPointUnderflow, "FLOATING POINT UNDERFLOW"},
    {kInvalidFloatingPointOperation, "INVALID FLOATING POINT OPERATION"},
    {kUserBreak, "USER BREAK INTERRUPTION"},
};

}  // namespace

const char* ErrorWords(int errorNumber) {
    // The mask keeps the number within 0..255, as an exit status does: 258 is looked up as 2, and
    // -1 as 255, the user break.
    const int number = errorNumber & 0xFF;
    for (const ErrorText& entry : kErrorWords) {
        if (entry.number == number) return entry.words;
    }
    return "UNKNOWN RUNTIME ERROR";
}

// Number 0 cannot be reported and falls among the DOS errors with the numbers below 100.
const char* ErrorHeading(int errorNumber) {
    const int number = errorNumber & 0xFF;
    // The tests must stay in ascending order, since each relies on the ones before it for its
    // lower bound: 106 fails the first and stops at the second.
    if (number < 100) return "DOS IO ERROR";
    if (number < 150) return "FILE IO ERROR";
    if (number < 200) return "DOS CRITICAL ERROR";
    return "FATAL RUNTIME ERROR";
}

// Builds the text from left to right, so error 2 with file C:\HS9.cor and operation "cannot open"
// gives "C:\HS9.cor: cannot open (error 2: FILE NOT FOUND)".
std::string DescribeFailure(const FatalError& error) {
    std::string text;
    if (!error.file.empty()) {
        text.append(VisibleText(error.file));
        text.append(": ");
    }
    if (!error.operation.empty()) {
        text.append(error.operation);
    } else {
        text.append(error.number == kUserBreak ? "interrupted" : "failed");
    }
    text.append(" (error ");
    text.append(std::to_string(error.number));
    text.append(": ");
    text.append(ErrorWords(error.number));
    text.append(")");
    return text;
}

std::atomic<int> userBreakRequested = 0;

// Reading leaves the flag set, so each later poll throws again while it is nonzero.
void RaiseUserBreakIfRequested() {
    if (userBreakRequested) RaiseFatal(kUserBreak);
}

void RaiseFatal(int errorNumber) {
    throw FatalError{errorNumber};
}

// FatalError copies both views into its own strings, so the caller's buffers may be gone by the
// time the error is caught.
void RaiseFatal(int errorNumber, std::string_view file, std::string_view operation) {
    throw FatalError{errorNumber, file, operation};
}

int ErrorNumberOfCurrentException() {
    try {
        // Rethrows the exception being handled so that the clauses below can sort it by type; with
        // none being handled, this ends the process through std::terminate.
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
// so hostfiles.cpp makes that distinction before it comes here.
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
            // EFBIG arrives here as an error because InstallBreakSignals has SIGXFSZ ignored;
            // otherwise the signal would by default end the process.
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
    // An EINTR with no break requested gets this far and takes the default case: 100 when reading,
    // 160 when writing.
    RaiseFatal(ErrorNumberForErrno(errnoValue, direction));
}

void RaiseErrno(int errnoValue, IoDirection direction, std::string_view file,
                std::string_view operation) {
    RaiseFatal(ErrorNumberForErrno(errnoValue, direction), file, operation);
}

// Infinity of either sign is 205; zero and the tiniest subnormal values pass, so underflow is not
// reported.
void CheckFinite(double value) {
    if (std::isnan(value)) RaiseFatal(kInvalidFloatingPointOperation);
    if (std::isinf(value)) RaiseFatal(kFloatingPointOverflow);
}

}  // namespace core
