/*
 * Puts each test in a temporary directory with scripted keys and a fake printer, then reads the
 * in-memory screen and files back as strings. The fixture enters the directory before it sets up
 * the back end, and undoes its steps when the test ends. Screen readers go through RowText and
 * AttributeAt, whose bounds checks keep them inside the cell array. DumpScreen joins text,
 * attributes and cursor into one string, which ExpectGolden compares with a stored file or, on
 * request, stores.
 */
#include "tests/support/testenv.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/fatalerror.h"

namespace testsupport {

namespace {

// Covers code points below 0x10000, which is enough for CP437. U+2550, a double line, takes the
// last branch and gives E2 95 90.
std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string RowUtf8(int row) {
    std::string out;
    // Read as unsigned, since a plain char may be signed and would turn codes from 128 up
    // negative.
    for (unsigned char ch : RowText(row)) out += Utf8(screen::Cp437ToUnicode(ch));
    return out;
}

}  // namespace

std::string RowText(int row) {
    std::string text(screen::kScreenColumns, ' ');
    if (row < 1 || row > screen::kScreenRows) return text;
    for (int column = 1; column <= screen::kScreenColumns; ++column)
        text[column - 1] = static_cast<char>(screen::Cells().cells[row - 1][column - 1].ch);
    return text;
}

std::uint8_t AttributeAt(int column, int row) {
    if (column < 1 || row < 1 || column > screen::kScreenColumns || row > screen::kScreenRows)
        return 0;
    return screen::Cells().cells[row - 1][column - 1].attr;
}

// The foreground with the blink bit first, then the background: together the whole byte.
void SetAttribute(std::uint8_t attribute) {
    // The blink bit travels with the foreground: 0x87 splits into foreground 0x87 and background
    // 0, 0x70 into foreground 0 and background 7.
    screen::SetForeground(attribute & 0x8F);
    screen::SetBackground((attribute >> 4) & 0x07);
}

void TempDirTest::SetUp() {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "korvant-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself. On failure the ASSERT leaves SetUp before the
    // working directory has changed.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::filesystem::current_path(dir);
    UseKeys("");
    screen::UsePrinter(&printer);
}

void TempDirTest::TearDown() {
    // The printer is a member of the fixture, so it is detached before it is destroyed.
    screen::UsePrinter(nullptr);
    std::filesystem::current_path(previous_);
    // With an error code, a directory that cannot be removed does not throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void UseKeys(std::string keys, std::vector<screen::ScriptedKey> keysAtTime) {
    screen::UseBackend(screen::MakeScriptedBackend(std::move(keys), std::move(keysAtTime)));
    screen::InitScreen();
}

int FatalErrorNumber(const std::function<void()>& action) {
    try {
        action();
    } catch (const core::FatalError& error) {
        // Only core::FatalError is caught; another exception passes on to the caller.
        return error.number;
    }
    return 0;
}

void WriteFile(const std::string& path, const std::string& content) {
    // Binary, so that the \r\n pairs of the result files stay as given on every platform.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, which ExpectGolden takes as missing.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string ScreenText() {
    std::string out;
    for (int row = 1; row <= screen::kScreenRows; ++row) out += RowUtf8(row) + "\n";
    return out;
}

std::string Row(int row) {
    std::string text = RowText(row);
    // On a blank row the search gives npos, and adding 1 wraps it to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    std::string out;
    for (unsigned char ch : text) out += Utf8(screen::Cp437ToUnicode(ch));
    return out;
}

std::string DumpScreen() {
    // Attribute letters: '.' for 07 (normal), 'R' for 70 (reverse), 'B' for 87 (blink),
    // other attributes get 'a', 'b', ... in increasing value, listed in the legend.
    std::map<int, char> letters{{0x07, '.'}, {0x70, 'R'}, {0x87, 'B'}};
    std::map<int, char> others;
    for (int row = 1; row <= screen::kScreenRows; ++row)
        for (int column = 1; column <= screen::kScreenColumns; ++column) {
            int attr = AttributeAt(column, row);
            if (!letters.count(attr)) others[attr] = 0;
        }
    char next = 'a';
    // Letters follow the order of the map: with 0F and 1F on the screen, 0F gets 'a' and 1F 'b'. A
    // new lower attribute therefore shifts the letters after it.
    for (auto& [attr, letter] : others) letters[attr] = next++;
    std::ostringstream out;
    for (int row = 1; row <= screen::kScreenRows; ++row) out << RowUtf8(row) << "|\n";
    out << "attributes:";
    for (auto [attr, letter] : letters) {
        char code[8];
        std::snprintf(code, sizeof code, " %c=%02X", letter, attr);
        out << code;
    }
    out << "\n";
    for (int row = 1; row <= screen::kScreenRows; ++row) {
        for (int column = 1; column <= screen::kScreenColumns; ++column)
            out << letters[AttributeAt(column, row)];
        out << "|\n";
    }
    out << "cursor: " << screen::CursorScreenColumn() << "," << screen::CursorScreenRow()
        << (screen::CursorVisible() ? " visible" : " hidden") << "\n";
    return out.str();
}

void ExpectGolden(const std::string& name, const std::string& actual) {
    std::string path = std::string(KORVANT_SOURCE_DIR) + "/tests/golden/" + name + ".txt";
    const char* update = std::getenv("UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, actual);
        return;
    }
    std::string expected = ReadFile(path);
    ASSERT_FALSE(expected.empty()) << "no golden file " << path << " (run with UPDATE_GOLDEN=1)";
    if (expected == actual) return;
    std::istringstream e(expected), a(actual);
    std::string el, al;
    for (int line = 1;; ++line) {
        bool more = static_cast<bool>(std::getline(e, el));
        bool moreActual = static_cast<bool>(std::getline(a, al));
        if (!more && !moreActual) break;
        // A text that has ended can leave an empty string, so an extra blank line in the other
        // shows only in the flags.
        if (el != al || more != moreActual) {
            ADD_FAILURE() << "golden " << name << " differs at line " << line
                          << "\nexpected: " << el << "\nactual:   " << al;
            return;
        }
    }
    // Reached when the lines agree but the strings do not, as with a missing final newline.
    ADD_FAILURE() << "golden " << name << " differs";
}

}  // namespace testsupport
