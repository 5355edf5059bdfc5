// A small stand-in for libFuzzer where the compiler has none: runs every file given (or every
// file in the folders given), then random mutations of them, through the fuzz target. Build it
// with the sanitizers on.
//   fuzz_read_tree [-runs=N] [-seed=N] CORPUS_FILES_OR_FOLDERS...
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const std::string* current = nullptr;

// Saves the input that made the target fail as "fuzz-crash.bin", to replay it.
extern "C" void onAbort(int) {
    if (current) {
        if (std::FILE* f = std::fopen("fuzz-crash.bin", "wb")) {
            std::fwrite(current->data(), 1, current->size(), f);
            std::fclose(f);
        }
        std::fputs("failing input saved as fuzz-crash.bin\n", stderr);
    }
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void run(const std::string& s) {
    current = &s;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    current = nullptr;
}

std::string mutate(std::string s, std::mt19937_64& rng) {
    static const char tokens[] = "{}[],:\"\\ 0123456789-+.eEtrufalsn\x01\x7f\x80\xc3\xa9\xed\xa0";
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
            case 0: if (at < s.size()) s.erase(at, 1 + rng() % 16); break;
            case 1: s.insert(at, 1, tokens[rng() % (sizeof tokens - 1)]); break;
            case 2: if (at < s.size()) s[at] = tokens[rng() % (sizeof tokens - 1)]; break;
            case 3: s.resize(at); break;
            default:  // repeat a piece, for deep nesting and long texts
                if (at < s.size()) {
                    std::string piece = s.substr(at, 1 + rng() % 64);
                    for (int i = int(rng() % 64); i > 0; --i) s.insert(at, piece);
                }
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGABRT, onAbort);
    long runs = 100000;
    uint64_t seed = 1;
    std::vector<std::string> corpus;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("-runs=", 0) == 0) { runs = std::stol(a.substr(6)); continue; }
        if (a.rfind("-seed=", 0) == 0) { seed = std::stoull(a.substr(6)); continue; }
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(a)) {
            for (const auto& e : std::filesystem::directory_iterator(a)) files.push_back(e.path());
        } else {
            files.push_back(a);
        }
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (corpus.empty()) corpus.push_back("{}");
    for (const auto& c : corpus) run(c);
    std::mt19937_64 rng(seed);
    for (long i = 0; i < runs; ++i) run(mutate(corpus[rng() % corpus.size()], rng));
    std::printf("%zu corpus inputs and %ld mutations: no fault\n", corpus.size(), runs);
    return 0;
}
