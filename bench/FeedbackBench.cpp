// The feedback subsystem's costs, each beside its anchor measured in the same
// run (counters "anchor_ms" and "ratio" = ours / anchor):
//   - a palette body with 6 × 5 MiB attachments    vs EVP_EncodeBlock of the 30 MiB into 6 outputs
//                                                  (ratio_one_output: into one output 6 times)
//   - submit → report file on disk                 vs write + fsync + rename + folder fsync
//   - a pass over 100 small reports to a loopback server (kept connections)
//                                                  vs the curl tool posting the 100 bodies
//                                                  (unlink_ms: deleting 100 such files, bare)
//   - the intake of an 8000 × 6000 noise picture (PNG, then the JPEG ladder), per encode
//                                                  vs `vips pngsave` / `vips jpegsave --Q 80`,
//     and whole                                    vs the same steps with the vips tool
//   - zipSingleFile of 5 MiB of text               vs `gzip -6` of the same file
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include "app/feedback/AttachmentConversion.hpp"
#include "app/feedback/FeedbackDefaults.hpp"
#include "app/feedback/FeedbackReport.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/testing/HttpTestServer.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The same seed gives the same bytes in every run. Whole 8-byte steps only: a size that isn't a
// multiple of 8 ends in zero bytes. The 5,242,880 bytes used here are exactly 655,360 steps.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string out(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const auto v = random();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// Both times are sums over all iterations, so the ratio needs no division while anchor_ms does:
// 0.5 s over 5 iterations shows as 100 ms. A ratio above 1 means that our code took longer than
// the anchor. To be called after the loop, when the iteration count is final.
void report(benchmark::State& state, double ours, double anchor, const char* anchorCall) {
    state.counters["anchor_ms"] = anchor * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / anchor;
    state.SetLabel(std::string("anchor: ") + anchorCall);
}

// Times the whole command, including the start of the shell and of the tool. A non-zero exit
// status ends the program, so a command that failed early can't pass for a fast anchor.
double shell(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::abort();
    return seconds(start);
}

void PaletteBody(benchmark::State& state) {
    // The index serves as the seed, so the six attachments differ from one another.
    std::vector<quillmarsh::PNWEFeedbackAttachment> attachments;
    for (unsigned i = 0; i < 6; ++i)
        attachments.push_back({.name = fmt::format("shot-{}.jpg", i),
                               .mime = "image/jpeg",
                               .data = randomBytes(5'242'880, i),
                               .isArchive = false});
    const auto context = quillmarsh::feedbackAppContext(quillmarsh::FeedbackAppFacts{});
    // The body holds six texts: the anchor writes six, into memory it was
    // given beforehand (one text written six times would stay in the cache).
    std::vector<std::string> encoded(6, std::string(4 * 5'242'880 / 3 + 8, '\0'));
    // Base64 turns each started group of 3 bytes into 4 characters: 5,242,880 bytes make 1,747,627
    // groups, so 6,990,508 characters, and EVP_EncodeBlock adds a terminating zero. The integer
    // division gives 6,990,506, and the 8 extra bytes cover the difference.
    std::string reused(4 * 5'242'880 / 3 + 8, '\0');
    double ours = 0, anchor = 0, anchorReused = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto body = quillmarsh::makeFeedbackPayload("It broke", attachments, context, "host", 1);
        benchmark::DoNotOptimize(body);
        const double t = seconds(start);
        ours += t;
        // Only this value enters the reported time. Both anchors run in the same iteration but
        // reach the report solely through the counters.
        state.SetIterationTime(t);
        start = Clock::now();
        for (std::size_t i = 0; i < attachments.size(); ++i)
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded[i].data()),
                            reinterpret_cast<const unsigned char*>(attachments[i].data.data()),
                            static_cast<int>(attachments[i].data.size()));
        benchmark::DoNotOptimize(encoded);
        anchor += seconds(start);
        // Second anchor: the same six inputs, each overwriting one buffer, which leaves out the
        // cost of touching six separate outputs.
        start = Clock::now();
        for (const auto& a : attachments)
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(reused.data()),
                            reinterpret_cast<const unsigned char*>(a.data.data()),
                            static_cast<int>(a.data.size()));
        benchmark::DoNotOptimize(reused);
        anchorReused += seconds(start);
    }
    state.counters["ratio_one_output"] = ours / anchorReused;
    report(state, ours, anchor, "EVP_EncodeBlock of the 6 x 5 MiB into 6 given outputs");
}

