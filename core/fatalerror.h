// The one fatal error of the program: a numbered run-time error that ends the run.
// Raised from anywhere; the top level catches it (and every other exception), shows the
// run-time error screen and exits with the number.
#pragma once

#include <atomic>
#include <exception>

namespace core {

// The run-time error numbers, every one the error screen can name. The program raises the
// first group itself; the second group keeps the numbers of the DOS and run-time faults that
// this machine never reports, so that the error screen still names them.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kFileAccessDenied = 5;
constexpr int kDiskReadError = 100;
constexpr int kDiskFullError = 101;
constexpr int kInvalidNumericFormat = 106;
constexpr int kDiskWriteProtected = 150;
constexpr int kDeviceWriteFault = 160;
constexpr int kHardwareFailure = 162;
constexpr int kRangeCheckError = 201;
constexpr int kHeapOverflowError = 203;
constexpr int kFloatingPointOverflow = 205;
constexpr int kInvalidFloatingPointOperation = 207;
constexpr int kUserBreak = 255;

constexpr int kInvalidFileHandle = 6;
constexpr int kNotEnoughMemory = 8;
constexpr int kInvalidFileAccessCode = 12;
constexpr int kInvalidDriveNumber = 15;
constexpr int kCannotRemoveCurrentDirectory = 16;
constexpr int kCannotRenameAcrossDrives = 17;
constexpr int kFileNotAssigned = 102;
constexpr int kFileNotOpen = 103;
constexpr int kFileNotOpenForInput = 104;
constexpr int kFileNotOpenForOutput = 105;
constexpr int kDriveNotReady = 152;
constexpr int kCrcErrorInData = 154;
constexpr int kDiskSeekError = 156;
constexpr int kSectorNotFound = 158;
constexpr int kPrinterOutOfPaper = 159;
constexpr int kDeviceReadFault = 161;
constexpr int kDivisionByZero = 200;
constexpr int kStackOverflowError = 202;
constexpr int kInvalidPointerOperation = 204;
constexpr int kFloatingPointUnderflow = 206;

struct FatalError : std::exception {
    explicit FatalError(int errorNumber) : number(errorNumber) {}
    const char* what() const noexcept override { return "korvant run-time error"; }
    int number;  // 1..255
};

[[noreturn]] void RaiseFatal(int errorNumber);

// The error number of the exception being handled; call it only inside a catch block. A
// FatalError carries its own, a failed allocation is 203, and anything else is 201: the program
// raises nothing else itself, so another exception comes from a check of the standard library
// (an index or a length out of range).
int ErrorNumberOfCurrentException();

enum class IoDirection { Reading, Writing };

// Maps this machine's errno onto the program's error numbers; the one place where that is decided.
int ErrorNumberForErrno(int errnoValue, IoDirection direction);
[[noreturn]] void RaiseErrno(int errnoValue, IoDirection direction);

// Set asynchronously by the break signals (SIGINT, SIGTERM, SIGHUP) and by Ctrl-C typed on
// the terminal; it lives down here so that the file readers, which know nothing of the
// screen, can end a long read as promptly as a key wait does. An atomic rather than a
// volatile sig_atomic_t, because the threads that read large files look at it too; being
// lock-free, it may still be set from a signal handler.
extern std::atomic<int> userBreakRequested;
static_assert(std::atomic<int>::is_always_lock_free);

// Raises the user break (error 255) when a signal has asked for one.
void RaiseUserBreakIfRequested();

// A computed value that is not finite never reaches a file: overflow is 205, NaN is 207.
void CheckFinite(double value);

}  // namespace core
