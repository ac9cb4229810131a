// Text recognition of 1024-pixel pictures of signs: the recognizer the Vision
// pass uses, beside the engine's own command on the same files in the same
// run (the anchor). Usage: bench_SearchOCRBench [PICTURES]
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ImageSource.hpp"
#include "platform/TextRecognizer.hpp"

namespace {

namespace fs = std::filesystem;

// Readings come from a monotonic clock with an arbitrary zero, so only the difference of two of
// them means anything.
double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A 1024 x 768 picture with a few lines of dark text on a light background.
bool writeSign(const fs::path& path, int n) {
    VipsImage* text = nullptr;
    const auto words =
        fmt::format("BINARIO {}\nTRENO PER MILANO\nPLATFORM {} DEPARTURES", n, n * 3);
    // vips_text renders light glyphs on black and returns nonzero on failure; the inversion below
    // turns them into dark text on white, matching the white border.
    if (vips_text(&text, words.c_str(), "dpi", 200, "font", "DejaVu Sans 20", nullptr))
        return false;
    VipsImage* inverted = nullptr;
    VipsImage* framed = nullptr;
    vips_invert(text, &inverted, nullptr);
    vips_embed(inverted, &framed, 60, 120, 1024, 768, "extend", VIPS_EXTEND_WHITE, nullptr);
    // libvips evaluates lazily, so the inverted and framed pixels are computed during this write;
    // the suffix of the path picks the format.
    const bool ok = vips_image_write_to_file(framed, path.c_str(), nullptr) == 0;
    for (auto* image : {text, inverted, framed}) g_object_unref(image);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, so "abc", "0" and "-3" all run one picture, and the
    // divisions by count stay defined.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (!platform::prepareImageLibrary()) return 1;
    const fs::path folder = fs::temp_directory_path() / fmt::format("qm-bench-ocr-{}", getpid());
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / fmt::format("sign{}.png", i));
        if (!writeSign(files.back(), i)) return 1;
    }
    platform::TextRecognizer recognizer;
    if (!recognizer.isAvailable()) {
        fmt::print("no text models installed\n");
        return 1;
    }
    double ours = 0;
    std::size_t characters = 0;
    for (const auto& file : files) {
        auto picture = platform::ImageSource::thumbnail(file, 1024);
        if (!picture) return 1;
        // The clock starts after decoding, so this sum holds recognition alone, while the
        // command's time below also covers process start and reading the file.
        const double t = seconds();
        characters += recognizer.recognize(*picture).size();
        ours += seconds() - t;
    }
    double anchor = 0;
    for (const auto& file : files) {
        const double t = seconds();
        const pid_t child = fork();
        if (child == 0) {
            // "-" makes the command write its text to stdout; both streams go to /dev/null to keep
            // it out of the report.
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("tesseract", "tesseract", file.c_str(), "-", "-l", "ita+eng", "--oem", "1",
                   static_cast<char*>(nullptr));
            // Reached only when execlp fails. _exit skips the stdio flush, which would print the
            // output buffered before the fork a second time.
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        anchor += seconds() - t;
        // One failed run, 127 included, discards the partial sum: anchor 0 leaves the comparison
        // out.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fmt::print("the tesseract command is not installed\n");
            anchor = 0;
            break;
        }
    }
    fmt::print("OCR per 1024-px picture: recognizer {:.0f} ms ({} characters in all)",
               1000 * ours / count, characters);
    // A total of 2 s over 10 pictures prints as 200 ms; a ratio below 1 means the recognizer was
    // faster.
    if (anchor > 0)
        fmt::print(", tesseract command {:.0f} ms, ratio {:.2f}", 1000 * anchor / count,
                   ours / anchor);
    fmt::print("\n");
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
