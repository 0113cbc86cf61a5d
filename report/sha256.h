// SHA-256 (FIPS 180-4) over a stream of bytes, so a raw data file of any size is hashed in
// constant memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace report {

class Sha256 {
  public:
    Sha256();
    void Update(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
    std::string HexDigest();

  private:
    void Compress(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> block_{};
    std::size_t blockFill_ = 0;
    std::uint64_t byteCount_ = 0;
};

// The digest of a whole file, read through the result-file layer in its buffer-sized pieces.
// A missing or unreadable file is a fatal error like any other read.
std::string FileSha256(const std::string& dosName);

}  // namespace report
