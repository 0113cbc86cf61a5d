// The one fatal error of the program: a numbered run-time error that ends the run.
// Raised from anywhere; the top level catches it (and every other exception), shows the
// run-time error screen and exits with the number.
#pragma once

#include <atomic>
#include <exception>
#include <string>
#include <string_view>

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

// Beside its number the error says where it happened, when the place is known: the file (as the
// program names it, such as C:\HS9.cor) and what failed there ("cannot open", "ends early").
struct FatalError : std::exception {
    explicit FatalError(int errorNumber) : number(errorNumber) {}
    FatalError(int errorNumber, std::string_view failedFile, std::string_view failedOperation)
        : number(errorNumber), file(failedFile), operation(failedOperation) {}
    const char* what() const noexcept override { return "korvant run-time error"; }
    int number;             // 1..255
    std::string file;       // empty: no file is concerned, or none is known
    std::string operation;  // empty: not known
};

[[noreturn]] void RaiseFatal(int errorNumber);
[[noreturn]] void RaiseFatal(int errorNumber, std::string_view file, std::string_view operation);

// What failed when a number cannot be read (error 106), wherever it is read.
constexpr std::string_view kMalformedNumber = "malformed number";

// Runs `work`; a FatalError raised in it that names no file is given `file` (and `operation`
// when it names none either) on its way out: for the file layer and the readers, whose number
// parsing below them knows no file name. A user break is no failure of a file and stays as it
// is, and so does everything when `file` is empty (a text in memory).
template <class Work>
decltype(auto) InFile(std::string_view file, std::string_view operation, Work&& work) {
    try {
        return work();
    } catch (FatalError& error) {
        if (error.file.empty() && !file.empty() && error.number != kUserBreak) {
            error.file = file;
            if (error.operation.empty()) error.operation = operation;
        }
        throw;
    }
}

// The words of every error number, the one table that the error screen, the command line and
// the report read. Only the low 8 bits name the error; a number without words of its own is
// "UNKNOWN RUNTIME ERROR".
const char* ErrorWords(int errorNumber);
// The error screen's heading of the number's group: DOS IO ERROR (below 100), FILE IO ERROR
// (100..149), DOS CRITICAL ERROR (150..199), FATAL RUNTIME ERROR (200 and above).
const char* ErrorHeading(int errorNumber);

// The one form in which a face without the error screen tells a fatal error:
// "FILE: WHAT (error N: WORDS)", or "WHAT (error N: WORDS)" when no file is known; WHAT is
// "interrupted" for a user break and "failed" for anything else that names no operation. The
// file name is shown with its control characters made visible.
std::string DescribeFailure(const FatalError& error);

// The error number of the exception being handled; call it only inside a catch block. A
// FatalError carries its own, a failed allocation is 203, and anything else is 201: the program
// raises nothing else itself, so another exception comes from a check of the standard library
// (an index or a length out of range).
int ErrorNumberOfCurrentException();

enum class IoDirection { Reading, Writing };

// Maps this machine's errno onto the program's error numbers; the one place where that is decided.
int ErrorNumberForErrno(int errnoValue, IoDirection direction);
[[noreturn]] void RaiseErrno(int errnoValue, IoDirection direction);
[[noreturn]] void RaiseErrno(int errnoValue, IoDirection direction, std::string_view file,
                             std::string_view operation);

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
