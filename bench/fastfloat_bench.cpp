// The peer the stages are measured against: a plain parse of a raw data file with fast_float
// (Debian's libfast-float-dev) on a given number of threads. The file is cut at line ends into as
// many parts as threads; each thread reads its part with pread in pieces of a megabyte,
// converts every value token of its lines (the first token of a line, the identifier, is passed
// over) and adds it to a checksum, so that nothing is left out. Counts and labels, the first two
// lines, are passed over.
//
//   fastfloat_bench FILE THREADS     prints the seconds and the checksum
#include <fast_float/fast_float.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// The sum of the values of whole lines in [p, end).
double ParseLines(const char* p, const char* end) {
    double sum = 0;
    bool lineStart = true;
    while (p < end) {
        const char c = *p;
        if (c == '\n') lineStart = true;
        if (c <= ' ') {
            ++p;
            continue;
        }
        const char* tokenEnd = p;
        while (tokenEnd<end&& * tokenEnd> ' ') ++tokenEnd;
        if (!lineStart) {
            double value = 0;
            fast_float::from_chars(p, tokenEnd, value);
            sum += value;
        }
        lineStart = false;
        p = tokenEnd;
    }
    return sum;
}

// The whole lines in [from, to) of the file, read a piece at a time: the part of one thread.
double ParsePart(int fd, off_t from, off_t to) {
    std::vector<char> buffer(2 * kPieceBytes);
    double sum = 0;
    std::size_t kept = 0;  // the unfinished line of the last piece
    for (off_t offset = from; offset < to;) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(kPieceBytes, to - offset));
        if (kept + wanted > buffer.size()) buffer.resize(kept + wanted);
        const ssize_t got = pread(fd, buffer.data() + kept, wanted, offset);
        if (got <= 0) break;
        offset += got;
        const char* end = buffer.data() + kept + static_cast<std::size_t>(got);
        const char* lastLineEnd = end;
        if (offset < to) {
            while (lastLineEnd > buffer.data() && lastLineEnd[-1] != '\n') --lastLineEnd;
        }
        sum += ParseLines(buffer.data(), lastLineEnd);
        kept = static_cast<std::size_t>(end - lastLineEnd);
        std::copy(lastLineEnd, end, buffer.data());
    }
    return sum;
}

// The first line start at or after `offset`.
off_t LineStartFrom(int fd, off_t offset, off_t size) {
    char window[4096];
    for (off_t at = offset - 1; at < size; at += sizeof window) {
        const ssize_t got = pread(fd, window, sizeof window, at);
        if (got <= 0) break;
        for (ssize_t k = 0; k < got; ++k) {
            if (window[k] == '\n') return at + k + 1;
        }
    }
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE THREADS\n", argv[0]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(argv[1], O_RDONLY);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) return 1;
    const off_t size = status.st_size;
    // The first two lines, counts and labels, hold no values.
    char head[65536];
    const ssize_t headBytes = pread(fd, head, sizeof head, 0);
    const std::string headText(head, static_cast<std::size_t>(std::max<ssize_t>(headBytes, 0)));
    const off_t recordsStart = static_cast<off_t>(headText.find('\n', headText.find('\n') + 1) + 1);
    const int threads = std::max(1, std::atoi(argv[2]));
    std::vector<off_t> bounds{recordsStart};
    for (int t = 1; t < threads; ++t) {
        const off_t cut = recordsStart + (size - recordsStart) * t / threads;
        bounds.push_back(std::max(bounds.back(), LineStartFrom(fd, cut, size)));
    }
    bounds.push_back(size);
    std::vector<double> sums(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] { sums[t] = ParsePart(fd, bounds[t], bounds[t + 1]); });
    }
    double checksum = 0;
    for (int t = 0; t < threads; ++t) {
        workers[t].join();
        checksum += sums[t];
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %.9e\n", seconds, checksum);
    close(fd);
    return 0;
}
