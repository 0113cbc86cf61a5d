// Test support for the interchange tests: imports run in the test's folder, and the same
// table written as SPSS, Stata and SAS files with ReadStat's writer.
#pragma once

#include <fcntl.h>
#include <readstat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "interchange/interchange.h"
#include "tests/support/testenv.h"

namespace tables {

struct ImportResult {
    int status = 0;       // 0, or the InterchangeError's status
    std::string message;  // the error's message
    std::string notes;    // what went to the notes stream
    std::string data;     // NAME.dat as written, empty when none
};

// A small table: column names, which columns hold strings, and the rows (nullopt: missing).
struct Table {
    std::vector<std::string> names;
    std::vector<bool> isString;
    std::vector<std::vector<std::optional<std::string>>> rows;  // numbers as decimal text
};

namespace detail {

inline ssize_t WriteBytes(const void* bytes, size_t length, void* context) {
    return ::write(*static_cast<int*>(context), bytes, length);
}

inline void Check(readstat_error_t error) {
    if (error != READSTAT_OK) throw std::runtime_error(readstat_error_message(error));
}

inline readstat_error_t BeginWriting(readstat_writer_t* writer, const std::string& path, int* fd,
                                     long rows) {
    const auto endsWith = [&](const char* extension) { return path.ends_with(extension); };
    if (endsWith(".zsav")) {
        readstat_writer_set_compression(writer, READSTAT_COMPRESS_BINARY);
        return readstat_begin_writing_sav(writer, fd, rows);
    }
    if (endsWith(".sav")) return readstat_begin_writing_sav(writer, fd, rows);
    if (endsWith(".por")) return readstat_begin_writing_por(writer, fd, rows);
    if (endsWith(".dta")) return readstat_begin_writing_dta(writer, fd, rows);
    if (endsWith(".sas7bdat")) return readstat_begin_writing_sas7bdat(writer, fd, rows);
    if (endsWith(".xpt")) return readstat_begin_writing_xport(writer, fd, rows);
    throw std::runtime_error("no ReadStat writer for " + path);
}

}  // namespace detail

// Imports `path` as NAME (the delimited reader unless the extension names a statistics file).
inline ImportResult Import(const std::string& path, interchange::ImportOptions options = {},
                           const std::string& name = "T") {
    ImportResult result;
    options.inputPath = path;
    options.name = name;
    std::ostringstream notes;
    try {
        auto source =
            interchange::IsStatisticsFile(path)
                ? interchange::OpenStatisticsFile(path)
                : interchange::OpenDelimitedText(path, options.delimiter, options.decimal);
        interchange::ImportTable(*source, options, notes);
    } catch (const interchange::InterchangeError& error) {
        result.status = error.status;
        result.message = error.what();
    }
    result.notes = notes.str();
    if (std::filesystem::exists(name + ".dat")) result.data = testsupport::ReadFile(name + ".dat");
    return result;
}

// Writes the table with ReadStat in the format its extension names (.sav .zsav .por .dta
// .sas7bdat .xpt). Numbers are the doubles strtod makes of their text.
inline void WriteWithReadStat(const Table& table, const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    readstat_writer_t* writer = readstat_writer_init();
    readstat_set_data_writer(writer, detail::WriteBytes);
    readstat_writer_set_file_timestamp(writer, 1767225600);  // fixed, so the bytes repeat
    std::vector<readstat_variable_t*> variables;
    for (std::size_t k = 0; k < table.names.size(); ++k) {
        std::size_t width = 1;
        for (const auto& row : table.rows) {
            if (table.isString[k] && row[k]) width = std::max(width, row[k]->size());
        }
        variables.push_back(
            readstat_add_variable(writer, table.names[k].c_str(),
                                  table.isString[k] ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
                                  table.isString[k] ? width : 0));
    }
    detail::Check(detail::BeginWriting(writer, path, &fd, static_cast<long>(table.rows.size())));
    for (const auto& row : table.rows) {
        detail::Check(readstat_begin_row(writer));
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (!row[k]) {
                detail::Check(readstat_insert_missing_value(writer, variables[k]));
            } else if (table.isString[k]) {
                detail::Check(readstat_insert_string_value(writer, variables[k], row[k]->c_str()));
            } else {
                detail::Check(readstat_insert_double_value(writer, variables[k],
                                                           std::strtod(row[k]->c_str(), nullptr)));
            }
        }
        detail::Check(readstat_end_row(writer));
    }
    detail::Check(readstat_end_writing(writer));
    readstat_writer_free(writer);
    ::close(fd);
}

// The same table as CSV (missing cells empty).
inline std::string AsCsv(const Table& table) {
    std::string csv;
    for (std::size_t k = 0; k < table.names.size(); ++k) csv += (k ? "," : "") + table.names[k];
    csv += "\r\n";
    for (const auto& row : table.rows) {
        for (std::size_t k = 0; k < row.size(); ++k) csv += (k ? "," : "") + row[k].value_or("");
        csv += "\r\n";
    }
    return csv;
}

}  // namespace tables
