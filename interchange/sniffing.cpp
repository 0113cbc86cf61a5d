// The first look at a delimited file: its head, the encodings refused, the delimiter sniffed.
#include "interchange/sniffing.h"

#include <unistd.h>

#include <sysexits.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "interchange/interchange.h"

namespace interchange {

namespace {

constexpr std::size_t kSniffBytes = 1 << 16;
constexpr int kSniffLines = 20;
constexpr std::array<char, 4> kCandidates{',', ';', '\t', '|'};

// How well a delimiter splits the lines, from its count on each: 0 when it does not split them
// alike, else higher for more fields. Alike is every line the same count, or every line after
// the header one more than the header (R's row names, which have no header field); of equal
// counts the first form ranks higher.
int DelimiterRank(const std::vector<int>& perLine) {
    if (perLine.empty()) return 0;
    const bool rowNames = perLine.size() > 1 && perLine[1] == perLine[0] + 1;
    const int rowCount = rowNames ? perLine[0] + 1 : perLine[0];
    for (std::size_t line = rowNames ? 1 : 0; line < perLine.size(); ++line) {
        if (perLine[line] != rowCount) return 0;
    }
    return 2 * rowCount + (rowNames ? 0 : 1) - 1;
}

}  // namespace

std::string ReadRawHead(const std::string& path) {
    const int fd = OpenRegularFile(path);
    std::string head(kSniffBytes, '\0');
    std::size_t filled = 0;
    while (filled < head.size()) {
        const ssize_t count = ::read(fd, head.data() + filled, head.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(fd);
    head.resize(filled);
    return head;
}

void RefuseWideEncodings(const std::string& path, std::string_view head) {
    struct WideMark {
        std::string_view bytes;
        const char* encoding;
    };
    static constexpr std::array<WideMark, 4> kMarks{{
        {std::string_view("\xFF\xFE\0\0", 4), "UTF-32 (little-endian)"},
        {std::string_view("\0\0\xFE\xFF", 4), "UTF-32 (big-endian)"},
        {"\xFF\xFE", "UTF-16 (little-endian)"},
        {"\xFE\xFF", "UTF-16 (big-endian)"},
    }};
    for (const WideMark& mark : kMarks) {
        if (head.starts_with(mark.bytes)) {
            throw InterchangeError(EX_DATAERR,
                                   path + " is " + mark.encoding +
                                       " text (its byte order mark says so); save it as UTF-8 "
                                       "(in R: fileEncoding = \"UTF-8\")");
        }
    }
}

std::string_view WithoutByteOrderMark(std::string_view head) {
    if (head.starts_with(kByteOrderMark)) head.remove_prefix(kByteOrderMark.size());
    return head;
}

char SniffDelimiter(std::string_view head) {
    // Counts per line outside quotes, for the first complete lines.
    std::array<std::vector<int>, kCandidates.size()> counts;
    std::array<int, kCandidates.size()> current{};
    bool quoted = false;
    int lines = 0;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < head.size() && lines < kSniffLines; ++i) {
        const char c = head[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') {
            const bool blank = i == lineStart;  // blank lines tell nothing
            if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') ++i;
            lineStart = i + 1;
            if (blank) continue;
            for (std::size_t d = 0; d < kCandidates.size(); ++d) {
                counts[d].push_back(current[d]);
                current[d] = 0;
            }
            ++lines;
            continue;
        }
        for (std::size_t d = 0; d < kCandidates.size(); ++d) {
            if (c == kCandidates[d]) ++current[d];
        }
    }
    if (lines == 0) {  // one line without its end
        for (std::size_t d = 0; d < kCandidates.size(); ++d) counts[d].push_back(current[d]);
    }
    char best = ',';
    int bestRank = 0;
    for (std::size_t d = 0; d < kCandidates.size(); ++d) {
        const int rank = DelimiterRank(counts[d]);
        if (rank > bestRank) {
            best = kCandidates[d];
            bestRank = rank;
        }
    }
    if (bestRank > 0) return best;
    // No candidate splits the lines alike: the one that splits the header most, so that the
    // row that does not fit is named as what it is.
    int headerFields = 0;
    for (std::size_t d = 0; d < kCandidates.size(); ++d) {
        if (counts[d][0] > headerFields) {
            best = kCandidates[d];
            headerFields = counts[d][0];
        }
    }
    return best;
}

}  // namespace interchange
