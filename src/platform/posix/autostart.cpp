// Sign-in entries are desktop entries in the user's autostart folder, which every desktop's
// session starts at graphical sign-in (systemd-based ones through user units made from them).
// A systemd user unit would also start on a text or remote login, before the desktop is there
// for the control panel's window and icon, and is unknown to desktops without systemd.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/actions.h"
#include "platform/env.h"
#include "platform/posix/names.h"
#include "util/format.h"
#include "util/fs.h"
#include "util/text.h"

namespace platform {

namespace {

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart; a relative XDG_CONFIG_HOME counts as
// unset, as desktops read it.
std::string autostartDir() {
    std::string base = getEnv("XDG_CONFIG_HOME");
    if (base.empty() || base[0] != '/') {
        const std::string home = getEnv("HOME");
        if (home.empty() || home[0] != '/') return {};
        base = util::joinPath(home, ".config");
    }
    return util::joinPath(base, "autostart");
}

bool hasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A string value of a desktop entry: backslashes are its escape.
std::string stringValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// One word of the Exec line: quoted when it holds a character the line reserves, with the
// quote's own escapes; "%" doubled (field codes); then backslashes doubled, the escape every
// string value of a desktop entry has.
std::string execWord(const std::string& word) {
    static const std::string reserved = " \t\"'\\><~|&;$*?#()`";
    std::string w;
    if (word.empty() || word.find_first_of(reserved) != std::string::npos) {
        w = "\"";
        for (char c : word) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') w += '\\';
            w += c;
        }
        w += '"';
    } else {
        w = word;
    }
    std::string out;
    for (char c : stringValue(w)) {
        if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

// Letters, digits and "_", not starting with a digit, as the shell names variables.
bool variableName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The Exec line: variables go through env(1), which takes leading words with "=" as variables
// and with "-" as its options, so the program's name must have neither.
util::Result<std::string> execLine(const SignInCommand& c) {
    std::vector<std::string> words;
    if (!c.env.empty()) {
        if (c.program.find('=') != std::string::npos || util::startsWith(c.program, "-"))
            return util::fail("the program's name holds \"=\" or starts with \"-\"");
        words.push_back("env");
        for (const auto& [name, value] : c.env) {
            if (!variableName(name)) return util::fail("bad variable name " + util::quote(name));
            words.push_back(name + "=" + value);
        }
    }
    words.push_back(c.program);
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const auto& w : words) {
        if (hasControl(w)) return util::fail("a line break or control character in " + util::quote(w));
        if (!line.empty()) line += ' ';
        line += execWord(w);
    }
    return line;
}

util::Result<std::string> entryPath(const std::string& name) {
    const std::string stem = hasControl(name) ? std::string() : posix::dashedName(name);
    if (stem.empty()) return util::fail("not a usable name");
    const std::string dir = autostartDir();
    if (dir.empty()) return util::fail("no home folder (HOME and XDG_CONFIG_HOME are unset)");
    return util::joinPath(dir, stem + ".desktop");
}

}  // namespace

util::Status setRunAtSignIn(const std::string& name, const SignInCommand& command) {
    const std::string context = "cannot set the sign-in entry " + util::quote(name) + ": ";
    auto path = entryPath(name);
    if (!path) return util::fail(context + path.error());
    auto exec = execLine(command);
    if (!exec) return util::fail(context + exec.error());
    std::error_code ec;
    std::filesystem::create_directories(util::u8path(*path).parent_path(), ec);
    if (ec) return util::fail(context + ec.message());
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" + stringValue(name) + "\n"
        // Once the program is gone (the package removed), desktops skip the entry.
        "TryExec=" + stringValue(command.program) + "\n"
        "Exec=" + *exec + "\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "X-GNOME-Autostart-enabled=true\n";
    if (auto st = util::writeFileAtomic(*path, entry); !st) return util::fail(context + st.error());
    return {};
}

util::Status clearRunAtSignIn(const std::string& name) {
    const std::string context = "cannot clear the sign-in entry " + util::quote(name) + ": ";
    auto path = entryPath(name);
    if (!path) return util::fail(context + path.error());
    // A link in the entry's place goes itself; nothing it points to is touched.
    std::error_code ec;
    std::filesystem::remove(util::u8path(*path), ec);
    if (ec && ec.value() != ENOENT && ec.value() != ENOTDIR) return util::fail(context + ec.message());
    return {};
}

}  // namespace platform
