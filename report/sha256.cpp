/*
 * Wraps OpenSSL's digest calls so that every failure becomes std::bad_alloc. The constructor
 * starts the digest, Update adds bytes and HexDigest ends it, so no Update may follow HexDigest.
 * FileSha256 runs this sequence over the file's buffer.
 */
#include "report/sha256.h"

#include <new>

#include "resultfiles/textfiles.h"

namespace report {

namespace {

// OpenSSL's SHA-256 fails only when it cannot allocate its state, which the program reports as
// it reports every failed allocation.
void Require(int succeeded) {
    if (succeeded != 1) throw std::bad_alloc();
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
    Require(EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr));
}

// May be called repeatedly; the digest depends on the bytes in order, not on how they were split.
void Sha256::Update(std::string_view bytes) {
    Require(EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()));
}

std::string Sha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestBytes = 0;
    Require(EVP_DigestFinal_ex(context_.get(), digest, &digestBytes));
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < digestBytes; ++i) {
        // High half first: byte 0xa7 becomes "a7".
        hex.push_back(kHexDigits[digest[i] >> 4]);
        hex.push_back(kHexDigits[digest[i] & 15]);
    }
    return hex;
}

std::string FileSha256(const std::string& dosName) {
    resultfiles::InputFile file(dosName);
    Sha256 hash;
    while (file.Fill()) {
        hash.Update(
            std::string_view(file.Cursor(), static_cast<std::size_t>(file.End() - file.Cursor())));
        // Marks the whole piece as consumed before the next Fill.
        file.SetCursor(file.End());
    }
    return hash.HexDigest();
}

}  // namespace report
