// The content check's memo beside the bare work beneath it, in one run; each
// row prints ours, the anchor, the ratio and the budget.
//     - a check of 1,000 unchanged photos, every verdict from the memo.
//       Anchor: two statx calls (photo and sidecar) and one map lookup per
//       photo. No budget is set.
//     - the memo's save of 60,000 entries. Anchor: nlohmann's dump of the same
//       entries, then write, fsync and rename. No budget is set.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "app/publishing/PublishContentGate.hpp"
#include "app/publishing/SensitiveContentMemo.hpp"
#include "bench/support/BenchTiming.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using qmbench::msSince;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quillmarsh::PublishContentGate;
using quillmarsh::SensitiveContentMemo;

// A gate whose classifier is available; the bench never reaches it.
class MemoBenchGate : public PublishContentGate {
public:
    using PublishContentGate::PublishContentGate;
    std::optional<quillmarsh::PublishContentUnverifiedReason> unavailableReason() override {
        return std::nullopt;
    }

protected:
    void startAnalysis(platform::ImageThumbnail, Answer answer) override { answer(false); }
};

}  // namespace

int main() {
    auto loop = platform::testing::TestMainLoop::install();
    const fs::path scratch = platform::testing::makeScratchFolder("content-memo-bench");

    // 1,000 photos with sidecars, remembered by a first check.
    std::vector<platform::URL> photos;
    for (int i = 0; i < 1000; ++i) {
        const fs::path photo = scratch / ("IMG_" + std::to_string(i) + ".jpg");
        std::ofstream(photo) << "jpeg " << i;
        std::ofstream(scratch / ("IMG_" + std::to_string(i) + ".xmp")) << "<x/>";
        photos.push_back(platform::URL::fileURL(photo.string()));
    }
    SensitiveContentMemo memo(scratch / "sensitive-content.json");
    MemoBenchGate gate(memo);
    for (const auto& photo : photos)
        if (auto stamp = SensitiveContentMemo::stamp(photo)) memo.record(*stamp, false);
    memo.save();
    auto start = Clock::now();
    const auto report = gate.check(photos, true, nullptr, {});
    const double ours = msSince(start);
    if (report.verifiedCount() != 1000) std::fprintf(stderr, "not all from the memo\n");
    std::unordered_map<std::string, double> bare;
    for (const auto& photo : photos) bare[photo.path()] = 1;
    start = Clock::now();
    std::size_t found = 0;
    for (const auto& photo : photos) {
        struct statx image {}, sidecar{};
        const std::string path = photo.path();
        const std::string side = path.substr(0, path.size() - 4) + ".xmp";
        statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_SIZE, &image);
        statx(AT_FDCWD, side.c_str(), 0, STATX_MTIME | STATX_SIZE, &sidecar);
        found += bare.count(path);
    }
    qmbench::printRow("check of 1,000 remembered photos", ours, msSince(start), "none set", 2);

    // 60,000 entries.
    SensitiveContentMemo large(scratch / "large.json");
    for (int i = 0; i < 60000; ++i)
        large.record({"/photos/2024/folder " + std::to_string(i / 500) + "/IMG_" + std::to_string(i) + ".CR3",
                      1.7e9 + i, 24'000'000 + i, 1.7e9 + i, 4096},
                     i % 7 == 0);
    start = Clock::now();
    large.save();
    const double save = msSince(start);
    const auto text = nlohmann::json::parse(std::ifstream(scratch / "large.json"));
    start = Clock::now();
    const std::string bytes = text.dump();
    const fs::path temporary = scratch / "anchor.json.tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0)
        std::fprintf(stderr, "anchor write failed\n");
    ::close(fd);
    fs::rename(temporary, scratch / "anchor.json");
    qmbench::printRow("memo save of 60,000 entries", save, msSince(start), "none set", 2);
    return found == 1000 ? 0 : 1;
}
