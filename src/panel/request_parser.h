#pragma once
// One request as it comes off the wire: the request line and fields go into a `Request`, the
// body is kept by its route's rules, and the fields of a chunked body's trailer count against
// the same limit as the header (they are not kept).
#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>

#include "panel/http.h"

namespace panel {

class requestParser : public boost::beast::http::basic_parser<true> {
public:
    explicit requestParser(size_t headerLimit);

    Request& request() { return req_; }
    // The body's rules, set once the route is known and before the body is read.
    void bodyRules(size_t limit, BodyMode mode);
    // More body came than the rules allow: past the limit (refuse) or past the discard limit
    // (keepFirst). The parser stopped with error::body_limit.
    bool bodyOverLimit() const { return over_; }

private:
    void on_request_impl(boost::beast::http::verb, boost::beast::string_view method,
                         boost::beast::string_view target, int version,
                         boost::beast::error_code& ec) override;
    void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code& ec) override;
    void on_field_impl(boost::beast::http::field, boost::beast::string_view name,
                       boost::beast::string_view value, boost::beast::error_code& ec) override;
    void on_header_impl(boost::beast::error_code&) override { headerDone_ = true; }
    void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::beast::error_code&) override {}
    std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view extensions,
                              boost::beast::error_code& ec) override;
    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                   boost::beast::error_code& ec) override;
    void on_finish_impl(boost::beast::error_code&) override {}

    std::size_t take(boost::beast::string_view body, boost::beast::error_code& ec);
    bool spend(std::size_t bytes, boost::beast::error_code& ec);

    Request req_;
    size_t headerLimit_;
    size_t headerUsed_ = 0;
    bool headerDone_ = false;
    size_t bodyLimit_ = defaultBodyLimit;
    BodyMode bodyMode_ = BodyMode::refuse;
    std::uint64_t bodySeen_ = 0;
    bool over_ = false;
};

}  // namespace panel
