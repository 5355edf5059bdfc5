// HTTPS downloads against the download server on loopback: the body and the agent, statuses,
// redirects held to HTTPS, certificates checked, and the size and time limits.
#include "platform/download.h"

#include <gtest/gtest.h>

#include "download_server.h"
#include "platform/env.h"
#include "util/text.h"

namespace {

using platform::httpsGet;

// One server for the suite: making its certificate takes a moment.
class Download : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new zhtest::DownloadServerProcess(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        if (!server.ok()) GTEST_SKIP() << "download server: " << server.error();
        env.set("SSL_CERT_FILE", server.cert());
        before = server.agents().size();
    }
    static inline zhtest::DownloadServerProcess* shared = nullptr;
    zhtest::DownloadServerProcess& server = *shared;
    zhtest::EnvGuard env;
    size_t before = 0;
};

std::string errorOf(const util::Result<platform::DownloadReply>& r) {
    return r ? "status " + r->statusLine : r.error();
}

TEST_F(Download, BodyStatusAndAgent) {
    std::string data(3 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    server.put("tool.zip", data);
    auto r = httpsGet(server.https() + "/files/tool.zip");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->statusLine, "200 OK");
    EXPECT_TRUE(r->body == data);
    const auto agents = server.agents();
    EXPECT_EQ(std::vector<std::string>(agents.begin() + long(before), agents.end()),
              std::vector<std::string>{"ThermavixPC"});

    r = httpsGet(server.https() + "/files/missing.zip");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->statusLine, "404 Not Found");
    r = httpsGet(server.https() + "/status/403");
    EXPECT_EQ(errorOf(r), "status 403 Forbidden");
}

TEST_F(Download, RedirectsStayOnHTTPS) {
    server.put("a.bin", "payload");
    auto r = httpsGet(server.https() + "/redirect/1?to=" + server.https() + "/files/a.bin");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "payload");
    r = httpsGet(server.https() + "/relative/a.bin");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "payload");

    const std::string toPlain = server.https() + "/redirect/2?to=" + server.http() + "/files/a.bin";
    EXPECT_EQ(errorOf(httpsGet(toPlain)), "Get \"" + toPlain + "\": refused a redirect to " + server.http() +
                                             "/files/a.bin: only HTTPS downloads are allowed");
    const std::string plain = server.http() + "/files/a.bin";
    EXPECT_EQ(errorOf(httpsGet(plain)), "Get \"" + plain + "\": only HTTPS downloads are allowed");
    // Only the two HTTPS requests that led to the payload and the first hop of the refused one.
    EXPECT_EQ(server.agents().size() - before, 5u);
}

bool onWindows() { return platform::systemName().starts_with("windows"); }

// A certificate signed by nobody the system trusts: refused before any request is sent.
TEST_F(Download, UntrustedCertificateIsRefused) {
    server.put("x", "payload");
    const std::string url = server.untrusted() + "/files/x";
    auto r = httpsGet(url);
    ASSERT_FALSE(r);
    EXPECT_TRUE(util::startsWith(r.error(), "Get \"" + url + "\": ")) << r.error();
    EXPECT_EQ(server.agents().size(), before);
    // (WinHTTP gives the refusal under a code of its own.)
    if (!onWindows()) {
        EXPECT_TRUE(util::containsText(r.error(), "certificate verify failed")) << r.error();
    }
}

TEST_F(Download, SizeLimit) {
    server.put("big.bin", std::string(200000, 'b'));
    auto r = httpsGet(server.https() + "/files/big.bin", {.maxBytes = 100000});
    EXPECT_EQ(errorOf(r), "Get \"" + server.https() + "/files/big.bin\": the reply is larger than 100000 bytes");
    r = httpsGet(server.https() + "/files/big.bin", {.maxBytes = 200000});
    EXPECT_EQ(errorOf(r), "status 200 OK");
}

TEST_F(Download, CutOffAndSlowReplies) {
    server.put("big.bin", std::string(200000, 'b'));
    auto r = httpsGet(server.https() + "/cut/big.bin");
    EXPECT_EQ(errorOf(r), "Get \"" + server.https() + "/cut/big.bin\": unexpected EOF");

    r = httpsGet(server.https() + "/slow/big.bin", {.time = std::chrono::milliseconds(300)});
    EXPECT_EQ(errorOf(r), "Get \"" + server.https() + "/slow/big.bin\": no complete answer within 300ms");
}

// Without a server: what is refused before any connection, and a connection that fails.
TEST(DownloadRefusals, PlainAddressesAndClosedPorts) {
    EXPECT_EQ(errorOf(httpsGet("http://example.com/x.zip")), "Get \"http://example.com/x.zip\": only HTTPS downloads are allowed");
    EXPECT_EQ(errorOf(httpsGet("ftp://example.com/x.zip")), "Get \"ftp://example.com/x.zip\": only HTTPS downloads are allowed");
    auto r = httpsGet("https://127.0.0.1:1/x");
    ASSERT_FALSE(r);
    EXPECT_TRUE(util::startsWith(r.error(), "Get \"https://127.0.0.1:1/x\": ")) << r.error();
    EXPECT_GT(r.error().size(), std::string("Get \"https://127.0.0.1:1/x\": ").size());
}

}  // namespace
