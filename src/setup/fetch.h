#pragma once
// Downloads and archives of the installer's actions, and the temporary files they go through.
#include <string>
#include <string_view>

#include "util/result.h"

namespace setup {

// Every request of the installer names it so.
inline constexpr const char* installerAgent = "ThermavixPC-Installer";

// A new empty file with a unique name ending in `suffix` in the system's temporary folder,
// removed again when the value goes out of scope.
class tempFile {
public:
    static util::Result<tempFile> create(const std::string& suffix);
    tempFile(tempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    tempFile(const tempFile&) = delete;
    tempFile& operator=(const tempFile&) = delete;
    tempFile& operator=(tempFile&&) = delete;
    ~tempFile();
    const std::string& path() const { return path_; }

private:
    explicit tempFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// GETs `url` over HTTPS (redirects followed, 600 s for the whole transfer) into the file
// `dest`. A status other than 200 gives "HTTP <code> from <url>".
util::Status download(const std::string& url, const std::string& dest);

// Unpacks the archive file into `dir`; "not a valid zip: <cause>" when it is none, "unsafe path
// in zip: <name>" for an entry that would leave the folder. When `required` is not empty, that
// file must be in the folder afterwards ("<required> missing from download").
util::Status extractZip(const std::string& archive, const std::string& dir, const std::string& required);

// As extractZip, for a downloaded archive that must hash to `sha256` before anything of it is
// unpacked; a mismatch gives "<what> from <url> did not match its expected SHA-256".
util::Status extractChecked(const std::string& archive, const std::string& sha256, const std::string& what,
                            const std::string& url, const std::string& dir, const std::string& required);

}  // namespace setup
