// The reading in pieces that both threaded stages use: whatever the layout of the records, the
// thread count and where the file is damaged, the stage must see the subjects the ordinary
// reading sees, in the same order, and meet the same error.
#include "resultfiles/piecereading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/testenv.h"

namespace {

using namespace resultfiles;
using namespace core;
using testsupport::FatalErrorNumber;
using testsupport::WriteFile;

using PieceReading = testsupport::TempDirTest;

// 12,000 x 40 is about 3.6 MB: more than one batch of pieces at every thread count below.
constexpr int kSubjects = 12000;
constexpr int kVariables = 40;
const std::vector<int> kThreadCounts{2, 3, 7};

struct Subject {
    Label identifier;
    std::vector<Real> values;
    bool operator==(const Subject&) const = default;
};

// Keeps each piece's records apart and takes them in, in two steps, each of which must see
// them in the order they were accepted: the first step copies them to the subjects, the second
// to a list of its own; `breakAt` asks for a user break when that identifier has been read.
class CollectingWork : public PieceWork {
  public:
    CollectingWork(int n, std::vector<Subject>& subjects, const std::string& breakAt,
                   const std::string& failAt)
        : n_(n), subjects_(subjects), breakAt_(breakAt), failAt_(failAt) {}

    void KeepPieces(int slotCount) override { pieces_.resize(static_cast<std::size_t>(slotCount)); }
    int StepCount(int /*threads*/) override { return 2; }
    void StartPiece(int slot) override { pieces_[static_cast<std::size_t>(slot)].clear(); }
    Real* RecordValues(int slot, std::int64_t record) override {
        std::vector<Subject>& records = pieces_[static_cast<std::size_t>(slot)];
        records.resize(static_cast<std::size_t>(record) + 1);
        records.back().values.resize(static_cast<std::size_t>(n_));
        return records.back().values.data();
    }
    void RecordRead(int slot, std::int64_t record, const Label& identifier) override {
        pieces_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(record)].identifier =
            identifier;
        if (identifier == breakAt_) core::userBreakRequested = 1;
    }
    void Accept(int slot, std::int64_t records) override {
        ASSERT_LE(records,
                  static_cast<std::int64_t>(pieces_[static_cast<std::size_t>(slot)].size()));
        accepted_ += records;
    }
    void TakeIn(int step, int slot, std::int64_t records) override {
        const std::vector<Subject>& read = pieces_[static_cast<std::size_t>(slot)];
        std::vector<Subject>& to = step == 0 ? subjects_ : secondStep_;
        to.insert(to.end(), read.begin(), read.begin() + records);
        const bool holdsFailure =
            std::any_of(read.begin(), read.begin() + records,
                        [&](const Subject& s) { return s.identifier == failAt_; });
        if (step == 1 && holdsFailure) core::RaiseFatal(core::kDiskFullError);
    }
    const std::vector<Subject>& SecondStep() const { return secondStep_; }
    void TakenIn(std::int64_t subjects) override { EXPECT_LE(subjects, accepted_.load()); }

  private:
    int n_;
    std::vector<Subject>& subjects_;
    std::string breakAt_;
    std::string failAt_;  // the second step fails on the piece that holds this identifier
    std::vector<std::vector<Subject>> pieces_;
    std::atomic<std::int64_t> accepted_{0};
    std::vector<Subject> secondStep_;
};

struct Reading {
    std::vector<Subject> subjects;
    int error = 0;
};

// BIG.dat read as a stage reads it: in pieces on `threads` threads (none for 1), then the rest
// one subject at a time.
Reading ReadLikeAStage(int threads, const std::string& breakAt = "",
                       const std::string& failAt = "") {
    Reading reading;
    reading.error = FatalErrorNumber([&] {
        RawDataFile raw = OpenRawData("", "BIG");
        const int n = static_cast<int>(raw.variableCount);
        LabelList labels = NewLabelList(n);
        ReadLabelList(raw.file, n, labels);
        std::int64_t done = 0;
        if (threads > 1) {
            ASSERT_TRUE(WorthReadingInPieces(raw));
            core::ThreadPool pool(threads);
            CollectingWork work(n, reading.subjects, breakAt, failAt);
            done = ReadRecordsInPieces(raw, pool, work);
            EXPECT_EQ(work.SecondStep(), reading.subjects);
        }
        for (std::int64_t s = done + 1; s <= raw.subjectCount; ++s) {
            Subject subject{"", std::vector<Real>(static_cast<std::size_t>(n))};
            subject.identifier = ReadSubjectValues(raw.file, n, subject.values.data());
            reading.subjects.push_back(subject);
        }
    });
    core::userBreakRequested = 0;
    return reading;
}

std::string Record(int subject) {
    std::string line = "S" + std::to_string(subject);
    for (int k = 1; k <= kVariables; ++k) {
        const int value = (subject * 7919 + k * 104729) % 200000 - 100000;
        line += ' ' + std::to_string(value / 1000) + '.' + std::to_string(std::abs(value % 1000));
    }
    return line + "\r\n";
}

