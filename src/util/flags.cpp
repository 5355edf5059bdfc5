/*
 * Parses command-line options into variables owned by the caller and builds the usage text from
 * the same definitions. The boolVar, stringVar and durationVar calls come first: they store each
 * default and record a Flag whose target variant holds a pointer to the variable, so those
 * variables must outlive the parsing. parseFlags then walks the arguments, finds each Flag by name
 * and lets setValue convert the text according to the pointer type. parseCommandLine wraps this
 * for program start, turning the outcome into text and an exit status.
 */
#include "util/flags.h"

#include <algorithm>
#include <utility>

#include "util/format.h"

namespace util {

namespace {

using Flag = FlagSet::Flag;

// The first definition of a name wins. The pointer refers into fs.flags, so it is valid only until
// another option is defined.
Flag* lookup(FlagSet& fs, const std::string& name) {
    for (auto& f : fs.flags)
        if (f.name == name) return &f;
    return nullptr;
}

bool isSwitch(const Flag& f) { return std::holds_alternative<bool*>(f.target); }

// The reason a duration does not parse, with the forms users can copy.
constexpr const char* durationParseError =
    "parse error: expected a duration like \"1s\", \"500ms\" or \"1m30s\"";

// Stores a value; returns why it was refused (empty when it was stored).
std::string setValue(Flag& f, const std::string& value) {
    if (auto* s = std::get_if<std::string*>(&f.target)) {
        **s = value;
        return {};
    }
    if (auto* d = std::get_if<std::chrono::nanoseconds*>(&f.target)) {
        auto v = parseDuration(value);
        if (!v) return durationParseError;
        // The check runs before the store, so a refused duration leaves the target as it was.
        if (f.check) {
            if (auto reason = f.check(*v); !reason.empty()) return reason;
        }
        **d = *v;
        return {};
    }
    // Text and duration targets have returned above, which leaves the switch as the remaining
    // variant type.
    auto b = parseBool(value);
    if (!b) return "parse error";
    *std::get<bool*>(f.target) = *b;
    return {};
}

FlagParse failed(std::string message) {
    FlagParse r;
    r.outcome = FlagParse::Outcome::error;
    r.error = std::move(message);
    return r;
}

// The value name shown after the option in the usage ("string", "duration", nothing for a
// switch), or the word the help text marks with back quotes; the help text loses the quotes.
std::pair<std::string, std::string> unquoteUsage(const Flag& f) {
    // For example, "read settings from `dir`" gives the name "dir" and the help text "read
    // settings from dir". A single back quote without a partner stays in the text, and the name
    // then follows from the target type.
    const std::string& usage = f.usage;
    auto open = usage.find('`');
    if (open != std::string::npos) {
        auto close = usage.find('`', open + 1);
        if (close != std::string::npos) {
            std::string name = usage.substr(open + 1, close - open - 1);
            return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
        }
    }
    if (isSwitch(f)) return {"", usage};
    if (std::holds_alternative<std::chrono::nanoseconds*>(f.target)) return {"duration", usage};
    return {"string", usage};
}

// Compares the default's text, so the strings must match what boolVar and formatDuration produce:
// "false" and "0s".
bool isZeroDefault(const Flag& f) {
    if (isSwitch(f)) return f.defValue == "false";
    if (std::holds_alternative<std::chrono::nanoseconds*>(f.target)) return f.defValue == "0s";
    return f.defValue.empty();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Continues after the inserted text. flagDefaults replaces a line end with text that
        // itself begins with one, so searching from the same place would never finish.
        pos += to.size();
    }
    return s;
}

}  // namespace

void FlagSet::boolVar(bool* target, std::string flagName, bool def, std::string usage) {
    *target = def;
    flags.push_back({std::move(flagName), std::move(usage), def ? "true" : "false", target, {}});
}

void FlagSet::stringVar(std::string* target, std::string flagName, std::string def,
                        std::string usage) {
    *target = def;
    // The default was copied into the target above, so it can be moved from here.
    flags.push_back({std::move(flagName), std::move(usage), std::move(def), target, {}});
}

void FlagSet::durationVar(std::chrono::nanoseconds* target, std::string flagName,
                          std::chrono::nanoseconds def, std::string usage, DurationCheck check) {
    *target = def;
    // The default is stored without being passed to the check, which applies to values from the
    // command line.
    flags.push_back(
        {std::move(flagName), std::move(usage), formatDuration(def), target, std::move(check)});
}

std::optional<bool> parseBool(const std::string& s) {
    static const char* const yes[] = {"1", "t", "T", "TRUE", "true", "True"};
    static const char* const no[] = {"0", "f", "F", "FALSE", "false", "False"};
    for (const char* y : yes)
        if (s == y) return true;
    for (const char* n : no)
        if (s == n) return false;
    return std::nullopt;
}

