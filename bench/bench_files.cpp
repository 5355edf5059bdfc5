// Reading a whole file (layouts, settings, history files, firmware images) beside the plainest
// read there is: open, one read into a buffer of the file's size, close. Both read a 16 MB file
// from the page cache, so the difference is what the reading itself costs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_util.h"
#include "util/fs.h"

namespace {

const std::string& bigFile() {
    static const std::string path = [] {
        auto p = (std::filesystem::temp_directory_path() / ("zh-bench-" + std::to_string(::getpid()) + ".bin")).string();
        std::string data;
        while (data.size() < (16u << 20)) data += largestDocument();
        if (!util::writeFile(p, data)) throw std::runtime_error("cannot write " + p);
        std::atexit([] { std::filesystem::remove(bigFile()); });
        return p;
    }();
    return path;
}

void BM_ReadFilePlain(benchmark::State& state) {
    const std::string& path = bigFile();
    const auto size = std::filesystem::file_size(path);
    std::string buf(size, '\0');
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        size_t got = 0;
        while (got < size) {
            ssize_t n = ::read(fd, buf.data() + got, size - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ReadFilePlain);

void BM_ReadFile(benchmark::State& state) {
    const std::string& path = bigFile();
    for (auto _ : state) {
        auto data = util::readFile(path);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadFile);

}  // namespace

namespace {

// What one save of a small state file costs the service (status, heartbeat, chart history are
// saved every few seconds): the atomic write and rename, with the flush to the disk (second
// argument 1: settings a user made) or without it (0: state files made again at once).
void BM_WriteStateFile(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("zh-bench-w-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "status.json").string();
    const std::string data(size_t(state.range(0)), 'x');
    const auto durability = state.range(1) ? util::Durability::durable : util::Durability::replaceOnly;
    for (auto _ : state)
        if (!util::writeFileAtomic(path, data, util::FileAccess::owner, durability))
            throw std::runtime_error("cannot write " + path);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteStateFile)->Args({2 << 10, 1})->Args({2 << 10, 0})->Args({256 << 10, 1})->Args({256 << 10, 0});

}  // namespace