void SubmitToDisk(benchmark::State& state) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("bench-outbox");
    auto queue = std::make_shared<quillmarsh::PNWEFeedbackQueue>(
        folder / "outbox", std::make_shared<platform::ManualNetworkMonitor>(false));
    const nlohmann::json payload{{"message", "m"}, {"images", {{{"dataB64", std::string(4'000'000, 'A')}}}}};
    // The same fields that the stored reports of PassOverHundred have, around the same payload.
    // Serialised once before the loop, so the anchor's time is pure file work.
    const std::string bytes = nlohmann::json{{"id", 1}, {"enqueuedAt", 1}, {"attempts", 0},
                                             {"payload", payload}}.dump();
    double ours = 0, anchor = 0;
    int n = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        queue->submit(payload, ++n);
        // submit leaves the writing to the io queue. An empty block run there synchronously
        // returns after the work queued ahead of it, so the clock stops with the report on disk.
        queue->io.sync([] {});
        const double t = seconds(start);
        ours += t;
        state.SetIterationTime(t);
        // Follow-up work on the main loop runs after our clock has stopped and before the anchor's
        // starts, so it is charged to neither.
        time.runUntilIdle();
        start = Clock::now();
        // Both names lie in one folder, so the rename stays within one file system. The temporary
        // name is used again each time, the target name is new for every iteration.
        const auto target = folder / fmt::format("anchor-{}.json", n), temp = folder / "anchor.tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A short write ends the run, because an anchor that wrote fewer bytes would make the
        // ratio meaningless.
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        ::fsync(fd);
        ::close(fd);
        // Comes after the fsync of the file, so the final name never refers to contents that have
        // not reached the disk.
        std::filesystem::rename(temp, target);
        // The outbox makes the rename itself durable too: so does the anchor.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
        anchor += seconds(start);
    }
    report(state, ours, anchor, "write + fsync + rename + fsync of the folder, same bytes");
}

