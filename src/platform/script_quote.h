#pragma once
// Handing a text to the system's script shell as data: a literal in single quotes, inside which
// the shell interprets no character.
#include <string>
#include <string_view>

namespace platform {

// The text in single quotes with every single quote doubled. The shell also takes the
// typographic single quotes (U+2018 to U+201B) as quotes, so those are doubled too.
std::string scriptLiteral(std::string_view text);

}  // namespace platform
