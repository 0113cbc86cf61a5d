// Values written by the import read back through the raw data reader as the very same
// doubles: random bit patterns over the whole range of exponents, subnormals and the edges.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "resultfiles/resultfile.h"
#include "tests/interchange/tables.h"
#include "tests/support/testenv.h"

namespace {

// Generates doubles and decimal texts from fixed seeds, so a failure can be repeated, and checks
// what the interchange code writes of them. Values feeds the tests that read numbers back through
// resultfiles, either directly or after a whole import; DecimalTexts feeds those that compare
// written text. The checks build on each other: AppendShortest is judged by reading back,
// AppendShortestOfText by AppendShortest, and the import of decimal texts by AppendShortestOfText.
// When several fail together, start with the earliest.
std::vector<double> Values() {
    // Edges of the format: 1e22 is the last power of ten a double holds exactly and 1e23 the first
    // it does not, 9007199254740993 is 2^53 + 1 and rounds to its even neighbour, and
    // 2.2250738585072009e-308 is the largest subnormal.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1,
                                  -0.3,
                                  1e22,
                                  1e23,
                                  9007199254740993.0,
                                  123456789012345680000.0,
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  4.9406564584124654e-324 * 12345,
                                  2.2250738585072009e-308,
                                  5e-324,
                                  1.7976931348623157e308 / 3};
    std::mt19937_64 random(20261223);
    for (int i = 0; i < 200000; ++i) {
        // Random bits make each of the 2048 exponent fields equally likely, so tiny and huge
        // magnitudes come up as often as ordinary ones. One field stands for infinities and NaNs,
        // so about 1 pattern in 2048 is dropped by the next line.
        const double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) values.push_back(value);
    }
    // Decimal-looking values of every length, the common kind in data.
    std::uniform_int_distribution<std::int64_t> mantissa(-999999999999, 999999999999);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 100000; ++i) {
        // The product is rounded, so it need not be the double nearest to a short decimal: 3 * 0.1
        // gives 0.30000000000000004, which takes 17 digits to write.
        values.push_back(static_cast<double>(mantissa(random)) * std::pow(10.0, exponent(random)));
    }
    return values;
}

class RoundTripTest : public testsupport::TempDirTest {};

TEST_F(RoundTripTest, ShortestFormReadsBackAsTheSameDouble) {
    const std::vector<double> values = Values();
    std::string text;
    for (const double value : values) {
        interchange::AppendShortest(text, value);
        // The blank ends each number; without it 0 and -0 would run together as "0-0".
        text += ' ';
    }
    testsupport::WriteFile("values.txt", text);
    resultfiles::InputFile file("values.txt");
    std::size_t mismatches = 0;
    for (const double value : values) {
        const double read = resultfiles::ReadReal(file);
        // Comparing bits tells -0.0 from 0.0, which == would call equal.
        if (std::bit_cast<std::uint64_t>(read) != std::bit_cast<std::uint64_t>(value)) {
            // Every mismatch is counted, but only the first five are printed, so a broken writer
            // does not flood the log.
            if (++mismatches <= 5) ADD_FAILURE() << "wrote " << value << " read " << read;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Decimal texts as data holds them, of every shape: signs, leading and trailing zeros, the point
// anywhere or left off, 1 to 22 digits, blanks and exponents. Each is written exactly as the
// shortest form of the double that reading it gives.
std::vector<std::string> DecimalTexts() {
    // Pairs here sit on either side of a limit: 15 digits, which a double always keeps, against
    // 16, and 1e-20 against 1e-21.
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "+0",
                                      "-0.000",
                                      "00",
                                      ".0",
                                      "0.",
                                      "5.",
                                      "+.5",
                                      "-.5",
                                      "100000",
                                      "10000",
                                      "1000000",
                                      "0.001",
                                      "0.0001",
                                      "1200",
                                      "-1.2300",
                                      "123456789012345",
                                      "999999999999999",
                                      "1234567890123456",
                                      "0.00000000000000000001",
                                      "0.000000000000000000001",
                                      "99999999999999.9",
                                      "000123.4560",
                                      " 4 ",
                                      "1e3",
                                      "-2.5E-7",
                                      "\t7.25"};
    std::mt19937_64 random(1223);
    std::uniform_int_distribution<int> length(1, 22);
    std::uniform_int_distribution<int> shape(0, 9);
    for (int i = 0; i < 300000; ++i) {
        // Above 17 digits the text says more than a double can hold, so the shortest form must
        // differ from the digits given.
        const int digits = length(random);
        std::string number;
        for (int d = 0; d < digits; ++d) {
            // Runs of zeros at either end are where the forms differ.
            const bool zero = (d < 3 || d >= digits - 3) && shape(random) < 5;
            // Within three places of either end a digit is forced to 0 half the time and is
            // otherwise random, so it is 0 in about 55 of 100 cases; in the middle it is 0 in 10.
            number += static_cast<char>('0' + (zero ? 0 : random() % 10));
        }
        // Gives -1 to digits, where -1 means no point. For "123" the five outcomes are "123",
        // ".123", "1.23", "12.3" and "123.", so both bare ends occur.
        const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 2)) - 1;
        if (point >= 0) number.insert(static_cast<std::size_t>(point), ".");
        // Reuses the 0 to 9 draw: one text in ten gets a minus, one a plus, the other eight no
        // sign.
        const int sign = shape(random);
        texts.push_back((sign == 0 ? "-" : sign == 1 ? "+" : "") + number);
    }
    return texts;
}