// Each iteration prepares a folder of 100 stored reports, lets a new queue send them all to the
// local server, then has curl post 100 bodies to that server and times 100 bare deletions.
void PassOverHundred(benchmark::State& state) {
    platform::testing::TestTimeScope time;
    platform::testing::HttpTestServer server(
        [](const platform::testing::HttpTestRequest&) { return platform::testing::HttpTestReply::status_(200); });
    // The queue finds the server through this setting. It outlives the function, so it is removed
    // again after the loop.
    platform::UserDefaults::standard().set(quillmarsh::FeedbackDefaults::endpoint.key(), server.base());
    const auto root = platform::testing::makeScratchFolder("bench-pass");
    double ours = 0, anchor = 0, unlinks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The accumulated time makes the name: it starts from zero and grows with every pass, so
        // each iteration gets a fresh folder.
        const auto folder = root / fmt::format("outbox-{}", ours);
        std::filesystem::create_directories(folder);
        std::string config;
        // Report names start with the number padded to 15 digits, so sorting by name is sorting by
        // number: 7 becomes 000000000000007 and comes before 10.
        for (int i = 0; i < 100; ++i) {
            const std::string body = nlohmann::json{{"message", fmt::format("report {}", i)}}.dump();
            (void)platform::FileSystem::writeAtomically(
                folder / fmt::format("{:015d}-{}-AAAAAAAA.json", i, i),
                nlohmann::json{{"id", i}, {"enqueuedAt", i}, {"attempts", 0},
                               {"payload", nlohmann::json::parse(body)}}.dump(), 0600);
            const auto file = root / fmt::format("body-{}.json", i);
            std::ofstream(file) << body;
            // One curl process makes all 100 transfers. "next" separates them and starts a new set
            // of options, so address, body file, header and output are repeated for each; the
            // first block has nothing before it and goes without.
            config += fmt::format("{}url = \"{}/report\"\ndata-binary = \"@{}\"\n"
                                  "header = \"Content-Type: application/json\"\n"
                                  "silent\noutput = /dev/null\n",
                                  i ? "next\n" : "", server.base(), file.string());
        }
        std::ofstream(root / "curl.conf") << config;
        // Created once the 100 files are in place, so that start finds them in the folder.
        auto queue = std::make_shared<quillmarsh::PNWEFeedbackQueue>(folder);
        state.ResumeTiming();
        auto start = Clock::now();
        queue->start();
        // All three conditions are needed. Right after start, a count of zero may only mean that
        // the folder has not been read yet, which `started` rules out; `flushing` covers a pass
        // that is still at work.
        while (queue->flushing || queue->pendingCount.get() != 0 || !queue->started)
            time.runUntilIdle();
        const double t = seconds(start);
        ours += t;
        state.SetIterationTime(t);
        anchor += shell("curl -K '" + (root / "curl.conf").string() + "'");
        // The pass deletes every sent report, which curl does not: the bare
        // unlink of 100 such files, stored as the outbox stores them.
        state.PauseTiming();
        // The total already includes this pass, so the name differs from that of the previous
        // iteration.
        const auto spare = root / fmt::format("spare-{}", ours);
        std::filesystem::create_directories(spare);
        for (int i = 0; i < 100; ++i)
            (void)platform::FileSystem::writeAtomically(spare / fmt::format("{}.json", i),
                                                        std::string(72, 'x'), 0600);
        // The clock starts once the files are written, so only the deletions are measured.
        start = Clock::now();
        for (int i = 0; i < 100; ++i) ::unlink((spare / fmt::format("{}.json", i)).c_str());
        unlinks += seconds(start);
        state.ResumeTiming();
    }
    platform::UserDefaults::standard().removeObject(quillmarsh::FeedbackDefaults::endpoint.key());
    state.counters["unlink_ms"] = unlinks * 1000 / static_cast<double>(state.iterations());
    // Sets our pass against both jobs it does, posting and deleting. The plain ratio below
    // compares it with the posting alone.
    state.counters["ratio_to_curl_plus_unlink"] = ours / (anchor + unlinks);
    report(state, ours, anchor, "curl -K (100 POSTs of the same bodies, one process)");
}

// An 8000 × 6000 picture of noise: its PNG never fits, so the JPEG ladder runs.
struct WorstPicture {
    // Kept as a static inside each function that uses it, hence built on first use, after main has
    // called vips_init; a global would be built too early. The copy in libvips' own .v format
    // spares the command-line anchors the decoding of a compressed source.
    quillmarsh::AttachmentImage image = quillmarsh::AttachmentImage::noise(8000, 6000, 9);
    std::filesystem::path native = platform::testing::makeScratchFolder("bench-intake") / "shot.v";
    WorstPicture() { vips_image_write_to_file(image.get(), native.c_str(), nullptr); }
};

void IntakePNG(benchmark::State& state) {
    static WorstPicture picture;
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Encodes from the picture in memory, whereas the anchor also starts a process, reads the
        // .v file and writes its result to disk. The ratio has to be read with that in mind.
        benchmark::DoNotOptimize(quillmarsh::encodePNG(picture.image));
        const double t = seconds(start);
        ours += t;
        state.SetIterationTime(t);
        anchor += shell("vips pngsave '" + picture.native.string() + "' /tmp/qm-bench-shot.png");
    }
    report(state, ours, anchor, "vips pngsave shot.v shot.png");
}

void IntakeJPEG(benchmark::State& state) {
    static WorstPicture picture;
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // The same quality as the anchor's --Q 80; with different values the two would not be
        // doing equal work.
        benchmark::DoNotOptimize(quillmarsh::encodeJPEG(picture.image, 80));
        const double t = seconds(start);
        ours += t;
        state.SetIterationTime(t);
        anchor += shell("vips jpegsave '" + picture.native.string() +
                        "' /tmp/qm-bench-shot.jpg --Q 80");
    }
    report(state, ours, anchor, "vips jpegsave shot.v shot.jpg --Q 80");
}

