// The table of every file that passes between the stages: its extension, its layout, the stage
// that writes it, the group it is checked and printed with, and its printed title. The
// prerequisite checks, the print stage and the tests of every stage read it; adding a result
// file is one row here and the writer in its stage.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace resultfiles {

enum class Layout { Vector, Matrix };

enum class WrittenBy { User, CorrelationStage, ExtractionStage, RotationStage, ScoringStage };

// The files that a stage needs complete and that are printed together, one print menu line
// each. A file of no group is read by a later stage but neither checked for nor printed.
enum class FileGroup { RawData, Correlation, Unrotated, Varimax, Scores, None };

// A file of the image method only is written, checked for and printed only when the method
// letter is 'I'.
enum class Methods { Both, ImageOnly };

struct ResultFileInfo {
    std::string_view extension;  // three lower-case letters
    Layout layout;
    WrittenBy writtenBy;
    FileGroup group;
    std::string_view title;  // above the printed table; empty for a file of no group
    Methods methods;
};

// Within a group, the order of the rows is the order in which the files are checked for and
// printed.
inline constexpr std::array<ResultFileInfo, 16> kResultFiles{{
    {"dat", Layout::Matrix, WrittenBy::User, FileGroup::RawData, "RAW DATA MATRIX", Methods::Both},

    {"mns", Layout::Vector, WrittenBy::CorrelationStage, FileGroup::Correlation, "VARIABLE MEANS",
     Methods::Both},
    {"sig", Layout::Vector, WrittenBy::CorrelationStage, FileGroup::Correlation,
     "UNADJUSTED STANDARD DEVIATIONS", Methods::Both},
    {"cor", Layout::Matrix, WrittenBy::CorrelationStage, FileGroup::Correlation,
     "CORRELATION MATRIX", Methods::Both},
    {"cov", Layout::Matrix, WrittenBy::CorrelationStage, FileGroup::Correlation,
     "IMAGE COVARIANCE MATRIX", Methods::ImageOnly},
    {"mod", Layout::Matrix, WrittenBy::CorrelationStage, FileGroup::None, "", Methods::ImageOnly},

    {"uel", Layout::Vector, WrittenBy::ExtractionStage, FileGroup::Unrotated,
     "UNROTATED SOLUTION: EIGENVALUES", Methods::Both},
    {"uet", Layout::Vector, WrittenBy::ExtractionStage, FileGroup::Unrotated,
     "UNROTATED SOLUTION: PERCENTAGES OF TRACE", Methods::Both},
    {"uev", Layout::Matrix, WrittenBy::ExtractionStage, FileGroup::Unrotated,
     "UNROTATED SOLUTION: FACTOR PATTERN", Methods::Both},

    {"rcm", Layout::Vector, WrittenBy::RotationStage, FileGroup::Varimax,
     "VARIMAX ROTATION: PERCENTAGE COMMUNALITIES", Methods::Both},
    {"rpt", Layout::Vector, WrittenBy::RotationStage, FileGroup::Varimax,
     "VARIMAX ROTATION: PERCENTAGES OF TRACE", Methods::Both},
    {"rev", Layout::Matrix, WrittenBy::RotationStage, FileGroup::Varimax,
     "VARIMAX ROTATION: FACTOR PATTERN", Methods::Both},

    {"uwt", Layout::Matrix, WrittenBy::ScoringStage, FileGroup::Scores, "UNROTATED SCORING WEIGHTS",
     Methods::Both},
    {"usc", Layout::Matrix, WrittenBy::ScoringStage, FileGroup::Scores, "UNROTATED FACTOR SCORES",
     Methods::Both},
    {"rwt", Layout::Matrix, WrittenBy::ScoringStage, FileGroup::Scores,
     "VARIMAX ROTATED SCORING WEIGHTS", Methods::Both},
    {"rsc", Layout::Matrix, WrittenBy::ScoringStage, FileGroup::Scores,
     "VARIMAX ROTATED FACTOR SCORES", Methods::Both},
}};

// The row of an extension as the table spells it (lower case); nullptr for any other name.
constexpr const ResultFileInfo* FindResultFile(std::string_view extension) {
    for (const ResultFileInfo& file : kResultFiles)
        if (file.extension == extension) return &file;
    return nullptr;
}

// The files of a group under a method letter, in table order.
std::vector<ResultFileInfo> GroupFiles(FileGroup group, char method);

// A file name is made from its extension, and a printed file is found by it, so each
// extension has one row and three lower-case letters; exactly the printed files have a title.
constexpr bool TableIsWellFormed() {
    for (const ResultFileInfo& file : kResultFiles) {
        if (file.extension.size() != 3) return false;
        for (char ch : file.extension)
            if (ch < 'a' || ch > 'z') return false;
        if (FindResultFile(file.extension) != &file) return false;
        if ((file.group == FileGroup::None) != file.title.empty()) return false;
    }
    return true;
}
static_assert(TableIsWellFormed());

}  // namespace resultfiles
