#pragma once
// Windows command lines. A started program gets one line of text and splits it into its
// arguments itself, by the rules of CommandLineToArgvW and the C runtime: blanks separate
// arguments, double quotes group them, and backslashes escape a quote only when they stand
// right before one. Every program this product starts gets its line from here.
#include <string>
#include <string_view>
#include <vector>

namespace platform::win {

// One argument as those rules read it back unchanged. Plain arguments stay as they are; an
// empty one, or one holding a blank, tab, line end or double quote, goes in double quotes.
std::string quoteArg(std::string_view arg);

// The whole line: the program first, then every argument. The program name is read by a rule
// of its own (up to the next quote when it starts with one, else up to the first blank, with
// no backslash escapes), so it goes in plain double quotes when it holds a blank; a file name
// never holds a double quote.
std::string commandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace platform::win
