// Crash consistency of the group commit, in the manner of ALICE (Pillai et al., OSDI 2014): a
// stage runs in this process while every call that changes the file system on its way to the
// disk is recorded (file syncs with the bytes synced, folder syncs, renames, links, unlinks;
// the creation of a file counts from its first sync). Then every prefix of the record is taken
// as the moment of a crash, and for each the states a file system may leave are built in a
// fresh folder:
//   - a file holds what its last sync before the crash gave it, and nothing when it was never
//     synced (data not synced may be lost even where its rename persists);
//   - the folder holds every change before its last sync, and of the changes after it any
//     subset, applied in their order (a file system may persist them in any order).
// After the program's recovery (the next writer's lock) every group is wholly as before the
// stage or wholly as an undisturbed run leaves it, and so is hsekeep.dat.
// The calls are recorded by definitions of the C library's functions in this program, which
// the program's own libraries call instead (they pass every call on).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/fatalerror.h"
#include "resultfiles/analysislock.h"
#include "shell/mainmenu.h"
#include "tests/acceptance/harness.h"
#include "tests/support/testenv.h"

namespace {

using namespace acceptance;

enum class Call { Create, SyncFile, SyncFolder, Rename, Link, Unlink };

// One recorded call; the files it concerns by their inode in the program's view of the folder.
struct Operation {
    Call call;
    std::string path;  // the new name for Rename and Link
    long inode = 0;
    std::string bytes;  // SyncFile: the file's bytes when it was synced
};

struct Recorder {
    bool on = false;
    std::string folder;                 // absolute; every recorded name is relative to it
    std::map<std::string, long> names;  // the folder as the program sees it
    std::map<long, bool> synced;        // inodes known
    long nextInode = 1;
    std::vector<Operation> operations;
};

Recorder recorder;

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The name relative to the recorded folder, or "" for a name elsewhere.
std::string Relative(const std::string& path) {
    if (path.empty()) return "";
    if (path[0] != '/') return path.starts_with("./") ? path.substr(2) : path;
    if (path == recorder.folder) return ".";
    if (path.starts_with(recorder.folder + "/")) return path.substr(recorder.folder.size() + 1);
    return "";
}

long InodeOf(const std::string& name) {
    const auto found = recorder.names.find(name);
    if (found != recorder.names.end()) return found->second;
    const long inode = recorder.nextInode++;
    recorder.names[name] = inode;
    recorder.operations.push_back({Call::Create, name, inode, {}});
    return inode;
}

// Read through a descriptor of its own: the synced one may be open for writing only.
std::string BytesOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes;
    if (fd < 0) return bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, at);
        if (count <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        at += count;
    }
    ::close(fd);
    return bytes;
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = Next<int (*)(int)>("fsync");
    if (recorder.on) {
        char link[4096];
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(proc.c_str(), link, sizeof link - 1);
        struct stat status {};
        if (length > 0 && ::fstat(fd, &status) == 0) {
            const std::string path(link, static_cast<std::size_t>(length));
            const std::string name = Relative(path);
            if (name == ".") {
                recorder.operations.push_back({Call::SyncFolder, ".", 0, {}});
            } else if (!name.empty() && S_ISREG(status.st_mode)) {
                const long inode = InodeOf(name);
                recorder.operations.push_back({Call::SyncFile, name, inode, BytesOf(path)});
            }
        }
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    const int result = real(from, to);
    if (recorder.on && result == 0) {
        const long inode = InodeOf(Relative(from));
        recorder.names.erase(Relative(from));
        recorder.names[Relative(to)] = inode;
        recorder.operations.push_back({Call::Rename, Relative(to), inode, Relative(from)});
    }
    return result;
}

extern "C" int linkat(int fromDirectory, const char* from, int toDirectory, const char* to,
                      int flags) {
    static const auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int result = real(fromDirectory, from, toDirectory, to, flags);
    if (recorder.on && result == 0) {
        const long inode = InodeOf(Relative(from));
        recorder.names[Relative(to)] = inode;
        recorder.operations.push_back({Call::Link, Relative(to), inode, {}});
    }
    return result;
}

extern "C" int unlink(const char* path) {
    static const auto real = Next<int (*)(const char*)>("unlink");
    const int result = real(path);
    if (recorder.on && result == 0) {
        const auto found = recorder.names.find(Relative(path));
        if (found != recorder.names.end()) {
            recorder.operations.push_back({Call::Unlink, found->first, found->second, {}});
            recorder.names.erase(found);
        }
    }
    return result;
}

