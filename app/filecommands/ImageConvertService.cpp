/*
 * Takes a selection through the Convert command, from the first check to the closing alert.
 * beginConvertCommand answers with a beep, a refusal or a dialog request; ConvertDialogModel::make
 * turns the request into dialog state, and run() freezes the choices into a Run that runConversion
 * works through one file at a time. Each output name is first reserved as an empty file, which a
 * finished partial file then replaces by rename. A file that fails is recorded, its reservation is
 * removed and the loop goes on. Progress and results reach the interface as blocks queued to the
 * main thread.
 */
#include "app/filecommands/ImageConvertService.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/FileCommandsDefaults.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileFacts.hpp"
#include "platform/ImageSource.hpp"
#include "platform/L10n.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/VectorDocument.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;
using platform::URL;
using Format = platform::ConvertedFormat;

using platform::FileFacts::lowercasedExtension;

// Cuts off the extension and its dot: "a.tar.gz" with the extension "gz" keeps 8 - 2 - 1 = 5
// characters, "a.tar". A name without an extension returns early, as the subtraction would
// otherwise eat its last character.
std::string baseName(const URL& url) {
    const std::string name = url.lastPathComponent();
    const std::string ext = url.pathExtension();
    return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

bool onMainSync(const std::function<bool()>& ask) {
    // Waiting on the main queue from the main thread would deadlock, so there the question is
    // asked directly. Elsewhere `answer` can be captured by reference because sync returns only
    // after the block has run.
    if (platform::DispatchQueue::isMainThread()) return ask();
    bool answer = false;
    platform::DispatchQueue::main().sync([&] { answer = ask(); });
    return answer;
}

// Returns before the block has run, so the block must own what it uses; runConversion therefore
// captures the presenter and its results by value.
void onMain(std::function<void()> block) {
    platform::DispatchQueue::main().async(std::move(block));
}

// Writes into a private file beside `output` and moves it into place, so
// that a failed write leaves no partial file under the new name.
template <class Write>
bool writeThroughPartial(const URL& output, Write&& write) {
    // The partial file sits in the output's own folder so that the rename stays within one file
    // system, where it replaces the empty reservation in a single step.
    const std::filesystem::path partial =
        output.deletingLastPathComponent().path() + "/.converting-" + output.lastPathComponent();
    const bool written = static_cast<bool>(write(partial));
    // The rename is tried only after a successful write. On either failure just the partial file
    // is removed here; the reservation under the final name is left for runConversion to delete.
    if (!written || ::rename(partial.c_str(), output.path().c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    return true;
}

// One photo into its reserved name, from its developed render: as the
// browser shows it, at the long edge asked, else the original's (a RAW
// file's sensor), else 30000 pixels.
bool convertPhoto(const ImageConvertService::Run& run, const URL& original, const URL& output,
                  const ImageConvertService::DevelopedRender& developed) {
    platform::ConvertOptions options;
    // Formats that are not lossy leave the quality option at its default, whatever the dialog had
    // selected.
    if (run.destination.lossy) options.quality = run.quality;
    options.keepMetadata = run.keepMetadata;
    const auto size = platform::ImageSourceProperties::read(original.path());
    // A missing dimension counts as 0, so both must be present and at least 1 before they are
    // dereferenced below.
    const bool known =
        size && size->pixelWidth.value_or(0) >= 1 && size->pixelHeight.value_or(0) >= 1;
    // For a 6000 x 4000 original, a requested 2048 gives 2048 and a requested 0 gives 6000; if the
    // size cannot be read, 0 gives 30000. The 64-bit minimum keeps a huge dimension from
    // overflowing the cast to int.
    options.longEdge =
        run.longEdge >= 1 ? run.longEdge
        : known
            ? static_cast<int>(std::min<std::int64_t>(
                  std::max(*size->pixelWidth, *size->pixelHeight), std::numeric_limits<int>::max()))
            : ImageConvertService::unknownSizeLongEdge;
    // An empty `developed` function selects the shared cache's export render; a caller that passes
    // its own replaces that render for the whole run.
    const auto image = developed ? developed(original, options.longEdge)
                                 : MultiResolutionCache::shared().renderDevelopedForExport(
                                       original, options.longEdge);
    if (!image || image->isEmpty()) return false;
    const platform::RenderedPixels pixels{image->width, image->height, *image->pixels};
    return writeThroughPartial(output, [&](const std::filesystem::path& partial) {
        // The format is dereferenced unchecked, so a photo run needs a destination from
        // writableDestinations(); the one from vectorDestination() has no format.
        return platform::writeConvertedPixels(pixels, original.path(), partial,
                                              *run.destination.format, options);
    });
}

// Writes PDF without looking at the run's destination, so the caller must pair a vector run with
// vectorDestination() for the extension and title to match the content.
bool convertVector(const URL& original, const URL& output) {
    return writeThroughPartial(output, [&](const std::filesystem::path& partial) {
        return platform::VectorDocument::writePDF(original.path(), partial,
                                                  lowercasedExtension(original));
    });
}

}  // namespace

// The type identifier is what remember() stores and make() looks up. Changing one here makes an
// earlier stored choice match nothing, and the dialog then starts on the first format.
const std::array<ImageConvertService::PhotoFormat, 10> ImageConvertService::photoFormats{{
    {"JPEG", "public.jpeg", "jpg", true, Format::jpeg},
    {"PNG", "public.png", "png", false, Format::png},
    {"TIFF", "public.tiff", "tif", false, Format::tiff},
    {"HEIC", "public.heic", "heic", true, Format::heic},
    {"AVIF", "public.avif", "avif", true, Format::avif},
    {"JPEG 2000", "public.jpeg-2000", "jp2", true, Format::jpeg2000},
    {"GIF", "com.compuserve.gif", "gif", false, Format::gif},
    {"BMP", "com.microsoft.bmp", "bmp", false, Format::bmp},
    {"Targa (TGA)", "com.truevision.tga-image", "tga", false, Format::tga},
    {"Photoshop (PSD)", "com.adobe.photoshop-image", "psd", false, Format::psd},
}};

std::vector<ConvertDestination> ImageConvertService::writableDestinations(
    const std::function<bool(Format)>& canWrite) {
    // A format without its encoder would stand in for an earlier one (AVIF for
    // HEIC, JPEG 2000 for JPEG, TGA for PNG, PSD for TIFF) and so is dropped.
    std::vector<ConvertDestination> kept;
    // Table order is kept, so the first writable row becomes the dialog's default. When `canWrite`
    // refuses every row the result is empty, which make() turns into a refusal.
    for (const PhotoFormat& row : photoFormats) {
        if (!canWrite(row.format)) continue;
        kept.push_back({std::string(row.typeIdentifier), L10n::text(row.title, row.title),
                        std::string(row.ext), row.lossy, row.format});
    }
    return kept;
}

// The empty format marks a destination without a raster encoder, and `lossy` being false makes
// qualityEnabled() answer false.
ConvertDestination ImageConvertService::vectorDestination() {
    return {"com.adobe.pdf", L10n::text("PDF", "PDF"), "pdf", false, std::nullopt};
}

// Judges by the extension alone, in lower case, so "LOGO.SVG" counts as a vector document. The
// file is not opened.
bool ImageConvertService::isVectorDocument(const URL& url) {
    return std::ranges::find(vectorExtensions, lowercasedExtension(url)) !=
           std::end(vectorExtensions);
}

std::optional<URL> ImageConvertService::reserveOutputURL(const URL& original,
                                                         const std::filesystem::path& folder,
                                                         const std::string& ext) {
    const std::string base = baseName(original);
    const std::string originalPath = original.standardized().path();
    // Numbering starts at 2: "IMG.jpg", then "IMG 2.jpg", then "IMG 3.jpg". The loop has no upper
    // bound and ends through one of the returns inside it.
    for (std::int64_t n = 1;; ++n) {
        const std::string name = n == 1 ? base + "." + ext : fmt::format("{} {}.{}", base, n, ext);
        const URL candidate = URL::fileURL((folder / name).string()).standardized();
        // Converting "IMG.jpg" to JPEG beside itself must never claim the original's name, even if
        // the original has vanished since and the name is free. Both paths are standardized so
        // that they compare equal.
        if (candidate.path() == originalPath) continue;
        // O_EXCL makes the test for a free name and the creation one step, so a parallel run or
        // another program cannot take the same name in between.
        const int fd =
            ::open(candidate.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another number. An error such as a missing folder or denied
        // permission would come back for every candidate and keep the loop running forever.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

ImageConvertService::RunResult ImageConvertService::runConversion(
    const Run& run, const ConvertPresenter& presenter, const DevelopedRender& developed) {
    RunResult result;
    // The scope is asked once, before the first file; a folder change during the run does not stop
    // it. A false answer ends with `ran` false and no alert, and the progress sheet is still
    // dismissed.
    if (!onMainSync([&] { return run.scope.stillApplies(); })) {
        onMain([presenter] {
            if (presenter.dismissProgress) presenter.dismissProgress();
        });
        return result;
    }
    result.ran = true;
    const int total = static_cast<int>(run.urls.size());
    for (int i = 0; i < total; ++i) {
        const URL& original = run.urls[i];
        // Without a chosen folder each file uses its own parent, so a flattened selection may
        // write into several folders.
        const std::filesystem::path folder =
            run.folder ? run.folder->path() : original.deletingLastPathComponent().path();
        const auto output = reserveOutputURL(original, folder, run.destination.ext);
        bool converted = false;
        if (output) {
            converted = run.isVector ? convertVector(original, *output)
                                     : convertPhoto(run, original, *output, developed);
        }
        if (converted) {
            result.written.push_back(*output);
        } else {
            result.failed.push_back(original.lastPathComponent());
            // The reservation is a real empty file. Left behind, it would look like a converted
            // image and push the next attempt on to a higher number.
            if (output) ::unlink(output->path().c_str());
            BufferedLogger::log("⚠️ CONVERT: " + original.lastPathComponent() +
                                " non convertito");
        }
        const int done = i + 1;
        // Progress is sent for every second file and for the last one: 5 files report 2, 4 and 5,
        // which halves the traffic to the main queue but still ends at the total.
        if (done == total || done % 2 == 0) {
            onMain([presenter, done, total] {
                if (presenter.progress) presenter.progress(done, total);
            });
        }
    }
    std::string line = fmt::format("🔄 CONVERT: {} file scritti", result.written.size());
    if (!result.failed.empty()) line += fmt::format(", {} non riusciti", result.failed.size());
    BufferedLogger::log(line);
    const ConvertResultAlert alert =
        resultAlert(result.written, result.failed, run.destination.title, run.folder);
    // Queued after the last progress block. Within it the sheet closes first, the folder is
    // refreshed next and the alert comes last, so the new files can be listed by the time it
    // shows. `written` is copied because `result` is also returned.
    onMain([presenter, alert, written = result.written] {
        if (presenter.dismissProgress) presenter.dismissProgress();
        if (presenter.refreshCurrentFolder) presenter.refreshCurrentFolder();
        if (presenter.showResult) presenter.showResult(alert, written);
    });
    return result;
}

ConvertResultAlert ImageConvertService::resultAlert(const std::vector<URL>& written,
                                                    const std::vector<std::string>& failed,
                                                    const std::string& formatTitle,
                                                    const std::optional<URL>& folder) {
    ConvertResultAlert alert;
    alert.warning = !failed.empty();
    // Only exactly one file takes the singular text; zero uses the plural, as in "0 files
    // converted to PNG".
    alert.message =
        written.size() == 1
            ? L10n::format(L10n::text("1 file converted to %@", "1 file converted to %@"),
                           formatTitle)
            : L10n::format(L10n::text("%lld files converted to %@", "%lld files converted to %@"),
                           static_cast<long long>(written.size()), formatTitle);
    std::vector<std::string> lines;
    if (!folder && !written.empty()) {
        lines.push_back(L10n::text("They are next to the originals, which were not touched.",
                                   "They are next to the originals, which were not touched."));
    }
    if (folder) {
        lines.push_back(L10n::format(L10n::text("They are in “%@”.", "They are in “%@”."),
                                     folder->lastPathComponent()));
    }
    if (!failed.empty()) {
        std::string names;
        // At most five names are listed while the number in the sentence counts them all: with 7
        // failures it says 7 and names the first five.
        for (std::size_t i = 0; i < failed.size() && i < 5; ++i)
            names += (i ? ", " : "") + failed[i];
        lines.push_back(
            L10n::format(L10n::text("%lld could not be converted and were left alone: %@",
                                    "%lld could not be converted and were left alone: %@"),
                         static_cast<long long>(failed.size()), names));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) alert.informative += (i ? "\n" : "") + lines[i];
    if (!written.empty())
        alert.revealButton = L10n::text("Show in File Manager", "Show in File Manager");
    return alert;
}

ConvertCommandStep beginConvertCommand(const std::vector<URL>& urls) {
    if (urls.empty()) return ConvertBeep{};
    // The scope is built and checked back to back, so the folder comparison normally matches. What
    // this tests in practice is whether each selected file lies directly in the folder shown,
    // unless the listing is flattened.
    const FolderCommandScope scope("Convert", urls);
    if (!scope.stillApplies()) return ConvertIgnored{};
    std::vector<URL> vectors;
    std::vector<URL> photos;
    for (const URL& url : urls)
        (ImageConvertService::isVectorDocument(url) ? vectors : photos).push_back(url);
    // A Run carries one destination and one isVector flag for all its files, so a mixed selection
    // cannot be expressed and is refused with both counts.
    if (!vectors.empty() && !photos.empty()) {
        return ConvertRefusal{
            L10n::text("Convert photos and vector documents separately",
                       "Convert photos and vector documents separately"),
            L10n::format(L10n::text("The selection has %lld photos and %lld vector documents. A "
                                    "photo converts into another "
                                    "photo format and a vector document into another vector format "
                                    "— there is no destination "
                                    "that would be right for both. Select one kind at a time.",
                                    "The selection has %lld photos and %lld vector documents. A "
                                    "photo converts into another "
                                    "photo format and a vector document into another vector format "
                                    "— there is no destination "
                                    "that would be right for both. Select one kind at a time."),
                         static_cast<long long>(photos.size()),
                         static_cast<long long>(vectors.size()))};
    }
    // The selection was not empty and is not mixed, so having no photos means that `vectors` holds
    // at least one document.
    if (photos.empty()) {
        // PDFs are dropped without a message as long as something else remains: "a.svg" and
        // "b.pdf" open the dialog for "a.svg" alone. Only a selection made entirely of PDFs
        // reaches the refusal.
        std::erase_if(vectors, [](const URL& url) { return lowercasedExtension(url) == "pdf"; });
        if (vectors.empty()) {
            const char* message =
                "PDF is the only vector format this system can write: SVG, Illustrator and EPS "
                "convert into it, and "
                "it converts into nothing else. Turning a PDF back into an SVG or an Illustrator "
                "file would need a "
                "converter this app does not have.";
            return ConvertRefusal{
                L10n::text("These documents are already PDF", "These documents are already PDF"),
                L10n::text(message, message)};
        }
        return ConvertDialogRequest{std::move(vectors), true};
    }
    return ConvertDialogRequest{std::move(photos), false};
}

std::variant<ConvertDialogModel, ConvertRefusal> ConvertDialogModel::make(
    ConvertDialogRequest request, std::vector<ConvertDestination> formats) {
    // Returning here guarantees that a model built by this function has at least one format, which
    // format() relies on.
    if (formats.empty()) {
        const char* message =
            "This system's image writers cannot write any of the formats this command offers.";
        return ConvertRefusal{
            L10n::text("No destination format is available", "No destination format is available"),
            L10n::text(message, message)};
    }
    ConvertDialogModel model;
    model.request_ = std::move(request);
    model.formats_ = std::move(formats);
    const auto& defaults = platform::UserDefaults::standard();
    const std::string remembered = defaults.value(FileCommandsDefaults::convertFormat);
    // A remembered format that is no longer offered matches nothing and leaves index 0, the first
    // in the list.
    for (std::size_t i = 0; i < model.formats_.size(); ++i) {
        if (model.formats_[i].typeIdentifier == remembered) {
            model.formatIndex = i;
            break;
        }
    }
    const double quality = defaults.value(FileCommandsDefaults::convertQuality);
    for (std::size_t i = 0; i < qualities.size(); ++i) {
        // Stored doubles are matched within 0.001 instead of exactly. A stored 0.6 selects index
        // 2, Medium; a stored 0.7 fits no choice and keeps the default index 1, High.
        if (std::abs(qualities[i].value - quality) <= 0.001) {
            model.qualityIndex = i;
            break;
        }
    }
    const auto longEdge = defaults.value(FileCommandsDefaults::convertLongEdge);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // A stored edge that is not among the choices, such as 3000, keeps index 0, Full size.
        if (static_cast<std::int64_t>(sizes[i].value) == longEdge) {
            model.sizeIndex = i;
            break;
        }
    }
    model.keepMetadata = defaults.value(FileCommandsDefaults::convertKeepMetadata);
    return model;
}

std::string ConvertDialogModel::messageText() const {
    if (request_.urls.size() == 1) {
        return L10n::format(L10n::text("Convert “%@”", "Convert “%@”"),
                            request_.urls[0].lastPathComponent());
    }
    return L10n::format(L10n::text("Convert %lld files", "Convert %lld files"),
                        static_cast<long long>(request_.urls.size()));
}

std::string ConvertDialogModel::informativeText() const {
    const char* photos =
        "Each photo is written the way you see it now: the develop, the crop and the rotation are "
        "baked into the "
        "pixels, in sRGB. The originals are never touched and never overwritten, and no XMP "
        "sidecar is written "
        "next to the new files — the edits are already in them.";
    const char* vectors =
        "The drawing is copied as vector geometry into the new file — it is not rasterized. The "
        "originals are never "
        "touched and never overwritten.";
    const char* text = request_.isVector ? vectors : photos;
    return L10n::text(text, text);
}

// Vector documents have no quality or size to choose, so they get three rows where photos get six.
// height() adds up this same list, so a row added here changes the height as well.
std::vector<ConvertDialogModel::Row> ConvertDialogModel::rows() const {
    std::vector<Row> shown{{"Format:", 25}};
    if (!request_.isVector) {
        shown.push_back({"Quality:", 25});
        shown.push_back({"Size:", 25});
    }
    shown.push_back({"Save into:", 25});
    if (!request_.isVector) shown.push_back({"", 20});
    shown.push_back({"", 16});
    return shown;
}

int ConvertDialogModel::height() const {
    // Each row adds its height plus a gap of 6, and starting at -6 cancels the gap after the last
    // one. Photos: 4 x 31 + 26 + 22 - 6 = 166. Vector documents: 2 x 31 + 22 - 6 = 78.
    int total = -6;
    for (const Row& row : rows()) total += row.height + 6;
    return total;
}

const ConvertDestination& ConvertDialogModel::format() const {
    // An index past the end falls back to the last format. The list must not be empty, as size() -
    // 1 would wrap around; make() sees to that.
    return formats_[std::min(formatIndex, formats_.size() - 1)];
}

std::string ConvertDialogModel::summary() const {
    const std::string& title = format().title;
    std::string text = request_.urls.size() == 1
                           ? L10n::format(L10n::text("1 file → %@", "1 file → %@"), title)
                           : L10n::format(L10n::text("%lld files → %@", "%lld files → %@"),
                                          static_cast<long long>(request_.urls.size()), title);
    if (!request_.isVector) {
        const Choice& size = sizes[std::min(sizeIndex, sizes.size() - 1)];
        // Full size has the value 0 and adds nothing. With a 2048 edge, untranslated, three photos
        // read "3 files → JPEG · Long edge 2048 px · next to the originals".
        if (size.value >= 1) text += " · " + L10n::text(size.title, size.title);
    }
    text += intoChosenFolder ? L10n::text(" · in a folder you choose", " · in a folder you choose")
                             : L10n::text(" · next to the originals", " · next to the originals");
    return text;
}

void ConvertDialogModel::remember() const {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(FileCommandsDefaults::convertFormat.key(), format().typeIdentifier);
    // The value is stored, not its index, so reordering the choices leaves a remembered setting
    // valid. The folder choice is not stored, and a new dialog starts with the files next to the
    // originals.
    defaults.set(FileCommandsDefaults::convertQuality.key(),
                 qualities[std::min(qualityIndex, qualities.size() - 1)].value);
    const auto longEdge =
        request_.isVector
            ? 0
            : static_cast<std::int64_t>(sizes[std::min(sizeIndex, sizes.size() - 1)].value);
    defaults.set(FileCommandsDefaults::convertLongEdge.key(), longEdge);
    defaults.set(FileCommandsDefaults::convertKeepMetadata.key(), keepMetadata);
}

ImageConvertService::Run ConvertDialogModel::run(FolderCommandScope scope,
                                                 std::optional<URL> folder) const {
    // The values follow the order of Run's fields, so moving a field there means changing this
    // line too. The URLs and the destination are copied, so later changes to the dialog do not
    // reach a run already started.
    ImageConvertService::Run run{std::move(scope), request_.urls, std::move(folder), format(),
                                 request_.isVector};
    run.quality = qualities[std::min(qualityIndex, qualities.size() - 1)].value;
    // For a photo, 0 makes convertPhoto look up the original's own size. A vector conversion does
    // not read the field; 0 only selects the full-resolution wording in the log line below.
    run.longEdge = request_.isVector
                       ? 0
                       : static_cast<int>(sizes[std::min(sizeIndex, sizes.size() - 1)].value);
    run.keepMetadata = keepMetadata;
    BufferedLogger::log(fmt::format("🔄 CONVERT: {} file → {}{}{}", run.urls.size(),
                                    run.destination.title,
                                    run.longEdge < 1 ? std::string(" (piena risoluzione)")
                                                     : fmt::format(" @{}px", run.longEdge),
                                    run.folder ? " in " + run.folder->lastPathComponent()
                                               : std::string(" accanto agli originali")));
    return run;
}

}  // namespace quillmarsh
