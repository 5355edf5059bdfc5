/*
 * Builds the literal in one pass over the UTF-8 bytes, so it's becomes 'it''s' and an empty text
 * becomes ''.
 */
#include "platform/script_quote.h"

namespace platform {

std::string scriptLiteral(std::string_view text) {
    std::string out = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            out += "''";
            continue;
        }
        // U+2018..U+201B in UTF-8: E2 80 98..9B.
        if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
            static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
            // The three bytes are repeated as one unit, since doubling single bytes would break
            // the UTF-8 sequence.
            std::string_view quote = text.substr(i, 3);
            out.append(quote).append(quote);
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out + "'";
}

}  // namespace platform
