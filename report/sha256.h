// SHA-256 over a stream of bytes, so a raw data file of any size is hashed in constant memory.
// The digest is OpenSSL's, which uses the processor's SHA instructions where it has them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace report {

class Sha256 {
  public:
    Sha256();
    void Update(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
    std::string HexDigest();

  private:
    struct ContextDeleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context_;
};

// The digest of a whole file, read through the result-file layer in its buffer-sized pieces.
// A missing or unreadable file is a fatal error like any other read.
std::string FileSha256(const std::string& dosName);

}  // namespace report