// The records of the file, one to a line; `change(subject, line)` may alter any of them.
template <typename Change>
std::string Records(Change change) {
    std::string text;
    for (int s = 1; s <= kSubjects; ++s) {
        std::string line = Record(s);
        change(s, line);
        text += line;
    }
    return text;
}

std::string Header(int subjects) {
    std::string text = std::to_string(subjects) + ' ' + std::to_string(kVariables) + "\r\n";
    for (int k = 1; k <= kVariables; ++k) text += "V" + std::to_string(k) + ' ';
    return text + "\r\n";
}

// The n-th blank of a record line becomes a line end: the record goes on on the next line.
void SpreadOverTwoLines(std::string& line) {
    std::size_t blank = 0;
    for (int k = 0; k < 20; ++k) blank = line.find(' ', blank + 1);
    line.replace(blank, 1, "\r\n");
}

struct Layout {
    const char* name;
    std::string text;
    // The reading on one thread is the expected one, unless a user break is asked for here:
    // then the error is the break, and the subjects taken in before it come first in file order.
    std::string breakAt = "";
};

std::vector<Layout> Layouts() {
    const auto none = [](int, std::string&) {};
    const std::string records = Records(none);
    return {
        {"one record a line", Header(kSubjects) + records},
        {"every record over two lines",
         Header(kSubjects) + Records([](int, std::string& line) { SpreadOverTwoLines(line); })},
        {"one record late over two lines",
         Header(kSubjects) + Records([](int s, std::string& line) {
             if (s == kSubjects - 3) SpreadOverTwoLines(line);
         })},
        {"two records on one line now and then",
         Header(kSubjects) + Records([](int s, std::string& line) {
             if (s % 50 == 0) line.replace(line.size() - 2, 2, " ");
         })},
        {"tabs in identifiers, blank lines, trailing blanks",
         Header(kSubjects) + Records([](int s, std::string& line) {
             if (s % 7 != 0) return;
             line.replace(2, 0, "\t");
             line.insert(line.size() - 2, "   ");
             line += " \r\n\r\n";
         })},
        // Far longer than any piece reads past its part for the end of its last line.
        {"a line of blanks longer than a piece",
         Header(kSubjects) + Records([](int s, std::string& line) {
             if (s == kSubjects / 3) line.insert(line.size() - 2, std::string(300'000, ' '));
         })},
        {"the last record without a line end",
         Header(kSubjects) + records.substr(0, records.size() - 2)},
        {"a value that is no number late",
         Header(kSubjects) + Records([](int s, std::string& line) {
             if (s == kSubjects - 10) line.replace(line.find(' ', 30), 1, " 1.2x ");
         })},
        {"a value that is no number in two records, the first counts",
         Header(kSubjects) + Records([](int s, std::string& line) {
             if (s == kSubjects - 2000) line.replace(line.find(' ', 30), 1, " +-");
             if (s == kSubjects - 10) line.replace(line.find(' ', 30), 1, " 1.2x ");
         })},
        {"the last records missing", Header(kSubjects) + records.substr(0, records.size() / 2)},
        // The declared count ends inside a piece whose records all read: the pieces must stop
        // there, and the first of the records after it is never read.
        {"fewer subjects declared than the file holds", Header(7001) + records},
        {"fewer declared, then text that is no record",
         Header(kSubjects - 1) + records + "not a record at all\r\n"},
        {"a break while the pieces are read", Header(kSubjects) + records, "S5000"},
    };
}

TEST_F(PieceReading, EveryLayoutGivesTheOrdinaryReadingAtEveryThreadCount) {
    for (const Layout& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        WriteFile("BIG.dat", layout.text);
        const Reading ordinary = ReadLikeAStage(1);
        for (const int threads : kThreadCounts) {
            SCOPED_TRACE(threads);
            const Reading inPieces = ReadLikeAStage(threads, layout.breakAt);
            if (layout.breakAt.empty()) {
                EXPECT_EQ(inPieces.error, ordinary.error);
                EXPECT_EQ(inPieces.subjects.size(), ordinary.subjects.size());
                EXPECT_TRUE(inPieces.subjects == ordinary.subjects);
                continue;
            }
            EXPECT_EQ(inPieces.error, core::kUserBreak);
            ASSERT_LT(inPieces.subjects.size(), ordinary.subjects.size());
            EXPECT_TRUE(std::equal(inPieces.subjects.begin(), inPieces.subjects.end(),
                                   ordinary.subjects.begin()));
        }
    }
}

// A step that fails on a piece in the middle of the file ends the reading on every thread, and
// its error is the stage's.
TEST_F(PieceReading, AStepThatFailsEndsTheReadingWithItsError) {
    WriteFile("BIG.dat", Header(kSubjects) + Records([](int, std::string&) {}));
    for (const int threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(ReadLikeAStage(threads, "", "S6000").error, core::kDiskFullError);
    }
}

}  // namespace