// The whole intake: the PNG, then JPEG tries down the ladder until one fits.
// The anchor runs the same steps with the vips tool: pngsave, then for each
// scale tried a resize (none at 100 %) and a jpegsave --Q 80.
void IntakeWorstWhole(benchmark::State& state) {
    static WorstPicture picture;
    const std::string in = picture.native.string(), scaled = "/tmp/qm-bench-scaled.v";
    double ours = 0, anchor = 0;
    std::size_t tries = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto encoded = quillmarsh::encodeImageForAttachment(picture.image);
        const double t = seconds(start);
        ours += t;
        state.SetIterationTime(t);
        // The note is the only sign of the scale the encoder settled on, so without one the
        // anchor's steps can't be worked out.
        if (!encoded || !encoded->note) std::abort();
        // "scaled to 35% JPEG …": the tries are the scales down to that one.
        const auto percent = encoded->note->starts_with("scaled to ")
                                 ? std::stoi(encoded->note->substr(10))
                                 : 100;
        // Searches the ladder for the percentage in the note. "scaled to " is 10 characters long,
        // so the number is read from just behind it, and stoi stops at the percent sign. Rounding
        // lets an inexact 0.35 × 100 still match 35. The percentage has to be one of the ladder's
        // entries, as the search ends only on a match.
        tries = 0;
        while (std::lround(quillmarsh::attachmentScaleLadder[tries] * 100) != percent) ++tries;
        // From index to count: a match on the first entry means one try.
        ++tries;
        anchor += shell("vips pngsave '" + in + "' /tmp/qm-bench-shot.png");
        // Replays every scale up to and including the one that fitted. Each resize starts from the
        // full picture, not from the previous smaller one, and at scale 1.0 the original is
        // encoded directly.
        for (std::size_t i = 0; i < tries; ++i) {
            const double scale = quillmarsh::attachmentScaleLadder[i];
            const std::string source = scale == 1.0 ? in : scaled;
            if (scale != 1.0)
                anchor += shell(fmt::format("vips resize '{}' {} {}", in, scaled, scale));
            anchor += shell("vips jpegsave '" + source + "' /tmp/qm-bench-shot.jpg --Q 80");
        }
    }
    // The tries of the last iteration, not a sum.
    state.counters["jpeg_tries"] = static_cast<double>(tries);
    report(state, ours, anchor,
           "vips pngsave, then per scale tried vips resize + vips jpegsave --Q 80");
}

void ZipText(benchmark::State& state) {
    std::string text;
    std::mt19937 random(5);
    // The modulus below has to equal the number of words here. So few distinct words make text
    // that compresses well, unlike the noise used in the other benchmarks.
    static const char* words[] = {"photo ", "folder ", "export ", "the ", "crash\n", "layer ", "ok "};
    while (text.size() < 5'242'880) text += words[random() % 7];
    // The last word can run past the target by up to 6 bytes, so the text is cut to exactly 5 MiB.
    text.resize(5'242'880);
    const auto file = platform::testing::makeScratchFolder("bench-zip") / "doc.txt";
    // The temporary stream closes at the end of this statement, so gzip later reads a complete
    // file with the same bytes that zipSingleFile gets.
    std::ofstream(file) << text;
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(quillmarsh::zipSingleFile("doc.txt", text));
        const double t = seconds(start);
        ours += t;
        state.SetIterationTime(t);
        anchor += shell("gzip -6 -c '" + file.string() + "' > /tmp/qm-bench-doc.gz");
    }
    report(state, ours, anchor, "gzip -6 -c doc.txt");
}

}  // namespace

// Manual time makes the library report the values given to SetIterationTime, which keeps the
// anchors in the same loop out of the result. The iteration counts are fixed, so the library
// doesn't repeat these slow bodies to reach a minimum time.
BENCHMARK(PaletteBody)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SubmitToDisk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(PassOverHundred)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(IntakePNG)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(IntakeJPEG)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(IntakeWorstWhole)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ZipText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    // Has to come before the benchmarks run, since building the pictures already calls libvips.
    vips_init(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(platform::testing::scratchRoot());
    // The image and gzip anchors write to these fixed names outside the scratch root. Removing a
    // file that doesn't exist is no error, so a run filtered to other benchmarks ends normally.
    for (const char* f : {"/tmp/qm-bench-shot.png", "/tmp/qm-bench-shot.jpg", "/tmp/qm-bench-doc.gz",
                          "/tmp/qm-bench-scaled.v"})
        std::filesystem::remove(f);
}
