#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding), as the display's picture messages carry
// their data.
#include <optional>
#include <string>
#include <string_view>

namespace util {

std::string base64Encode(std::string_view bytes);
// Nothing when the text is not padded standard Base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace util
