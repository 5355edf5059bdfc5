#include "platform/windows/cmdline.h"

namespace platform::win {

std::string quoteArg(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(arg);
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they are
        // taken as they are.
        out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        out += c;
        slashes = 0;
    }
    // Backslashes before the closing quote are doubled, so that they do not escape it.
    out.append(2 * slashes, '\\');
    out += '"';
    return out;
}

std::string commandLine(std::string_view program, const std::vector<std::string>& args) {
    const bool blank = program.empty() || program.find_first_of(" \t") != std::string_view::npos;
    std::string line;
    if (blank) line += '"';
    line.append(program);
    if (blank) line += '"';
    for (const auto& a : args) line.append(" ").append(quoteArg(a));
    return line;
}

}  // namespace platform::win
