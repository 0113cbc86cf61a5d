// The host file system's small operations that the file layer's classes share; for the file
// layer itself, not for the layers above it (they name files by their DOS names, textfiles.h).
#pragma once

#include <sys/types.h>

#include <string>

#include "core/fatalerror.h"

namespace resultfiles {

bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);
// The directory part of a host path, "." for a bare name.
std::string DirectoryOf(const std::string& hostPath);
// ENOENT means a missing file only when the directory that should hold it is there (3 then).
[[noreturn]] void RaisePathError(const std::string& hostPath, int errnoValue,
                                 core::IoDirection direction);
// Opens a file for reading only when it is a regular file, without ever blocking on a FIFO;
// -1 with errno set otherwise (EISDIR for anything but a regular file).
int OpenRegularForReading(const std::string& path);
// Whether `path` may be replaced by a new file, and the permission bits that file gets; a
// refusal is fatal (see ReplacementMode in hostfiles.cpp).
mode_t ReplacementMode(const std::string& path);
// Makes the renames in `directory` durable where the file system can; a failure is not told.
void SyncDirectory(const std::string& directory);

}  // namespace resultfiles
