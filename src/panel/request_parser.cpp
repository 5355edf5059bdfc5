#include "panel/request_parser.h"

#include <boost/beast/http/error.hpp>

#include "util/text.h"

namespace panel {

namespace bhttp = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

requestParser::requestParser(size_t headerLimit) : headerLimit_(headerLimit) {
    header_limit(static_cast<std::uint32_t>(headerLimit));
    body_limit(boost::none);  // the body's own rules are applied in take()
}

void requestParser::bodyRules(size_t limit, BodyMode mode) {
    bodyLimit_ = limit;
    bodyMode_ = mode;
}

void requestParser::on_request_impl(bhttp::verb, string_view method, string_view target, int,
                                    error_code& ec) {
    if (!spend(method.size() + target.size() + 12, ec)) return;
    req_.method = std::string(method);
    req_.target = std::string(target);
}

void requestParser::on_response_impl(int, string_view, int, error_code& ec) { ec = bhttp::error::bad_version; }

bool requestParser::spend(std::size_t bytes, error_code& ec) {
    headerUsed_ += bytes;
    if (headerUsed_ <= headerLimit_) return true;
    ec = bhttp::error::header_limit;
    return false;
}

void requestParser::on_field_impl(bhttp::field, string_view name, string_view value, error_code& ec) {
    // A trailer's fields are counted and dropped: the routes read none, and nothing a client
    // sends after the body may be larger than a header.
    if (!spend(name.size() + value.size() + 4, ec) || headerDone_) return;
    req_.headers.emplace_back(util::toLower(std::string_view(name.data(), name.size())), std::string(value));
}

void requestParser::on_chunk_header_impl(std::uint64_t, string_view extensions, error_code& ec) {
    (void)spend(extensions.size(), ec);
}

std::size_t requestParser::on_body_impl(string_view body, error_code& ec) { return take(body, ec); }

std::size_t requestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) {
    return take(body, ec);
}

std::size_t requestParser::take(string_view body, error_code& ec) {
    bodySeen_ += body.size();
    if (bodyMode_ == BodyMode::refuse) {
        if (bodySeen_ > bodyLimit_) {
            over_ = true;
            ec = bhttp::error::body_limit;
            return body.size();
        }
        req_.body.append(body.data(), body.size());
        return body.size();
    }
    if (req_.body.size() < bodyLimit_)
        req_.body.append(body.data(), std::min(body.size(), bodyLimit_ - req_.body.size()));
    // The route learns that more came than it keeps (an upload it answers with its size).
    if (bodySeen_ > bodyLimit_) req_.bodyTooLarge = true;
    if (bodySeen_ > discardLimit) {
        over_ = true;
        ec = bhttp::error::body_limit;
    }
    return body.size();
}

}  // namespace panel
