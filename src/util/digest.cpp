/*
 * Computes digests through libgcrypt, either in one call over a whole buffer or piece by piece
 * with Sha256Stream. Both ways pass through initGcrypt first, and the hexadecimal forms share
 * hexLower.
 */
#include "util/digest.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>

namespace util {

namespace {

// The library must be told once that the program is ready to use it; digests need no secure
// memory.
void initGcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The version check initialises the library and has to come before the control calls.
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// N must equal the digest length of algo, because libgcrypt writes that many bytes into out.
template <size_t N>
std::array<std::uint8_t, N> digestOf(int algo, std::string_view data) {
    initGcrypt();
    std::array<std::uint8_t, N> out{};
    gcry_md_hash_buffer(algo, out.data(), data.data(), data.size());
    return out;
}

// The view points into digest and must not outlive it; in sha256Hex the temporary lasts until
// hexLower has returned.
std::string_view bytesOf(const auto& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace

Sha256Digest sha256(std::string_view data) { return digestOf<32>(GCRY_MD_SHA256, data); }

Md5Digest md5(std::string_view data) { return digestOf<16>(GCRY_MD_MD5, data); }

std::string sha256Hex(std::string_view data) { return hexLower(bytesOf(sha256(data))); }

std::string hexLower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct Sha256Stream::Impl {
    gcry_md_hd_t hd = nullptr;
};

Sha256Stream::Sha256Stream() : impl_(std::make_unique<Impl>()) {
    initGcrypt();
    // If opening fails, hd stays null: add then does nothing and hex returns empty text.
    gcry_md_open(&impl_->hd, GCRY_MD_SHA256, 0);
}

Sha256Stream::~Sha256Stream() {
    if (impl_->hd) gcry_md_close(impl_->hd);
}

void Sha256Stream::add(std::string_view data) {
    if (impl_->hd) gcry_md_write(impl_->hd, data.data(), data.size());
}

std::string Sha256Stream::hex() {
    if (!impl_->hd) return {};
    // Reading finalises the hash, so all data must be added before hex is called.
    const unsigned char* d = gcry_md_read(impl_->hd, GCRY_MD_SHA256);
    return d ? hexLower({reinterpret_cast<const char*>(d), 32}) : std::string();
}

}  // namespace util
