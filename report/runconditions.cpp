/*
 * Keeps the smallest eigenvalue of an analysis in a small text file beside its results, tied to
 * the "uel" result file by a SHA-256 digest. Storing writes two keyed lines, the value or "none"
 * and the digest. Reading hands the value back only while the digest still matches the "uel" file
 * on disk, so that file must be complete before the value is stored.
 */
#include "report/runconditions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "report/sha256.h"
#include "resultfiles/resultfile.h"

namespace report {

namespace {

constexpr const char* kExtension = "conditions";
constexpr std::string_view kMinimumKey = "minimum eigenvalue ";
constexpr std::string_view kDigestKey = "uel sha256 ";
constexpr std::string_view kNone = "none";

// The text after `key` on the line that starts with it; empty when there is none.
std::string ValueOf(const std::string& text, std::string_view key) {
    // A last line without a newline still counts, and a trailing CR is dropped so that CRLF files
    // compare equal.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(key)) return std::string(line.substr(key.size()));
        start = end + 1;
    }
    return {};
}

// The file is two short lines; more than this is not one of ours.
constexpr std::size_t kLongest = 4096;

std::string ReadStart(const std::string& dosName) {
    resultfiles::InputFile file(dosName);
    std::string text;
    for (int c = file.Get(); c != resultfiles::kEndOfFile && text.size() < kLongest;
         c = file.Get()) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

}  // namespace

void StoreMinEigenvalue(const settings::AnalysisSettings& settings,
                        std::optional<double> minEigenvalue) {
    const std::string digest = FileSha256(settings::ResultFile(settings, "uel"));
    std::string value(kNone);
    if (minEigenvalue) {
        char text[40];
        // 17 significant digits bring back the same double: 0.1 is written as 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.17g", *minEigenvalue);
        value = text;
    }
    resultfiles::AtomicOutputFile file(settings::ResultFile(settings, kExtension));
    file.Write(std::string(kMinimumKey) + value);
    file.WriteLineEnd();
    file.Write(std::string(kDigestKey) + digest);
    file.WriteLineEnd();
    file.Commit();
}

StoredMinimum ReadStoredMinEigenvalue(const settings::AnalysisSettings& settings) {
    const std::string name = settings::ResultFile(settings, kExtension);
    const std::string uel = settings::ResultFile(settings, "uel");
    if (!resultfiles::FileExists(name) || !resultfiles::FileExists(uel)) return {};
    const std::string text = ReadStart(name);
    if (ValueOf(text, kDigestKey) != FileSha256(uel)) return {};
    const std::string value = ValueOf(text, kMinimumKey);
    // "none" is a valid stored answer, unlike the bare {} returned for absent, stale or malformed
    // data.
    if (value == kNone) return {true, std::nullopt};
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success.
    errno = 0;
    const double minimum = std::strtod(value.c_str(), &end);
    // An empty value would pass the *end test, so it is checked first. !(minimum > 0) also rejects
    // NaN, and isfinite catches a literal "inf", which strtod accepts without setting errno.
    if (value.empty() || *end != '\0' || errno != 0 || !(minimum > 0) || !std::isfinite(minimum)) {
        return {};
    }
    return {true, minimum};
}

}  // namespace report
