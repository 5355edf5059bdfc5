// Digests against published test vectors, whole and in pieces.
#include "util/digest.h"

#include <gtest/gtest.h>

namespace {

TEST(Digest, KnownVectors) {
    EXPECT_EQ(util::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(util::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto m = util::md5("abc");
    // md5 returns raw bytes while hexLower reads characters, hence the cast with an explicit
    // length.
    EXPECT_EQ(util::hexLower({reinterpret_cast<const char*>(m.data()), m.size()}), "900150983cd24fb0d6963f7d28e17f72");
    util::Sha256Stream s;
    std::string million(1000000, 'a');
    // Feeds 244 pieces of 4096 bytes and a last one of 576, which substr cuts to what is left.
    for (size_t i = 0; i < million.size(); i += 4096) s.add(std::string_view(million).substr(i, 4096));
    EXPECT_EQ(s.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
