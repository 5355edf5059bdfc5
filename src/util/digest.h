#pragma once
// SHA-256 and MD5 digests of byte strings, as raw bytes and as lower-case hexadecimal text.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace util {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Md5Digest = std::array<std::uint8_t, 16>;

Sha256Digest sha256(std::string_view data);
Md5Digest md5(std::string_view data);
// 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);
// Lower-case hexadecimal digits of any byte string.
std::string hexLower(std::string_view bytes);

// A SHA-256 over data that arrives in pieces (a download written as it comes).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void add(std::string_view data);
    // The digest of everything added, as 64 lower-case hexadecimal digits.
    std::string hex();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace util
