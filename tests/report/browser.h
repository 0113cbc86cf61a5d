// Headless chromium as the page tests run it: found on PATH, started with a fresh profile, and
// the requests a page made read from its network log.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report/harness.h"
#include "tests/support/testenv.h"

namespace reporttest {

inline std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "";
    for (std::size_t start = 0; start <= directories.size();) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::filesystem::path candidate =
            std::filesystem::path(directories.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Chromium as the tests run it: headless, nothing of its own in the background, a fresh
// profile; without the sandbox only as root, where it refuses to start otherwise.
inline std::string Chromium(const std::string& binary, const std::filesystem::path& profile) {
    std::string command = "timeout 120 " + Quoted(binary) +
                          " --headless --disable-gpu --no-first-run --disable-background-networking"
                          " --disable-component-update --disable-sync --user-data-dir=" +
                          Quoted(profile.string());
    if (::geteuid() == 0) command += " --no-sandbox";
    return command;
}

// Chromium on PATH under either of its names; empty when there is none.
inline std::string FindChromium() {
    const std::string chromium = FindOnPath("chromium");
    return chromium.empty() ? FindOnPath("chromium-browser") : chromium;
}

// Loads dir/page, returns the DOM after loading, and leaves the network log in dir/net.json.
inline std::string DumpDom(const std::string& chromium, const std::filesystem::path& dir,
                           const std::string& page) {
    const std::string command = Chromium(chromium, dir / "profile-dom") +
                                " --log-net-log=" + Quoted((dir / "net.json").string()) +
                                " --dump-dom " + Quoted("file://" + (dir / page).string()) +
                                " >dom.html 2>chromium.err";
    EXPECT_EQ(ExitStatus(command), 0) << testsupport::ReadFile("chromium.err");
    return testsupport::ReadFile("dom.html");
}

// The requests made for the page itself (not the browser's own): in the network log they are
// the events keyed by the page's file:// origin.
inline std::vector<std::string> PageRequests(const std::string& netLog) {
    std::vector<std::string> urls;
    std::istringstream lines(netLog);
    const std::regex url("\"url\":\"([^\"]*)\"");
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"network_isolation_key\":\"file://") == std::string::npos) continue;
        std::smatch match;
        urls.push_back(std::regex_search(line, match, url) ? match[1].str() : line.substr(0, 200));
    }
    return urls;
}

}  // namespace reporttest
