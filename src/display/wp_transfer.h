#pragma once
// The picture messages of the display protocol: begin, data chunks, end and clear, each
// answered by the display with a "#WA," reply.
#include <functional>
#include <string>
#include <string_view>

#include "display/channel.h"
#include "util/clock.h"
#include "util/result.h"

namespace display {

// What the display can store, and what the picture routes accept.
inline constexpr size_t wpMinSize = 100;
inline constexpr size_t wpMaxSize = 978944;
// Picture bytes per "#WD," message.
inline constexpr size_t wpChunk = 150;

// The message given when the display does not answer in time.
inline constexpr const char* wpNoAnswer =
    "the display did not answer - install the latest display firmware first (Firmware tab)";

// Discards what the display already sent, writes `line` and waits up to `limit` for its
// "#WA," reply; returns the text after "#WA,".
util::Result<std::string> ask(const Channel& ch, std::string_view line, util::Millis limit);
// The sentence for one of the display's error codes.
std::string wpErrorText(std::string_view code);
// A reply that begins with "ERR," becomes the error of its code; others are returned.
util::Result<std::string> wpCheck(util::Result<std::string> reply);

using WpProgress = std::function<void(int percent)>;
// Sends the picture in chunks and has the display store it; `progress` gets whole percents.
util::Status sendWallpaper(const Channel& ch, std::string_view picture, const WpProgress& progress);
// Has the display remove its stored picture.
util::Status clearWallpaper(const Channel& ch);

}  // namespace display
