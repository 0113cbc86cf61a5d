// Test support: a fresh working directory per test, scripted keys, files as strings, and the
// screen dumped as text and attributes for golden comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "screen/printer.h"
#include "screen/terminal.h"
#include "tests/support/fakeprinter.h"

namespace testsupport {

// Runs each test in a new empty directory (the working directory), removed afterwards.
// Installs a scripted back end with no keys and a fake printer that is ready.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;
    FakePrinter printer;

  private:
    std::filesystem::path previous_;
};

// Installs a scripted back end with these keys and a fresh in-memory screen.
void UseKeys(std::string keys, std::vector<screen::ScriptedKey> keysAtTime = {});

// The number of the core::FatalError the action raised; 0 when it returned normally.
int FatalErrorNumber(const std::function<void()>& action);

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// The in-memory screen as the tests read and set it: a row (1..25) as 80 CP437 bytes, the
// attribute of a cell (absolute, 1-based; 0 outside the screen), and the current attribute set
// whole (bits 0-3 foreground, 4-6 background, 7 blink).
std::string RowText(int row);
std::uint8_t AttributeAt(int column, int row);
void SetAttribute(std::uint8_t attribute);

// The 25 rows as UTF-8 text, each followed by '\n' (trailing blanks kept).
std::string ScreenText();
// One screen row (1..25) as UTF-8, trailing blanks removed.
std::string Row(int row);

// Golden dump: 25 rows of text each ended by '|', then 25 rows of attribute letters (one per
// cell, with a legend line), then the cursor line. Compared with tests/golden/<name>.txt;
// UPDATE_GOLDEN=1 rewrites the file instead.
std::string DumpScreen();
void ExpectGolden(const std::string& name, const std::string& actual);

}  // namespace testsupport
