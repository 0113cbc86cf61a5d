// The one fatal error of the program: a numbered run-time error that ends the run.
// Raised from anywhere; main() catches it, shows the run-time error screen and exits with the
// number.
#pragma once

#include <csignal>
#include <exception>

namespace resultfiles {

// Error numbers the program raises itself (the whole table of names lives with the error screen).
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kFileAccessDenied = 5;
constexpr int kDiskReadError = 100;
constexpr int kDiskFullError = 101;
constexpr int kInvalidNumericFormat = 106;
constexpr int kDiskWriteProtected = 150;
constexpr int kDeviceWriteFault = 160;
constexpr int kDeviceReadFault = 161;
constexpr int kDivisionByZero = 200;
constexpr int kRangeCheckError = 201;
constexpr int kHeapOverflowError = 203;
constexpr int kFloatingPointOverflow = 205;
constexpr int kInvalidFloatingPointOperation = 207;
constexpr int kUserBreak = 255;

struct FatalError : std::exception {
    explicit FatalError(int errorNumber) : number(errorNumber) {}
    const char* what() const noexcept override { return "korvant run-time error"; }
    int number;  // 1..255
};

[[noreturn]] void RaiseFatal(int errorNumber);

enum class IoDirection { Reading, Writing };

// Maps this machine's errno onto the program's error numbers; the one place where that is decided.
int ErrorNumberForErrno(int errnoValue, IoDirection direction);
[[noreturn]] void RaiseErrno(int errnoValue, IoDirection direction);

// Set asynchronously by the break signals (SIGINT, SIGTERM, SIGHUP) and by Ctrl-C typed on
// the terminal; it lives down here so that the file readers, which know nothing of the
// screen, can end a long read as promptly as a key wait does.
extern volatile std::sig_atomic_t userBreakRequested;

// Raises the user break (error 255) when a signal has asked for one.
void RaiseUserBreakIfRequested();

// A computed value that is not finite never reaches a file: overflow is 205, NaN is 207.
void CheckFinite(double value);

}  // namespace resultfiles