TEST(ShortestOfTextTest, WritesWhatTheShortestFormOfItsDoubleIs) {
    std::size_t mismatches = 0;
    for (const std::string& text : DecimalTexts()) {
        if (interchange::ClassifyText(text) != interchange::CellKind::Number) continue;
        std::string written;
        interchange::AppendShortestOfText(written, text);
        std::string expected;
        // strtod skips leading blanks and stops at trailing ones, so " 4 " and "\t7.25" need no
        // trimming here.
        interchange::AppendShortest(expected, std::strtod(text.c_str(), nullptr));
        if (written != expected && ++mismatches <= 5) {
            ADD_FAILURE() << "\"" << text << "\" written " << written << ", not " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// The whole path for the same texts, unquoted (the reader marks the ones it sees to be written
// as they stand) and quoted (never marked), on one thread and on several: each value of the raw
// data file is what AppendShortestOfText writes of its text.
TEST_F(RoundTripTest, ImportedDecimalTextsAreWrittenInTheirShortestForms) {
    std::vector<std::string> texts;
    for (const std::string& text : DecimalTexts()) {
        // A missing or text cell could get the import refused or its column skipped, and the
        // values read below would no longer line up with texts.
        if (interchange::ClassifyText(text) == interchange::CellKind::Number) texts.push_back(text);
    }
    constexpr std::size_t kColumns = 6;
    // Integer division cuts the list to whole rows: 300028 texts would become 50004 rows of six,
    // 300024 texts.
    texts.resize(texts.size() / kColumns * kColumns);
    for (const bool quoted : {false, true}) {
        std::string csv = "a,b,c,d,e,f\n";
        for (std::size_t i = 0; i < texts.size(); ++i) {
            csv += quoted ? "\"" + texts[i] + "\"" : texts[i];
            csv += (i + 1) % kColumns == 0 ? '\n' : ',';
        }
        testsupport::WriteFile("in.csv", csv);
        // The thread count is passed through the environment, so it has to be set before Import
        // and is removed again afterwards.
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(quoted ? "quoted" : "unquoted") + ", threads " + threads);
            ::setenv("KORVANT_THREADS", threads, 1);
            interchange::ImportOptions options;
            options.delimiter = ',';
            const tables::ImportResult result = tables::Import("in.csv", options);
            ::unsetenv("KORVANT_THREADS");
            ASSERT_EQ(result.status, 0) << result.message;
            std::istringstream data(result.data);
            std::string line;
            std::getline(data, line);  // the count
            std::getline(data, line);  // the labels
            std::size_t mismatches = 0;
            std::string token;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                if (i % kColumns == 0) data >> token;  // the row number
                // Extraction stops at any white space, so values are taken in file order across
                // line ends, and each text must have produced exactly one token.
                data >> token;
                std::string expected;
                interchange::AppendShortestOfText(expected, texts[i]);
                if (token != expected && ++mismatches <= 5) {
                    ADD_FAILURE() << "\"" << texts[i] << "\" written " << token << ", not "
                                  << expected;
                }
            }
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

// The whole path: CSV text of 17 significant digits, the import, the raw data reader.
TEST_F(RoundTripTest, ImportedValuesAreWhatTheRawDataReaderReads) {
    const std::vector<double> values = Values();
    constexpr int kColumns = 7;
    const std::size_t rows = 3000;
    std::string csv = "a,b,c,d,e,f,g\n";
    // Takes the first 21000 values: the listed edges, then random bit patterns. The
    // decimal-looking ones come after nearly 200000 others and are not reached.
    for (std::size_t i = 0; i < rows * kColumns; ++i) {
        char cell[40];
        // 17 significant digits identify any double. The longest such text, as in
        // -2.2250738585072014e-308, has 24 characters and fits the buffer.
        std::snprintf(cell, sizeof cell, "%.17g", values[i]);
        csv += cell;
        csv += (i + 1) % kColumns == 0 ? '\n' : ',';
    }
    testsupport::WriteFile("in.csv", csv);
    ASSERT_EQ(tables::Import("in.csv").status, 0);
    resultfiles::RawDataFile raw = resultfiles::OpenRawData("", "T");
    ASSERT_EQ(raw.subjectCount, static_cast<std::int64_t>(rows));
    ASSERT_EQ(raw.variableCount, kColumns);
    core::LabelList labels = core::NewLabelList(kColumns);
    // The file is read front to back, so the labels must be consumed before the first record.
    resultfiles::ReadLabelList(raw.file, kColumns, labels);
    core::Vector record;
    for (std::size_t j = 0; j < rows; ++j) {
        // No ID column was named, so each record is labelled with its row number, counted from 1.
        EXPECT_EQ(resultfiles::ReadSubjectValues(raw.file, kColumns, &record(1)),
                  std::to_string(j + 1));
        for (int k = 1; k <= kColumns; ++k) {
            // record counts from 1 while values is flat and counts from 0: row 2, column 3 is
            // values[1 * 7 + 2], that is values[9]. The first difference ends the test.
            ASSERT_EQ(record(k), values[j * kColumns + static_cast<std::size_t>(k - 1)])
                << "row " << j + 1 << " column " << k;
        }
    }
}

}  // namespace
