/*
 * Runs a system tool through runHidden and sorts the outcomes: a tool that did not start or
 * overran its limit becomes an error, while one that ended comes back as a ToolRun, even with a
 * non-zero exit code. Callers therefore check exitCode themselves and can hand a failed run to
 * complaint for its text. powershellQuote works on its own and builds a literal for a script.
 */
#include "platform/windows/tool.h"

#include "platform/process.h"
#include "util/format.h"
#include "util/text.h"

namespace platform::win {

util::Result<ToolRun> runTool(const std::string& tool, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit) {
    auto run = runHidden(tool, args, limit);
    if (!run) return util::fail(run.error());
    if (run->timedOut)
        return util::fail(tool + ": ended after its time limit of " + util::formatDuration(limit));
    return ToolRun{util::trim(run->output), run->exitCode};
}

std::string complaint(const ToolRun& run) {
    return run.output.empty() ? "exit status " + std::to_string(run.exitCode) : run.output;
}

std::string powershellQuote(std::string_view text) {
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
            std::string_view quote = text.substr(i, 3);
            out.append(quote).append(quote);
            // Together with the loop's own step this passes the three bytes.
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out + "'";
}

}  // namespace platform::win
