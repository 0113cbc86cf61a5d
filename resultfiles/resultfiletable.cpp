#include "resultfiles/resultfiletable.h"

namespace resultfiles {

// Only the upper-case letter asks for the image method, as everywhere else.
std::vector<ResultFileInfo> GroupFiles(FileGroup group, char method) {
    std::vector<ResultFileInfo> files;
    for (const ResultFileInfo& file : kResultFiles) {
        if (file.group != group) continue;
        if (file.methods == Methods::ImageOnly && method != 'I') continue;
        files.push_back(file);
    }
    return files;
}

}  // namespace resultfiles
