// Acceptance harness: runs the built korvant binary (headless with keys on standard input, or
// in tmux at 80 x 25), snapshots working directories, and reads result files, raw data and
// printer output with parsers of its own, so that the checks do not trust the program's
// readers. Also the independent numerics the checks compare with: Gauss-Jordan inversion and
// the varimax criterion (the Jacobi eigen-solver is in tests/support/).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace acceptance {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline fs::path Binary() {
    return KORVANT_BINARY;
}
inline fs::path SourceDir() {
    return KORVANT_SOURCE_DIR;
}

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A directory of its own for one test, removed afterwards unless KEEP_ACCEPTANCE_DIRS is set.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "korvant-acceptance-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        if (std::getenv("KEEP_ACCEPTANCE_DIRS") != nullptr) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        fs::remove_all(path_.string() + ".control", ignored);
    }
    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// The 4 KiB pages a tmpfs takes for a file of this many bytes.
inline unsigned long long PagesOf(std::size_t bytes) {
    return (bytes + 4095) / 4096;
}

// A real tmpfs of `pages` pages on a directory of its own, unmounted at the end, for a file
// system that fills up. Mounting needs the right to mount: Mounted() tells whether it was given.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(unsigned long long pages) {
        const std::string size = "size=" + std::to_string(pages * 4096);
        mounted_ = ::mount("tmpfs", point_.Path().c_str(), "tmpfs", 0, size.c_str()) == 0;
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem() {
        if (mounted_) ::umount2(point_.Path().c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const fs::path& Path() const { return point_.Path(); }
    fs::path operator/(const std::string& name) const { return point_ / name; }

  private:
    ScratchDir point_;
    bool mounted_ = false;
};

// ---------------------------------------------------------------------------------------------
// Processes

struct RunOptions {
    std::chrono::milliseconds timeout{120000};
    long fileSizeLimit = -1;  // bytes; beyond it a write fails (EFBIG) instead of raising SIGXFSZ
    bool ignoreFileSizeSignal = true;      // false: the program must ignore SIGXFSZ itself
    bool closedPipeForErrors = false;      // standard error into a pipe nobody reads
    std::vector<std::string> environment;  // NAME=value, added for the program only
};

// Starts `argv` in `dir` with stdin from `stdinFile` and stdout and stderr to the given files.
inline pid_t Spawn(const std::vector<std::string>& argv, const fs::path& dir,
                   const fs::path& stdinFile, const fs::path& stdoutFile,
                   const fs::path& stderrFile, const RunOptions& options = {}) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int in = ::open(stdinFile.c_str(), O_RDONLY);
    const int out = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (options.closedPipeForErrors) {
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(126);
        ::close(ends[0]);
        ::dup2(ends[1], 2);
    }
    for (const std::string& setting : options.environment) {
        ::putenv(const_cast<char*>(setting.c_str()));  // lives until exec in this copy
    }
    if (options.fileSizeLimit >= 0) {
        // An ignored signal stays ignored across exec.
        if (options.ignoreFileSizeSignal) ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                           static_cast<rlim_t>(options.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::setpgid(0, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// The exit status, 128 + signal for a killed process, or nullopt (and the process killed)
// when it did not end in time.
inline std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        }
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct RunResult {
    int status = -1;  // -1: did not end in time
    std::string errorOutput;
};

inline std::ostream& operator<<(std::ostream& out, const RunResult& result) {
    return out << "exit status " << result.status << ", standard error:\n" << result.errorOutput;
}

// Keys and captured output live beside the working directory, never in it.
inline fs::path ControlDir(const fs::path& dir) {
    fs::path control = dir.parent_path() / (dir.filename().string() + ".control");
    fs::create_directories(control);
    return control;
}

// Starts the program headless in `dir` with `keys` as its standard input.
inline pid_t StartHeadless(const fs::path& dir, const std::string& keys,
                           const RunOptions& options = {}) {
    const fs::path control = ControlDir(dir);
    WriteBytes(control / "keys", keys);
    return Spawn({Binary().string()}, dir, control / "keys", control / "stdout", control / "stderr",
                 options);
}

inline RunResult FinishHeadless(const fs::path& dir, pid_t pid, const RunOptions& options = {}) {
    RunResult result;
    result.status = WaitExit(pid, options.timeout).value_or(-1);
    result.errorOutput = ReadBytes(ControlDir(dir) / "stderr");
    return result;
}

inline RunResult RunHeadless(const fs::path& dir, const std::string& keys,
                             const RunOptions& options = {}) {
    return FinishHeadless(dir, StartHeadless(dir, keys, options), options);
}

// Runs a helper program (tmux) and returns its standard output. The output goes through a
// file, not a pipe: a tmux server started by the command keeps the descriptor open.
inline std::string Capture(const std::vector<std::string>& argv, int* status = nullptr) {
    char outputName[] = "/tmp/korvant-capture-XXXXXX";
    const int output = ::mkstemp(outputName);
    if (output < 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(output, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int waitStatus = 0;
    ::waitpid(pid, &waitStatus, 0);
    ::close(output);
    if (status != nullptr) *status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    std::string text = ReadBytes(outputName);
    ::unlink(outputName);
    return text;
}

// Polls every `interval` until `ready` holds; false after the timeout. Never a fixed long sleep.
template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds timeout = std::chrono::milliseconds(20000),
               std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
    const auto deadline = Clock::now() + timeout;
    while (!ready()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The program in tmux at 80 x 25

inline bool HaveTmux() {
    int status = -1;
    Capture({"tmux", "-V"}, &status);
    return status == 0;
}

class TmuxSession {
  public:
    // Starts the program in `dir`; it waits behind a gate (at most 30 s) until the pane has its
    // 25 rows. Ready() tells whether it got them.
    explicit TmuxSession(const fs::path& dir) : control_(ControlDir(dir)) {
        static int counter = 0;
        socket_ =
            "korvant-acceptance-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        const std::string gate = (control_ / "go").string();
        const std::string status = (control_ / "status").string();
        const std::string command = "i=0; while [ ! -e '" + gate + "' ] && [ $i -lt 3000 ]; do " +
                                    "sleep 0.01; i=$((i+1)); done; '" + Binary().string() +
                                    "'; echo $? > '" + status + "'";
        Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-c", dir.string(), command});
        Tmux({"set", "-g", "status", "off"});
        ready_ = WaitUntil([this] { return Tmux({"display", "-p", "#{pane_height}"}) == "25\n"; });
        WriteBytes(control_ / "go", "");
    }
    bool Ready() const { return ready_; }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;
    ~TmuxSession() { Tmux({"kill-server"}); }

    std::string Tmux(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return Capture(args);
    }
    // Typed text; "\r" stands for Enter.
    void Type(const std::string& keys) const {
        std::string literal;
        auto flush = [&] {
            if (!literal.empty()) Tmux({"send-keys", "-t", "0", "-l", literal});
            literal.clear();
        };
        for (const char c : keys) {
            if (c == '\r') {
                flush();
                Tmux({"send-keys", "-t", "0", "Enter"});
            } else {
                literal += c;
            }
        }
        flush();
    }
    std::string Screen() const { return Tmux({"capture-pane", "-p", "-t", "0"}); }
    bool WaitForText(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) const {
        return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, timeout);
    }
    // The program's exit status once it has ended.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout) const {
        const fs::path status = control_ / "status";
        if (!WaitUntil([&] { return fs::exists(status) && fs::file_size(status) > 0; }, timeout))
            return std::nullopt;
        return std::atoi(ReadBytes(status).c_str());
    }

  private:
    fs::path control_;
    std::string socket_;
    bool ready_ = false;
};

// ---------------------------------------------------------------------------------------------
// Directory snapshots

using Snapshot = std::map<std::string, std::string>;  // file name -> bytes

inline Snapshot TakeSnapshot(const fs::path& dir) {
    Snapshot files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[entry.path().filename().string()] = ReadBytes(entry.path());
        }
    }
    return files;
}

inline std::set<std::string> Names(const Snapshot& snapshot) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : snapshot) names.insert(name);
    return names;
}

