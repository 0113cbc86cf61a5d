#include "resultfiles/textfiles.h"

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/fatalerror.h"
#include "resultfiles/hostfiles.h"

namespace resultfiles {

namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::string Join(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

// The entry of `directory` that a DOS name stands for: the exact name when it exists, else the
// first case-insensitive match in byte order, else none. Only directories are candidates
// for the inner parts of a path.
bool FindEntry(const std::string& directory, const std::string& name, bool wantDirectory,
               std::string& found) {
    const std::string exact = Join(directory, name);
    if (wantDirectory ? IsDirectory(exact) : Exists(exact)) {
        found = name;
        return true;
    }
    DIR* stream = ::opendir(directory.empty() ? "." : directory.c_str());
    if (stream == nullptr) return false;
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(stream)) {
        if (SameIgnoringCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
    }
    ::closedir(stream);
    std::sort(matches.begin(), matches.end());
    for (const std::string& candidate : matches) {
        if (!wantDirectory || IsDirectory(Join(directory, candidate))) {
            found = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

// The drive letters A: to F: stand for the working directory, and so does a leading
// backslash; '/' is taken as a separator too, as DOS itself does. Every name stays relative
// to the working directory.

std::string HostPath(std::string_view dosName) {
    if (dosName.size() >= 2 && dosName[1] == ':') {
        const char drive = LowerAscii(dosName[0]);
        if (drive >= 'a' && drive <= 'f') dosName.remove_prefix(2);
    }
    std::vector<std::string> parts;
    std::string current;
    for (const char c : dosName) {
        if (c == '\\' || c == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);

    std::string path;
    bool lookUp = true;  // once a part is missing, nothing below it can exist
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string found;
        const bool last = i + 1 == parts.size();
        if (lookUp && FindEntry(path, parts[i], !last, found)) {
            path = Join(path, found);
        } else {
            lookUp = false;
            path = Join(path, parts[i]);
        }
    }
    return path.empty() ? std::string(".") : path;
}

bool FileExists(std::string_view dosName) {
    const int fd = OpenRegularForReading(HostPath(dosName));
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void EraseFile(std::string_view dosName) {
    const std::string path = HostPath(dosName);
    if (::unlink(path.c_str()) != 0) {
        core::InFile(dosName, "cannot erase",
                     [&] { RaisePathError(path, errno, core::IoDirection::Writing); });
    }
}

}  // namespace resultfiles
