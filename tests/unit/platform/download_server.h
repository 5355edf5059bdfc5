#pragma once
// The download server (tests/tools/download_server.py) as a separate process serving one
// folder over HTTPS with a certificate of a test authority and over plain HTTP. Tests trust the
// authority through SSL_CERT_FILE (Linux) or the system's Root store of the test Wine prefix.
// The test programs under Wine cannot start Python: there the test run starts one shared server
// beforehand (ZH_DOWNLOAD_SERVER names its folder) and each test takes a client folder of it.
// Without either, the tests skip.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "../settings/settings_env.h"
#include "platform/process.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace zhtest {

class DownloadServerProcess {
public:
    DownloadServerProcess() {
        if (const char* shared = std::getenv("ZH_DOWNLOAD_SERVER"); shared && *shared)
            joinShared(shared);
        else
            startOwn();
    }
    ~DownloadServerProcess() {
        if (own_ && pid_ > 0) (void)platform::runHidden("kill", {std::to_string(pid_)}, std::chrono::seconds(5));
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& https() const { return https_; }
    const std::string& http() const { return http_; }
    // An HTTPS address whose certificate no test trusts.
    const std::string& untrusted() const { return untrusted_; }
    const std::string& cert() const { return cert_; }
    void put(const std::string& name, const std::string& data) { writeText(dir_ / "files" / name, data); }
    // The User-Agent of every request so far, in order.
    std::vector<std::string> agents() const {
        std::vector<std::string> out;
        auto text = util::readFile(util::pathString(dir_ / "requests.jsonl"));
        if (!text) return out;
        for (const auto& l : util::split(*text, '\n'))
            if (auto j = util::parseJSON(l)) out.push_back((*j)["agent"].get<std::string>());
        return out;
    }

private:
    void startOwn() {
        own_ = true;
        dir_ = freshTempDir();
        std::filesystem::create_directories(dir_ / "files");
        const std::string info = util::pathString(dir_ / "info.json");
        auto pid = platform::startDetached(
            "python3",
            {std::string(ZH_SOURCE_DIR) + "/tests/tools/download_server.py", "--folder", util::pathString(dir_ / "files"),
             "--info", info, "--log", util::pathString(dir_ / "requests.jsonl"), "--exit-after", "120"},
            {}, [exited = exited_](int) { *exited = true; });
        if (!pid) {
            error_ = pid.error();
            return;
        }
        pid_ = *pid;
        for (int i = 0; i < 1500 && !*exited_ && !std::filesystem::exists(info); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        readInfo(info, "");
    }

    // A client folder of the shared server: its addresses carry the folder's name in front.
    void joinShared(const std::string& root) {
        std::random_device rd;
        const std::string name = "zh-unit-" + std::to_string(rd()) + std::to_string(rd());
        dir_ = std::filesystem::path(root) / name;
        std::filesystem::create_directories(dir_ / "files");
        readInfo(util::pathString(std::filesystem::path(root) / "info.json"), "/" + name);
    }

    void readInfo(const std::string& info, const std::string& prefix) {
        auto text = util::readFile(info);
        auto j = text ? util::parseJSON(*text) : util::Result<util::ojson>(util::fail("no info"));
        if (!j) {
            error_ = "the download server did not start";
            return;
        }
        https_ = (*j)["https"].get<std::string>() + prefix;
        http_ = (*j)["http"].get<std::string>() + prefix;
        untrusted_ = (*j)["untrusted"].get<std::string>() + prefix;
        cert_ = (*j)["cert"].get<std::string>();
    }

    std::filesystem::path dir_;
    std::string error_, https_, http_, untrusted_, cert_;
    bool own_ = false;
    long pid_ = 0;
    std::shared_ptr<std::atomic<bool>> exited_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zhtest