// Every file of `before` is still there with the same bytes, except those in `changed`; every
// new file is in `allowedNew` or is a hidden temporary file of the atomic writer.
inline void ExpectKept(const Snapshot& before, const Snapshot& after,
                       const std::set<std::string>& changed = {},
                       const std::set<std::string>& allowedNew = {}) {
    for (const auto& [name, bytes] : before) {
        if (changed.count(name) != 0) continue;
        const auto found = after.find(name);
        if (found == after.end()) {
            ADD_FAILURE() << name << " is gone";
        } else if (found->second != bytes) {
            ADD_FAILURE() << name << " changed (" << bytes.size() << " bytes before, "
                          << found->second.size() << " after)";
        }
    }
    for (const auto& [name, bytes] : after) {
        if (before.count(name) != 0 || allowedNew.count(name) != 0) continue;
        EXPECT_EQ(name[0], '.') << "new file " << name << " (" << bytes.size() << " bytes)";
    }
}

// ---------------------------------------------------------------------------------------------
// Result files, read with a parser of the harness's own

struct Table {
    int rows = 0;
    int columns = 0;
    std::vector<std::string> columnLabels;
    std::vector<std::string> rowLabels;       // empty for a vector
    std::vector<std::vector<double>> values;  // values[row][column], 0-based
    double operator()(int row, int column) const { return values[row - 1][column - 1]; }
};

inline std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    if (start != bytes.size()) lines.push_back(bytes.substr(start) + "<no CR LF at the end>");
    return lines;
}

