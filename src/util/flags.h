#pragma once
// The command-line option parser of both programs. It follows the rules users of the earlier
// programs know: one or two leading dashes, "-name=value" or "-name value" for text and
// duration options, switches true when named alone (or "=true"/"=false"), parsing stops at the
// first argument that is not an option or after "--", and the messages and usage text read
// exactly as they always did.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace util {

struct FlagSet {
    using Target = std::variant<bool*, std::string*, std::chrono::nanoseconds*>;
    // Looks at a parsed duration before it is stored: empty text accepts it, any other text is
    // the reason it is refused ("must be at least 100ms"), reported like a malformed value.
    using DurationCheck = std::function<std::string(std::chrono::nanoseconds)>;
    struct Flag {
        std::string name;
        std::string usage;
        std::string defValue;  // the default as text: "false", "1s", the string itself
        Target target;
        DurationCheck check;  // durations only; none accepts every value that parses
    };

    // Shown in "Usage of <name>:" (the program path); an empty name gives "Usage:".
    std::string name;
    std::vector<Flag> flags;  // in definition order

    // Each definition stores the default in the target at once.
    void boolVar(bool* target, std::string flagName, bool def, std::string usage);
    void stringVar(std::string* target, std::string flagName, std::string def, std::string usage);
    void durationVar(std::chrono::nanoseconds* target, std::string flagName,
                     std::chrono::nanoseconds def, std::string usage, DurationCheck check = {});
};

struct FlagParse {
    enum class Outcome { ok, help, error };
    Outcome outcome = Outcome::ok;
    std::string error;              // the message line (without line end) for Outcome::error
    std::vector<std::string> args;  // the arguments after the options
};

// Parses the arguments (without the program path) into the targets. Writes nothing.
FlagParse parseFlags(FlagSet& fs, const std::vector<std::string>& args);

// "Usage of <name>:" followed by `flagDefaults`.
std::string flagUsage(const FlagSet& fs);
// One entry per option in ascending order of name: "  -name type", then the help text on the
// next line after four blanks and a tab (on the same line after a tab for one-letter switches),
// then " (default ...)" unless the default is the zero value.
std::string flagDefaults(const FlagSet& fs);

// Parses the command line as a program does at start: on an error the message and the usage go
// to `errOut` (standard error) and the result is exit status 2; for -h or -help the usage goes
// there and the result is 0. Returns nothing when the program goes on, with the remaining
// arguments in `positional`.
std::optional<int> parseCommandLine(FlagSet& fs, const std::vector<std::string>& args,
                                    std::vector<std::string>& positional,
                                    const std::function<void(std::string_view)>& errOut);

// The spellings of a switch value: 1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False.
std::optional<bool> parseBool(const std::string& s);

}  // namespace util
