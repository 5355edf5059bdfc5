#pragma once
// What every download implementation shares: HTTPS only, how redirects are followed and the
// texts of its errors.
#include <chrono>
#include <string>

#include "util/http.h"
#include "util/result.h"

namespace platform {

inline constexpr const char* kDownloadAgent = "ThermavixPC";
inline constexpr int kMaxRedirects = 10;

bool isRedirect(int status);
// The parts of an address that may be downloaded: an "https" address with a host.
util::Result<util::http::UrlParts> checkedUrl(const std::string& url);
// Where a redirect leads, resolved against the address that sent it; refused unless HTTPS.
util::Result<std::string> redirectTarget(const util::http::UrlParts& from, const std::string& location);
// "host:port", with brackets around an IPv6 address.
std::string hostPortText(const std::string& host, const std::string& port);
// The error of a download that ran out of time.
std::string timeoutText(std::chrono::milliseconds limit);

}  // namespace platform