// A value field: sign or blank, d.dddddddddd, E, exponent sign and two digits.
inline bool IsValueField(const std::string& field) {
    if (field.size() != 17) return false;
    if (field[0] != ' ' && field[0] != '-') return false;
    for (const int i : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16}) {
        if (field[i] < '0' || field[i] > '9') return false;
    }
    return field[2] == '.' && field[13] == 'E' && (field[14] == '+' || field[14] == '-');
}

// Labels followed by one blank each, the layout of the label line.
inline std::vector<std::string> ParseLabelLine(const std::string& line, int count,
                                               const std::string& what) {
    std::vector<std::string> labels;
    std::size_t start = 0;
    for (int k = 0; k < count; ++k) {
        const std::size_t blank = line.find(' ', start);
        if (blank == std::string::npos) {
            ADD_FAILURE() << what << ": label line has fewer than " << count << " labels";
            return labels;
        }
        labels.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }
    EXPECT_EQ(start, line.size()) << what << ": label line longer than " << count << " labels";
    return labels;
}

inline std::vector<double> ParseValues(const std::string& text, int count,
                                       const std::string& what) {
    std::vector<double> values;
    EXPECT_EQ(text.size(), static_cast<std::size_t>(count) * 18) << what << ": " << text;
    for (int k = 0; k < count && (k + 1) * 18 <= static_cast<int>(text.size()); ++k) {
        const std::string field = text.substr(static_cast<std::size_t>(k) * 18, 17);
        EXPECT_TRUE(IsValueField(field)) << what << ": field '" << field << "'";
        EXPECT_EQ(text[static_cast<std::size_t>(k) * 18 + 17], ' ') << what;
        values.push_back(std::strtod(field.c_str(), nullptr));
    }
    return values;
}

// The matrix layout, checked to the character.
inline Table ReadMatrix(const fs::path& path) {
    Table table;
    const std::string what = path.filename().string();
    const std::vector<std::string> lines = SplitLines(ReadBytes(path));
    if (lines.size() < 2) {
        ADD_FAILURE() << what << ": fewer than two lines";
        return table;
    }
    if (std::sscanf(lines[0].c_str(), "%d %d", &table.rows, &table.columns) != 2) {
        ADD_FAILURE() << what << ": header '" << lines[0] << "'";
        return table;
    }
    EXPECT_EQ(lines[0], std::to_string(table.rows) + " " + std::to_string(table.columns)) << what;
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(table.rows) + 2) << what;
    table.columnLabels = ParseLabelLine(lines[1], table.columns, what);
    for (int j = 0; j < table.rows && j + 2 < static_cast<int>(lines.size()); ++j) {
        const std::string& line = lines[static_cast<std::size_t>(j) + 2];
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            ADD_FAILURE() << what << ": row " << j + 1 << " has no label";
            return table;
        }
        table.rowLabels.push_back(line.substr(0, blank));
        table.values.push_back(ParseValues(line.substr(blank + 1), table.columns,
                                           what + " row " + std::to_string(j + 1)));
    }
    return table;
}

// The vector layout: "1 n", the labels, the values.
inline Table ReadVector(const fs::path& path) {
    Table table;
    const std::string what = path.filename().string();
    const std::vector<std::string> lines = SplitLines(ReadBytes(path));
    if (lines.size() != 3) {
        ADD_FAILURE() << what << ": " << lines.size() << " lines instead of 3";
        return table;
    }
    if (std::sscanf(lines[0].c_str(), "1 %d", &table.columns) != 1) {
        ADD_FAILURE() << what << ": header '" << lines[0] << "'";
        return table;
    }
    table.rows = 1;
    EXPECT_EQ(lines[0], "1 " + std::to_string(table.columns)) << what;
    table.columnLabels = ParseLabelLine(lines[1], table.columns, what);
    table.values.push_back(ParseValues(lines[2], table.columns, what));
    return table;
}

// ---------------------------------------------------------------------------------------------
// Raw data: generated here, and read with the harness's own tokenizer

struct RawData {
    int subjects = 0;
    int variables = 0;
    std::vector<std::string> labels;
    std::vector<std::string> identifiers;
    std::vector<std::vector<double>> values;  // values[subject][variable], 0-based
};

inline std::string UpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Well-formed raw data only: whitespace-separated tokens.
inline RawData ReadRawData(const fs::path& path) {
    RawData raw;
    std::istringstream in(ReadBytes(path));
    in >> raw.subjects >> raw.variables;
    for (int k = 0; k < raw.variables; ++k) {
        std::string label;
        in >> label;
        raw.labels.push_back(UpperCase(label).substr(0, 10));
    }
    for (int s = 0; s < raw.subjects; ++s) {
        std::string identifier;
        in >> identifier;
        raw.identifiers.push_back(UpperCase(identifier).substr(0, 10));
        std::vector<double> row(static_cast<std::size_t>(raw.variables));
        for (double& value : row) in >> value;
        raw.values.push_back(row);
    }
    EXPECT_FALSE(in.fail()) << path;
    return raw;
}

