// The streaming SHA-256 against the FIPS 180-4 examples, fed in every split, and a whole file
// against sha256sum.
#include "report/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/testenv.h"

namespace {

// Hashes text in consecutive pieces of the given size, so a test can compare different splits of
// one message. substr clamps the last piece to what is left, and an empty text makes no Update
// call at all. A piece of 0 would never advance through a non-empty text.
std::string Digest(const std::string& text, std::size_t piece) {
    report::Sha256 hash;
    for (std::size_t at = 0; at < text.size(); at += piece)
        hash.Update(std::string_view(text).substr(at, piece));
    return hash.HexDigest();
}

TEST(ReportSha256, KnownVectorsInEveryPieceSize) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // 55 bytes: the length just fits the last block; 64: the padding needs a block of its own.
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    };
    for (const auto& [text, digest] : cases) {
        // The whole text goes in as one Update; the floor of 1 keeps the step above zero for the
        // empty case.
        const std::string whole = Digest(text, std::max<std::size_t>(text.size(), 1));
        EXPECT_EQ(whole, digest) << text;
        // These sizes straddle the 64-byte block: the 112-byte text in pieces of 63 arrives as 63
        // + 49, so the second piece completes one block and leaves 48 bytes over.
        for (std::size_t piece : {1u, 3u, 63u, 64u, 65u})
            EXPECT_EQ(Digest(text, piece), whole) << piece;
    }
}

TEST(ReportSha256, MillionAs) {
    // 244 full pieces and one of 576 bytes; the total is exactly 15625 blocks, so the padding
    // takes a block of its own.
    EXPECT_EQ(Digest(std::string(1000000, 'a'), 4096),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

class ReportSha256File : public testsupport::TempDirTest {};

TEST_F(ReportSha256File, FileDigestMatchesSha256sum) {
    std::filesystem::copy_file(std::string(KORVANT_SOURCE_DIR) + "/examples/HS9.dat",
                               dir / "HS9.dat");
    const std::string path = (dir / "HS9.dat").string();
    std::string expected;
    if (std::FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r")) {
        char buffer[128] = {};
        // The digest is the first 64 characters of the output line, ahead of the file name.
        if (std::fgets(buffer, sizeof buffer, pipe)) expected.assign(buffer, 64);
        pclose(pipe);
    }
    // If the command gave no output, expected is still empty and the test stops here.
    ASSERT_EQ(expected.size(), 64u);
    // The DOS-style name, with drive and upper-case extension, must reach the copy in dir.
    EXPECT_EQ(report::FileSha256("C:\\HS9.DAT"), expected);
}

}  // namespace
