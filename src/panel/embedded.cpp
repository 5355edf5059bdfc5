/*
 * Scans the embedded files for an exact, case-sensitive name and hands out views, not copies, of
 * their bytes.
 */
#include "panel/embedded.h"

namespace panel {

std::optional<std::string_view> embedded(std::string_view name) {
    for (const auto& f : embeddedFiles())
        if (f.name == name) return f.data;
    return std::nullopt;
}

std::string_view embeddedOrEmpty(std::string_view name) {
    return embedded(name).value_or(std::string_view());
}

}  // namespace panel
