// The manual page and the subcommands' own help come from two texts; they must name the same
// options. Every option of every subcommand (its long and short names) is documented in the
// subcommand's section of cli/korvant.1 and in its synopsis, and the manual names no option
// that the subcommand does not have.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "cli/commandline.h"
#include "tests/support/testenv.h"

namespace {

const std::string kManual = std::string(KORVANT_SOURCE_DIR) + "/cli/korvant.1";

// The manual's text from the line `start` (exclusive) to the next line starting with `.SS` or
// `.SH`, with roff's escaped hyphens made plain.
std::string Section(const std::string& manual, const std::string& start) {
    const std::size_t from = manual.find("\n" + start + "\n");
    if (from == std::string::npos) return "";
    const std::size_t body = from + start.size() + 2;
    std::size_t to = body;
    while ((to = manual.find("\n.S", to)) != std::string::npos) {
        if (manual.compare(to, 5, "\n.SS ") == 0 || manual.compare(to, 5, "\n.SH ") == 0) break;
        ++to;
    }
    std::string text = manual.substr(body, to == std::string::npos ? std::string::npos : to - body);
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The synopsis lines of one subcommand: from ".B korvant NAME" to the next ".br".
std::string Synopsis(const std::string& manual, const std::string& name) {
    const std::string synopsis = Section(manual, ".SH SYNOPSIS");
    const std::size_t from = synopsis.find(".B korvant " + name + "\n");
    if (from == std::string::npos) return "";
    return synopsis.substr(from, synopsis.find("\n.br", from) - from);
}

std::set<std::string> OptionsNamedIn(const std::string& text) {
    std::set<std::string> names;
    const std::regex option(R"((^|[\s"\[|])(--[a-z][a-z-]*[a-z]|-[a-zA-Z])\b)");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        names.insert((*it)[2]);
    return names;
}

std::set<std::string> OptionsOf(const CLI::Option& option) {
    std::set<std::string> names;
    for (const std::string& name : option.get_lnames())
        if (name != "help") names.insert("--" + name);
    for (const std::string& name : option.get_snames())
        if (name != "h") names.insert("-" + name);
    return names;
}

std::set<std::string> OptionsOf(const CLI::App& command) {
    std::set<std::string> names;
    for (const CLI::Option* option : command.get_options()) names.merge(OptionsOf(*option));
    return names;
}

TEST(ManualTest, EverySubcommandsOptionsAreTheManualsAndNoOthers) {
    CLI::App app("korvant");
    cli::AddSubcommands(app);
    const std::string manual = testsupport::ReadFile(kManual);
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string name = command->get_name();
        if (name == "help") continue;
        SCOPED_TRACE(name);
        const std::string section = Section(manual, ".SS " + name);
        ASSERT_FALSE(section.empty()) << "no section .SS " << name;
        EXPECT_EQ(OptionsNamedIn(section), OptionsOf(*command));
        // The synopsis shows each option by one of its names.
        const std::set<std::string> inSynopsis = OptionsNamedIn(Synopsis(manual, name));
        for (const CLI::Option* option : command->get_options()) {
            if (option->get_positional() || option->check_lname("help")) continue;
            const std::set<std::string> names = OptionsOf(*option);
            EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                    [&](const std::string& n) { return inSynopsis.count(n) > 0; }))
                << *names.begin() << " not in the synopsis";
        }
    }
}

}  // namespace