// Options are stored as they are met, so those before a faulty one keep their new values even when
// the result is an error.
FlagParse parseFlags(FlagSet& fs, const std::vector<std::string>& args) {
    size_t i = 0;
    while (i < args.size()) {
        const std::string& s = args[i];
        if (s.size() < 2 || s[0] != '-') break;  // "-" alone is an argument too
        size_t dashes = 1;
        if (s[1] == '-') {
            dashes = 2;
            if (s.size() == 2) {  // "--" ends the options and is dropped
                ++i;
                break;
            }
        }
        std::string name = s.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return failed("bad flag syntax: " + s);
        // i now points past the option, which is where a separate value is taken from and where
        // the remaining arguments may begin.
        ++i;

        bool hasValue = false;
        std::string value;
        // The first "=" splits name from value, so "-a=b=c" sets option "a" to "b=c". The search
        // can start at 1 because a leading "=" was refused above.
        if (auto eq = name.find('=', 1); eq != std::string::npos) {
            value = name.substr(eq + 1);
            hasValue = true;
            name.resize(eq);
        }

        Flag* f = lookup(fs, name);
        if (!f) {
            // Help is recognised only after the lookup fails, so a program can define its own "h"
            // or "help" option.
            if (name == "help" || name == "h") {
                FlagParse r;
                r.outcome = FlagParse::Outcome::help;
                return r;
            }
            return failed("flag provided but not defined: -" + name);
        }

        // A switch does not take the following argument: in "-v false" it becomes true, and
        // "false" ends the options as the first remaining argument.
        if (isSwitch(*f)) {
            if (!hasValue) value = "true";
            if (auto reason = setValue(*f, value); !reason.empty())
                return failed("invalid boolean value " + quote(value) + " for -" + name + ": " +
                              reason);
            continue;
        }
        if (!hasValue) {
            if (i >= args.size()) return failed("flag needs an argument: -" + name);
            // The next argument is taken whatever it looks like, so in "-name -x" the value is
            // "-x".
            value = args[i++];
        }
        if (auto reason = setValue(*f, value); !reason.empty())
            return failed("invalid value " + quote(value) + " for flag -" + name + ": " + reason);
    }
    FlagParse r;
    r.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return r;
}

std::string flagDefaults(const FlagSet& fs) {
    std::vector<const Flag*> sorted;
    for (const auto& f : fs.flags) sorted.push_back(&f);
    // Sorts pointers, which leaves the flags themselves in definition order.
    std::sort(sorted.begin(), sorted.end(),
              [](const Flag* a, const Flag* b) { return a->name < b->name; });

    std::string out;
    for (const Flag* f : sorted) {
        std::string line = "  -" + f->name;
        // A switch "v" yields no value name, so its line is the four characters "  -v" and the
        // help follows after a tab. A text option "v" becomes "  -v string" and its help moves to
        // the next line.
        auto [valueName, usage] = unquoteUsage(*f);
        if (!valueName.empty()) line += " " + valueName;
        // A one-letter switch keeps its help on the same line.
        line += line.size() <= 4 ? "\t" : "\n    \t";
        line += replaceAll(usage, "\n", "\n    \t");
        // Text defaults are quoted so that blanks and control characters in them show; switch and
        // duration defaults are printed bare.
        if (!isZeroDefault(*f)) {
            if (std::holds_alternative<std::string*>(f->target))
                line += " (default " + quote(f->defValue) + ")";
            else
                line += " (default " + f->defValue + ")";
        }
        out += line + "\n";
    }
    return out;
}

std::string flagUsage(const FlagSet& fs) {
    std::string head = fs.name.empty() ? "Usage:\n" : "Usage of " + fs.name + ":\n";
    return head + flagDefaults(fs);
}

std::optional<int> parseCommandLine(FlagSet& fs, const std::vector<std::string>& args,
                                    std::vector<std::string>& positional,
                                    const std::function<void(std::string_view)>& errOut) {
    // positional is replaced only when parsing succeeds; for help and errors it keeps its earlier
    // content.
    FlagParse r = parseFlags(fs, args);
    switch (r.outcome) {
        case FlagParse::Outcome::ok:
            positional = std::move(r.args);
            return std::nullopt;
        case FlagParse::Outcome::help:
            errOut(flagUsage(fs));
            return 0;
        case FlagParse::Outcome::error:
            errOut(r.error + "\n" + flagUsage(fs));
            return 2;
    }
    return 2;
}

}  // namespace util