namespace {

constexpr const char* kSettings = "DATA\r\nC:\\\r\nP\r\n";
const std::vector<std::vector<double>> kLoadings{
    {0.8, 0.0}, {0.7, 0.1}, {0.75, 0.0}, {0.1, 0.8}, {0.0, 0.7}};

// A folder after a crash: names to inodes, and what each inode holds.
struct CrashState {
    std::map<std::string, long> names;
    std::map<long, std::string> bytes;
};

bool IsFolderChange(Call call) {
    return call == Call::Create || call == Call::Rename || call == Call::Link ||
           call == Call::Unlink;
}

void Apply(const Operation& operation, std::map<std::string, long>& names) {
    switch (operation.call) {
        case Call::Create:
        case Call::Link:
            names[operation.path] = operation.inode;
            break;
        case Call::Rename: {
            const auto from = names.find(operation.bytes);
            if (from != names.end() && from->second == operation.inode) names.erase(from);
            names[operation.path] = operation.inode;
            break;
        }
        case Call::Unlink: {
            const auto found = names.find(operation.path);
            if (found != names.end() && found->second == operation.inode) names.erase(found);
            break;
        }
        default:
            break;
    }
}

struct StageCase {
    const char* name;
    std::string before;  // the stages that bring the new data up to the stage recorded
    std::string keys;
    std::vector<std::string> group;
};

class CrashConsistency : public testsupport::TempDirTest,
                         public ::testing::WithParamInterface<StageCase> {};

// The crash states of a crash after `count` operations, each passed to `check`.
void ForEachCrashState(const std::vector<Operation>& operations, std::size_t count,
                       const CrashState& initial,
                       const std::function<void(const CrashState&)>& check) {
    std::size_t lastFolderSync = 0;  // operations before it are durable
    for (std::size_t i = 0; i < count; ++i) {
        if (operations[i].call == Call::SyncFolder) lastFolderSync = i + 1;
    }
    CrashState durable = initial;
    for (std::size_t i = 0; i < count; ++i) {
        if (operations[i].call == Call::SyncFile) {
            durable.bytes[operations[i].inode] = operations[i].bytes;
        }
        if (i < lastFolderSync && IsFolderChange(operations[i].call)) {
            Apply(operations[i], durable.names);
        }
    }
    std::vector<const Operation*> pending;
    for (std::size_t i = lastFolderSync; i < count; ++i) {
        if (IsFolderChange(operations[i].call)) pending.push_back(&operations[i]);
    }
    ASSERT_LT(pending.size(), 16u) << "too many changes between two folder syncs to try";
    for (unsigned subset = 0; subset < (1u << pending.size()); ++subset) {
        CrashState state = durable;
        for (std::size_t k = 0; k < pending.size(); ++k) {
            if ((subset >> k) & 1u) Apply(*pending[k], state.names);
        }
        check(state);
    }
}

TEST_P(CrashConsistency, EveryCrashLeavesTheOldGroupOrTheNewOneAfterRecovery) {
    const StageCase& c = GetParam();
    WriteFactorData(dir / "DATA.dat", 120, kLoadings, 11);
    WriteBytes(dir / "hsekeep.dat", kSettings);
    ASSERT_EQ(RunHeadless(dir, "2\r3\r1\r2\r3\r\r4\r5\r9\r").status, 0);
    fs::remove(dir / "DATA.dat");
    WriteFactorData(dir / "DATA.dat", 120, kLoadings, 12);
    if (!c.before.empty()) {
        ASSERT_EQ(RunHeadless(dir, c.before + "9\r").status, 0);
    }
    fs::remove_all(ControlDir(dir));
    const Snapshot before = TakeSnapshot(dir);

    CrashState initial;
    recorder = Recorder{};
    recorder.folder = fs::current_path().string();
    for (const auto& [name, bytes] : before) {
        const long inode = recorder.nextInode++;
        recorder.names[name] = inode;
        initial.names[name] = inode;
        initial.bytes[inode] = bytes;
    }
    testsupport::UseKeys(c.keys + "9\r");
    recorder.on = true;
    const int error = testsupport::FatalErrorNumber([] { shell::RunProgram(); });
    recorder.on = false;
    ASSERT_EQ(error, 0);
    const Snapshot after = TakeSnapshot(dir);
    const std::vector<Operation> operations = recorder.operations;
    for (const std::string& name : c.group) ASSERT_NE(after.at(name), before.at(name)) << name;

    int states = 0;
    for (std::size_t count = 0; count <= operations.size(); ++count) {
        ForEachCrashState(operations, count, initial, [&](const CrashState& state) {
            ++states;
            ScratchDir crashed;
            for (const auto& [name, inode] : state.names) {
                const auto held = state.bytes.find(inode);
                WriteBytes(crashed / name, held == state.bytes.end() ? "" : held->second);
            }
            const fs::path previous = fs::current_path();
            fs::current_path(crashed.Path());
            {
                const resultfiles::AnalysisLock recovered =
                    resultfiles::AnalysisLock::ForWriting({});
            }
            fs::current_path(previous);
            const Snapshot recovered = TakeSnapshot(crashed.Path());
            bool allOld = true, allNew = true;
            for (const std::string& name : c.group) {
                const auto found = recovered.find(name);
                const bool there = found != recovered.end();
                allOld = allOld && there && found->second == before.at(name);
                allNew = allNew && there && found->second == after.at(name);
            }
            EXPECT_TRUE(allOld || allNew)
                << "a crash after " << count << " of " << operations.size()
                << " calls leaves the group mixed or cut";
            const auto settings = recovered.find("hsekeep.dat");
            EXPECT_TRUE(settings != recovered.end() &&
                        (settings->second == before.at("hsekeep.dat") ||
                         settings->second == after.at("hsekeep.dat")))
                << "a crash after " << count << " calls leaves hsekeep.dat cut";
        });
    }
    EXPECT_GT(states, static_cast<int>(operations.size()));
    std::cout << c.name << ": " << operations.size() << " calls, " << states
              << " crash states checked\n";
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CrashConsistency,
    ::testing::Values(
        StageCase{"Correlations", "", "2\r", {"DATA.cor", "DATA.mns", "DATA.sig"}},
        StageCase{"Rotation", "2\r3\r1\r2\r3\r\r", "4\r", {"DATA.rev", "DATA.rpt", "DATA.rcm"}},
        StageCase{"Scores", "2\r3\r1\r2\r3\r\r4\r", "5\r", {"DATA.rsc", "DATA.rwt"}}),
    [](const ::testing::TestParamInfo<StageCase>& stage) { return stage.param.name; });

}  // namespace
