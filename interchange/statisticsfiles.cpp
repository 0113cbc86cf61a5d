// SPSS, Stata and SAS files through ReadStat. ReadStat calls back once per value, row after
// row; a row is handed on when its last column has come. Nothing may unwind through ReadStat's
// C frames, so a failure in a handler is kept and raised after the parse has stopped.
#include <readstat.h>
#include <sysexits.h>
#include <unistd.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fatalerror.h"
#include "interchange/interchange.h"

namespace interchange {

namespace {

constexpr std::uintmax_t kTransportRecord = 80;

using Parse = readstat_error_t (*)(readstat_parser_t*, const char*, void*);

struct Format {
    std::string_view extension;
    std::string_view kind;
    Parse parse;
};

// .zsav is the compressed form of .sav; the same parser reads both.
constexpr Format kFormats[] = {
    {".sav", "SPSS", readstat_parse_sav},          {".zsav", "SPSS", readstat_parse_sav},
    {".por", "SPSS portable", readstat_parse_por}, {".dta", "Stata", readstat_parse_dta},
    {".sas7bdat", "SAS", readstat_parse_sas7bdat}, {".xpt", "SAS transport", readstat_parse_xport},
};

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

const Format* FormatOf(const std::string& path) {
    const std::string lower = LowerAscii(path);
    for (const Format& format : kFormats) {
        if (lower.ends_with(format.extension)) return &format;
    }
    return nullptr;
}

class StatisticsFile final : public TableSource {
  public:
    StatisticsFile(const std::string& path, const Format& format) : path_(path), format_(format) {
        Parse(nullptr);  // only the variables
    }
    const std::vector<Column>& Columns() const override { return columns_; }
    void ForEachRow(const RowHandler& row) override { Parse(&row); }

  private:
    struct Context {
        StatisticsFile* self;
        const RowHandler* row;
        std::vector<Cell> cells;
        std::vector<std::string> texts;  // the string values of the current row
        std::exception_ptr failure;
        std::string message;
        std::int64_t declaredRows = -1;  // as the file's header gives it; -1 where it has none
        std::int64_t rowsHanded = 0;
    };

    static int OnMetadata(readstat_metadata_t* metadata, void* data) {
        static_cast<Context*>(data)->declaredRows = readstat_get_row_count(metadata);
        return READSTAT_HANDLER_OK;
    }

    static int OnVariable(int, readstat_variable_t* variable, const char*, void* data) {
        auto* context = static_cast<Context*>(data);
        if (context->row != nullptr) return READSTAT_HANDLER_OK;
        const char* name = readstat_variable_get_name(variable);
        context->self->columns_.push_back(
            {name == nullptr ? std::string() : std::string(name),
             readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_STRING});
        return READSTAT_HANDLER_OK;
    }

    static int OnValue(int observation, readstat_variable_t* variable, readstat_value_t value,
                       void* data) {
        auto* context = static_cast<Context*>(data);
        try {
            core::RaiseUserBreakIfRequested();
            const auto index = static_cast<std::size_t>(readstat_variable_get_index(variable));
            if (index >= context->cells.size()) return READSTAT_HANDLER_OK;
            Cell& cell = context->cells[index];
            cell = Cell{};
            if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING) {
                const char* text = readstat_string_value(value);
                context->texts[index] = text == nullptr ? "" : text;
                cell.text = context->texts[index];
                cell.kind = cell.text.empty() ? CellKind::Missing : CellKind::Text;
            } else if (!readstat_value_is_missing(value, variable)) {
                cell.number = readstat_double_value(value);
                cell.kind = std::isfinite(cell.number) ? CellKind::Number : CellKind::Missing;
            }
            if (index + 1 == context->cells.size()) {
                context->rowsHanded = static_cast<std::int64_t>(observation) + 1;
                (*context->row)(context->rowsHanded, context->cells);
            }
            return READSTAT_HANDLER_OK;
        } catch (...) {
            context->failure = std::current_exception();
            return READSTAT_HANDLER_ABORT;
        }
    }

    static void OnError(const char* message, void* data) {
        auto* context = static_cast<Context*>(data);
        if (context->message.empty() && message != nullptr) context->message = message;
    }

    // With no row handler only the variables are read (a row limit of one row keeps that
    // cheap; ReadStat counts a limit of 0 as none).
    void Parse(const RowHandler* row) {
        ::close(OpenRegularFile(path_));
        RefuseCutTransportFile();
        Context context{this, row, {}, {}, nullptr, {}};
        context.cells.resize(columns_.size());
        context.texts.resize(columns_.size());
        readstat_parser_t* parser = readstat_parser_init();
        readstat_set_variable_handler(parser, OnVariable);
        readstat_set_error_handler(parser, OnError);
        readstat_set_metadata_handler(parser, OnMetadata);
        if (row != nullptr) {
            readstat_set_value_handler(parser, OnValue);
        } else {
            readstat_set_row_limit(parser, 1);
        }
        const readstat_error_t error = format_.parse(parser, path_.c_str(), &context);
        readstat_parser_free(parser);
        if (context.failure) std::rethrow_exception(context.failure);
        if (error == READSTAT_ERROR_OPEN) {
            throw InterchangeError(EX_NOINPUT, "cannot open " + path_);
        }
        if (error != READSTAT_OK) {
            std::string message = path_ + ": not a readable " + std::string(format_.kind) +
                                  " file (" + readstat_error_message(error);
            if (!context.message.empty()) message += ": " + context.message;
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
                message.pop_back();
            }
            throw InterchangeError(EX_DATAERR, message + ")");
        }
        if (row != nullptr && context.declaredRows >= 0 &&
            context.rowsHanded < context.declaredRows) {
            throw InterchangeError(EX_DATAERR, path_ + " is cut short: its header declares " +
                                                   std::to_string(context.declaredRows) +
                                                   " rows, the data ends after row " +
                                                   std::to_string(context.rowsHanded));
        }
    }

    // A SAS transport file is made of whole 80-byte records, the last one padded; a length that
    // is no multiple of 80 shows the file was cut. (A cut on a record boundary cannot be seen:
    // the format keeps no count of its rows.)
    void RefuseCutTransportFile() const {
        if (format_.parse != readstat_parse_xport) return;
        std::error_code unknown;
        const std::uintmax_t length = std::filesystem::file_size(path_, unknown);
        if (unknown || length % kTransportRecord == 0) return;
        throw InterchangeError(EX_DATAERR, path_ + " is cut short: " + std::to_string(length) +
                                               " bytes, the last record ends after byte " +
                                               std::to_string(length - length % kTransportRecord) +
                                               " of records of 80 bytes");
    }

    std::string path_;
    const Format& format_;
    std::vector<Column> columns_;
};

}  // namespace

bool IsStatisticsFile(const std::string& path) {
    return FormatOf(path) != nullptr;
}

std::unique_ptr<TableSource> OpenStatisticsFile(const std::string& path) {
    const Format* format = FormatOf(path);
    if (format == nullptr) throw InterchangeError(EX_DATAERR, path + ": not a statistics file");
    return std::make_unique<StatisticsFile>(path, *format);
}

}  // namespace interchange
