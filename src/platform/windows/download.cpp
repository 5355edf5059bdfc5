// HTTPS downloads on Windows: WinHTTP with the system's certificate store. Redirects are
// followed here rather than by WinHTTP, so each hop is held to HTTPS and counted.
#include "platform/download.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <vector>

#include "platform/download_rules.h"
#include "platform/windows/wide.h"
#include "util/format.h"

namespace platform {

namespace {

using win::narrow;
using win::widen;

// Owns one WinHTTP handle and closes it on every way out. Copying is barred because two owners
// would close the same handle twice.
struct Internet {
    HINTERNET h = nullptr;
    explicit Internet(HINTERNET v) : h(v) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    ~Internet() {
        if (h) WinHttpCloseHandle(h);
    }
    explicit operator bool() const { return h != nullptr; }
};

// Turns an error code into text that fits after a "context: " prefix: no trailing full stop or
// line end, and a small first letter.
std::string winhttpError(DWORD code) {
    if (code == ERROR_WINHTTP_TIMEOUT) return "the server did not answer in time";
    wchar_t* text = nullptr;
    // WinHTTP's own messages live in winhttp.dll, so that module is searched as well as the
    // system's table. The buffer is allocated by the call and has to go back through LocalFree.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = n && text ? narrow(std::wstring_view(text, n)) : util::sprintf("winhttp error %lu", code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' ')) s.pop_back();
    // "The connection" becomes "the connection", but a word starting with two capitals, such as
    // "TLS", is kept.
    if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z')) s[0] = char(s[0] - 'A' + 'a');
    return s;
}

// Asks twice: first with no buffer to learn the size, then for the text. A header that is absent
// gives an empty string.
std::wstring header(HINTERNET req, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(req, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring v(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(req, which, WINHTTP_HEADER_NAME_BY_INDEX, v.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return {};
    // Sizes are in bytes, and only the first one counts the terminator: "OK" asks for 6 bytes,
    // then reports 4, which leaves 2 characters.
    v.resize(size / sizeof(wchar_t));
    return v;
}

// Every wait of WinHTTP ends within what is left of the whole request.
void limitWaits(HINTERNET h, std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // At least 1, because WinHTTP takes 0 as no limit at all. With 250 ms left each wait gets 250
    // ms, with 90 s left it gets 60 s.
    int ms = int(std::clamp<long long>(left.count(), 1, 60000));
    WinHttpSetTimeouts(h, ms, ms, ms, ms);
}

// What one request came to. The caller looks at timedOut first, then error; location matters only
// when the reply is a redirect.
struct hopResult {
    DownloadReply reply;
    std::string location;
    std::string error;
    bool timedOut = false;
};

// Makes one request without following redirects. The connection is declared before the request, so
// the request handle is closed first.
hopResult fetchOnce(HINTERNET session, const util::http::UrlParts& url, const DownloadLimits& limits,
                    std::chrono::steady_clock::time_point deadline) {
    hopResult r;
    auto failed = [&](DWORD code) {
        // Some WinHTTP builds hand on the socket's own time-out code instead of their own.
        constexpr DWORD socketTimedOut = 10060;  // WSAETIMEDOUT
        const bool waitEnded = code == ERROR_WINHTTP_TIMEOUT || code == socketTimedOut;
        // A single wait is capped at 60 s and can run out before the whole deadline does. Only a
        // passed deadline counts as timedOut; an earlier one is reported as an ordinary error.
        r.timedOut = waitEnded && std::chrono::steady_clock::now() >= deadline;
        r.error = winhttpError(code);
        return r;
    };
    INTERNET_PORT port = url.port.empty() ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_PORT(std::stoi(url.port));
    Internet connect(WinHttpConnect(session, widen(url.host).c_str(), port, 0));
    if (!connect) return failed(GetLastError());
    Internet req(WinHttpOpenRequest(connect.h, L"GET", widen(url.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!req) return failed(GetLastError());
    // Without this WinHTTP would follow the redirect itself and the check on the status below
    // would not see it.
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(req.h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
    limitWaits(req.h, deadline);
    if (!WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(req.h, nullptr))
        return failed(GetLastError());
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    r.reply.status = int(status);
    r.reply.statusLine = std::to_string(status) + " " + narrow(header(req.h, WINHTTP_QUERY_STATUS_TEXT));
    // The body of a redirect is not read; closing the request drops it.
    if (isRedirect(r.reply.status)) {
        r.location = narrow(header(req.h, WINHTTP_QUERY_LOCATION));
        return r;
    }
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        // A server that trickles bytes satisfies every single wait, so the total time is checked
        // before each read too.
        if (std::chrono::steady_clock::now() >= deadline) {
            r.timedOut = true;
            return r;
        }
        limitWaits(req.h, deadline);
        DWORD got = 0;
        if (!WinHttpReadData(req.h, chunk.data(), DWORD(chunk.size()), &got)) return failed(GetLastError());
        if (got == 0) break;
        r.reply.body.append(chunk.data(), got);
        // Checked after appending, so the body can pass the limit by at most one 64 KiB chunk
        // before the download is given up. A body of exactly maxBytes is accepted.
        if (r.reply.body.size() > limits.maxBytes) {
            r.error = util::sprintf("the reply is larger than %llu bytes", (unsigned long long)limits.maxBytes);
            return r;
        }
    }
    // WinHTTP ends the body quietly when the connection closes early: a cut-off download must
    // not pass for a whole one.
    DWORD announced = 0;
    // The query reads size as the buffer's length and writes it back, so it is set anew. A reply
    // without Content-Length fails the query and is taken as it came; 600 bytes of an announced
    // 1000 are an error.
    size = sizeof announced;
    if (WinHttpQueryHeaders(req.h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size, WINHTTP_NO_HEADER_INDEX) &&
        r.reply.body.size() < announced)
        r.error = "unexpected EOF";
    return r;
}

}  // namespace

// Follows redirects hop by hop over one session. An error status from the server is still returned
// as a reply; only transport, limit and redirect problems fail, each naming the address of the hop
// concerned.
util::Result<DownloadReply> httpsGet(const std::string& first, const DownloadLimits& limits) {
    // One deadline covers all hops together, so a chain of redirects gets no extra time.
    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    Internet session(WinHttpOpen(widen(agentOf(limits.agent)).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    // Windows before 8.1 does not know the automatic proxy type, so the older default proxy
    // setting is tried next.
    if (!session)
        session.h = WinHttpOpen(widen(agentOf(limits.agent)).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    std::string url = first;
    for (int hop = 0;; ++hop) {
        const std::string op = "Get \"" + url + "\": ";
        auto parts = checkedUrl(url);
        if (!parts) return util::fail(op + parts.error());
        if (!session) return util::fail(op + winhttpError(GetLastError()));
        // A system without TLS 1.3 refuses the whole set, not just the unknown bit, so TLS 1.2 is
        // then set alone.
        DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | 0x00002000 /* TLS 1.3 */;
        if (!WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
            protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
            WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
        }
        hopResult r = fetchOnce(session.h, *parts, limits, deadline);
        if (r.timedOut) return util::fail(op + timeoutText(limits.time));
        if (!r.error.empty()) return util::fail(op + r.error);
        if (!isRedirect(r.reply.status)) return std::move(r.reply);
        // hop starts at 0, so at most kMaxRedirects requests go out, and a redirect in answer to
        // the last one ends the download.
        if (hop == kMaxRedirects - 1) return util::fail(op + "stopped after 10 redirects");
        auto next = redirectTarget(*parts, r.location);
        if (!next) return util::fail(op + next.error());
        // The new address passes through checkedUrl at the top of the loop before anything
        // connects to it.
        url = *next;
    }
}

}  // namespace platform
