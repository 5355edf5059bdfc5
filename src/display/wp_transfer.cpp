/*
 * Carries out picture transfers as questions and answers over a channel: each message goes out
 * through ask, which waits for the "#WA," reply, and wpCheck turns an "ERR," reply into an error.
 * A transfer is begun with size and checksum, then sent in chunks by ascending offset, then ended.
 * Nothing is kept between calls, so a new transfer starts again at offset 0.
 */
#include "display/wp_transfer.h"

#include <zlib.h>

#include <array>

#include "util/base64.h"
#include "util/format.h"
#include "util/text.h"

namespace display {

namespace {

using namespace std::chrono_literals;

constexpr auto beginLimit = 40s;
constexpr auto chunkLimit = 5s;
constexpr auto endLimit = 30s;
constexpr auto clearLimit = 15s;
constexpr int chunkAttempts = 3;
// Leftovers a display may have queued before a question: read away, but not for ever.
constexpr int drainReads = 1000;
constexpr size_t maxPending = 4096;

// Drops the "\r" that a "\r\n" ending leaves, since ask splits at "\n" alone; "OK\r" would
// otherwise not equal "OK".
std::string trimLine(std::string_view s) {
    auto isTrim = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t b = 0, e = s.size();
    while (b < e && isTrim(s[b])) ++b;
    while (e > b && isTrim(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Stops at the first read that returns nothing. After 1000 reads, at most 512,000 bytes, it still
// reports success; only a read error fails.
util::Status drain(const Channel& ch) {
    std::array<char, 512> buf;
    for (int i = 0; i < drainReads; ++i) {
        auto n = ch.read(buf.data(), buf.size(), shortWait);
        if (!n) return util::fail(n.error());
        if (*n == 0) break;
    }
    return {};
}

std::string unexpected(const std::string& reply) {
    return "unexpected reply " + util::quote(reply) + " from the display";
}

uint32_t crc32Of(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB per call; pictures are far smaller.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return static_cast<uint32_t>(crc);
}

// Succeeds only when the display answers with the offset that follows this chunk: a full chunk at
// offset 150 needs the reply "300".
util::Result<std::string> sendChunk(const Channel& ch, std::string_view picture, size_t off) {
    const auto chunk = picture.substr(off, wpChunk);
    const std::string line = "#WD," + std::to_string(off) + "," + util::base64Encode(chunk);
    util::Result<std::string> reply;
    // Each attempt repeats the same offset. A lost answer is recognised by words in wpNoAnswer, so
    // rewording that message can end the retries.
    for (int attempt = 1; attempt <= chunkAttempts; ++attempt) {
        reply = wpCheck(ask(ch, line, chunkLimit));
        // Only a lost answer is worth asking again; any other error ends the transfer.
        if (reply || !util::containsText(reply.error(), "did not answer")) break;
    }
    if (!reply)
        return util::fail(util::sprintf("%s (after %zu of %zu bytes)", reply.error().c_str(), off,
                                        picture.size()));
    if (*reply != std::to_string(off + chunk.size())) return util::fail(unexpected(*reply));
    return reply;
}

}  // namespace

util::Result<std::string> ask(const Channel& ch, std::string_view line, util::Millis limit) {
    if (auto st = drain(ch); !st) return util::fail(st.error());
    if (auto st = writeLine(ch, line); !st) return util::fail(st.error());
    const auto start = util::now();
    // Kept across reads because a reply may arrive in pieces. Complete lines without "#WA," are
    // skipped, and whatever follows the reply is dropped on return.
    std::string pending;
    std::array<char, 512> buf;
    while (util::now() - start < limit) {
        auto n = ch.read(buf.data(), buf.size(), shortWait);
        if (!n) return util::fail(n.error());
        pending.append(buf.data(), *n);
        for (size_t at; (at = pending.find('\n')) != std::string::npos;) {
            std::string got = trimLine(std::string_view(pending).substr(0, at));
            pending.erase(0, at + 1);
            if (got.starts_with("#WA,")) return got.substr(4);
        }
        // Only an unfinished line is left here; dropping it past 4096 bytes bounds the memory when
        // no line end comes.
        if (pending.size() > maxPending) pending.clear();
    }
    return util::fail(wpNoAnswer);
}

std::string wpErrorText(std::string_view code) {
    const std::string c(code);
    if (c == "crc") return "transfer was corrupted (checksum mismatch) - try again";
    if (c == "seq" || c == "data" || c == "short" || c == "format" || c == "notstarted")
        return "transfer went out of step (" + c + ") - try again";
    if (c == "read" || c == "erase" || c == "write") return "the display could not write its flash (" + c + ")";
    if (c == "size") return "picture too large for the display's storage";
    if (c == "nopartition") return "this display firmware has no picture storage - update the display firmware";
    return c;
}

// "ERR,crc" becomes the checksum sentence, for example. A failed result passes through unchanged,
// so sendChunk still sees the no-answer message.
util::Result<std::string> wpCheck(util::Result<std::string> reply) {
    if (reply && reply->starts_with("ERR,")) return util::fail(wpErrorText(std::string_view(*reply).substr(4)));
    return reply;
}

util::Status sendWallpaper(const Channel& ch, std::string_view picture, const WpProgress& progress) {
    if (picture.size() < wpMinSize || picture.size() > wpMaxSize)
        return util::fail(util::sprintf("picture size %zu bytes is outside what the display can store",
                                        picture.size()));
    const uint32_t crc = crc32Of(picture);
    progress(0);
    // The checksum covers the whole picture and is sent as eight zero-padded hex digits.
    auto begun = wpCheck(ask(ch, util::sprintf("#WB,%zu,%08x", picture.size(), crc), beginLimit));
    if (!begun) return util::fail(begun.error() + " (while starting the transfer)");
    for (size_t off = 0; off < picture.size(); off += wpChunk) {
        if (auto r = sendChunk(ch, picture, off); !r) return util::fail(r.error());
        // Capped because the last chunk may be short: with 1000 bytes, offset 900 gives 1000 and
        // 100%, not 1050 and 105%.
        const size_t next = std::min(off + wpChunk, picture.size());
        progress(static_cast<int>(next * 100 / picture.size()));
    }
    auto ended = wpCheck(ask(ch, "#WE", endLimit));
    if (!ended) return util::fail(ended.error());
    if (*ended != "OK") return util::fail(unexpected(*ended));
    progress(100);
    return {};
}

util::Status clearWallpaper(const Channel& ch) {
    auto r = wpCheck(ask(ch, "#WC", clearLimit));
    if (!r) return util::fail(r.error());
    if (*r != "OK") return util::fail(unexpected(*r));
    return {};
}

}  // namespace display
