// Test helper: another process of the program adding keywords to sidecars.
// Usage: KeywordWriter PREFIX THREADS ROUNDS IMAGE...; thread t adds
// "PREFIX-t-r" to every image in round r. Exits 1 when a write fails.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/xmp/XMPWriter.hpp"
#include "platform/URL.hpp"

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string prefix = argv[1];
    const int threads = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    std::vector<platform::URL> images;
    for (int i = 4; i < argc; ++i) images.push_back(platform::URL::fileURL(argv[i]));

    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                const std::string keyword =
                    prefix + "-" + std::to_string(t) + "-" + std::to_string(r);
                for (const auto& image : images) {
                    auto added = quillmarsh::XMPWriter::addKeywords({keyword}, image);
                    if (!added) {
                        std::fprintf(stderr, "%s\n", added.error().description().c_str());
                        ++failures;
                    }
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    return failures == 0 ? 0 : 1;
}