// Deterministic normal deviates (splitmix64 and Box-Muller), the same on every machine.
class Normals {
  public:
    explicit Normals(std::uint64_t seed) : state_(seed) {}
    double Next() {
        const double u = Uniform();
        const double v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

  private:
    double Uniform() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
    }
    std::uint64_t state_;
};

// Each variable loads on one of five factors of falling strength (0.85 down to 0.45).
inline std::vector<std::vector<double>> FiveFactors(int variables) {
    std::vector<std::vector<double>> loadings;
    for (int v = 0; v < variables; ++v) {
        std::vector<double> row(5, 0.0);
        row[v % 5] = 0.85 - 0.1 * (v % 5);
        loadings.push_back(row);
    }
    return loadings;
}

// Variables load on latent factors (loadings[variable][factor], orthogonal factors) plus
// unique noise; values written %.3f around per-variable means. Identifiers are lower-case
// "subj" and a number, labels "v1" onward, so the reader's upper-casing shows.
inline void WriteFactorData(const fs::path& path, int subjects,
                            const std::vector<std::vector<double>>& loadings, std::uint64_t seed) {
    Normals normals(seed);
    const int variables = static_cast<int>(loadings.size());
    const int factors = static_cast<int>(loadings[0].size());
    std::string out = std::to_string(subjects) + " " + std::to_string(variables) + "\r\n";
    for (int v = 1; v <= variables; ++v) out += "v" + std::to_string(v) + " ";
    out += "\r\n";
    std::vector<double> latent(static_cast<std::size_t>(factors));
    char buffer[64];
    for (int s = 1; s <= subjects; ++s) {
        for (double& f : latent) f = normals.Next();
        std::snprintf(buffer, sizeof buffer, "subj%05d", s);
        out += buffer;
        for (int v = 0; v < variables; ++v) {
            double common = 0.0;
            double communality = 0.0;
            for (int f = 0; f < factors; ++f) {
                common += loadings[v][f] * latent[f];
                communality += loadings[v][f] * loadings[v][f];
            }
            const double z = common + std::sqrt(1.0 - communality) * normals.Next();
            std::snprintf(buffer, sizeof buffer, " %.3f", 50.0 + 3.0 * v + (5.0 + v) * z);
            out += buffer;
        }
        out += "\r\n";
    }
    WriteBytes(path, out);
}

// ---------------------------------------------------------------------------------------------
// Independent numerics (plain textbook algorithms, in long double where it is cheap)

using Square = std::vector<std::vector<double>>;

inline Square Identity(int n) {
    Square identity(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
    for (int i = 0; i < n; ++i) identity[i][i] = 1.0;
    return identity;
}

// Gauss-Jordan with partial pivoting in long double.
inline Square Inverse(const Square& a) {
    const int n = static_cast<int>(a.size());
    std::vector<std::vector<long double>> m(
        static_cast<std::size_t>(n), std::vector<long double>(2 * static_cast<std::size_t>(n)));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) m[i][j] = a[i][j];
        m[i][n + i] = 1.0L;
    }
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        std::swap(m[col], m[pivot]);
        const long double p = m[col][col];
        for (long double& x : m[col]) x /= p;
        for (int r = 0; r < n; ++r) {
            if (r == col) continue;
            const long double f = m[r][col];
            for (int c = 0; c < 2 * n; ++c) m[r][c] -= f * m[col][c];
        }
    }
    Square inverse(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) inverse[i][j] = static_cast<double>(m[i][n + j]);
    return inverse;
}

// Kaiser-normalised varimax criterion: the sum over factors of the variance of the squared
// normalised loadings.
inline double VarimaxCriterion(const Table& pattern) {
    const int n = pattern.rows;
    double criterion = 0.0;
    std::vector<double> h2(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= pattern.columns; ++j) h2[i - 1] += pattern(i, j) * pattern(i, j);
    for (int j = 1; j <= pattern.columns; ++j) {
        long double sum2 = 0.0L;
        long double sum4 = 0.0L;
        for (int i = 1; i <= n; ++i) {
            const long double b2 = pattern(i, j) * pattern(i, j) / h2[i - 1];
            sum2 += b2;
            sum4 += b2 * b2;
        }
        criterion += static_cast<double>(sum4 / n - (sum2 / n) * (sum2 / n));
    }
    return criterion;
}

// ---------------------------------------------------------------------------------------------
// Printer output

// LPT1.PRN as lines (CR LF ends), its form feeds left out.
inline std::vector<std::string> PrinterLines(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        if (c != '\f') text += c;
    }
    return SplitLines(text);
}

}  // namespace acceptance
