#pragma once
// Files carried inside the program (page, read-me, logos, fonts). Their bytes are compiled in
// by the build (cmake/embed.cmake), so nothing is read from disk at run time.
#include <optional>
#include <span>
#include <string_view>

namespace panel {

struct EmbeddedFile {
    std::string_view name;  // "page.html", "logo.png", "assets/fonts/Lato-OFL.txt", ...
    std::string_view data;
};

// Every embedded file; defined by the generated source.
std::span<const EmbeddedFile> embeddedFiles();

// The file of that exact name.
std::optional<std::string_view> embedded(std::string_view name);
// The file of that name, or empty text when the build carries none (which the build rules
// out for the names the panel uses).
std::string_view embeddedOrEmpty(std::string_view name);

}  // namespace panel
