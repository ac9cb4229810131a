// Converting photos into other raster formats and vector documents into PDF:
// the formats this system writes, the naming of the new files (never over an
// existing one), the background run with its progress and closing alert, and
// the Convert command with its options dialog as a model the Qt dialog shows.
// Originals are never changed and no sidecar is written. The command and the
// dialog run on the main thread, the run on a user-initiated global queue.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/filecommands/FolderCommandScope.hpp"
#include "platform/ConvertedImageFile.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct ConvertDestination {
    std::string typeIdentifier;  // also what the dialog remembers
    std::string title;           // localised
    std::string ext;             // without the dot
    bool lossy = false;
    std::optional<platform::ConvertedFormat> format;  // none: PDF

    bool operator==(const ConvertDestination&) const = default;
};

// The closing alert of a run.
struct ConvertResultAlert {
    bool warning = false;
    std::string message;
    std::string informative;
    // The title of the button that shows the first new file in the file
    // manager; none when nothing was written.
    std::optional<std::string> revealButton;
};

// What a run tells the user interface, on the main queue; empty ones are skipped.
struct ConvertPresenter {
    // The progress sheet: presented titled, done 0 of `total`; moved; ended.
    std::function<void(const std::string& title, int total)> showProgress;
    std::function<void(int done, int total)> progress;
    std::function<void()> dismissProgress;
    std::function<void()> refreshCurrentFolder;
    std::function<void(const ConvertResultAlert&, const std::vector<platform::URL>& written)>
        showResult;
};

class ImageConvertService {
public:
    // The photo formats in menu order.
    struct PhotoFormat {
        std::string_view title;
        std::string_view typeIdentifier;
        std::string_view ext;
        bool lossy;
        platform::ConvertedFormat format;
    };
    static const std::array<PhotoFormat, 10> photoFormats;
    static constexpr std::string_view vectorExtensions[] = {"svg", "pdf", "ai",
                                                            "eps", "ps",  "idml"};
    // The long edge of "Full size" when the original's size cannot be read.
    static constexpr int unknownSizeLongEdge = 30000;

    static std::vector<ConvertDestination> writableDestinations(
        const std::function<bool(platform::ConvertedFormat)>& canWrite =
            platform::canWriteConverted);
    static ConvertDestination vectorDestination();
    static bool isVectorDocument(const platform::URL& url);

    // Reserves the first free name "base.ext", "base 2.ext", … in `folder`
    // (created empty, exclusively), however many are taken; none when the
    // folder refuses the file.
    static std::optional<platform::URL> reserveOutputURL(const platform::URL& original,
                                                         const std::filesystem::path& folder,
                                                         const std::string& ext);

    struct Run {
        FolderCommandScope scope;
        std::vector<platform::URL> urls;
        std::optional<platform::URL> folder;  // none: next to each original
        ConvertDestination destination;
        bool isVector = false;
        double quality = 0.85;
        int longEdge = 0;  // 0: the original's size
        bool keepMetadata = true;
    };
    struct RunResult {
        bool ran = false;  // false: the scope no longer applied
        std::vector<platform::URL> written;
        std::vector<std::string> failed;  // the originals' names
    };
    // A photo as the browser shows it: developed with its sidecar's settings,
    // cropped and turned, in sRGB, its long edge at most the one asked.
    using DevelopedRender =
        std::function<std::optional<BitmapImage>(const platform::URL&, int longEdge)>;
    // The run, on the calling thread (a global queue); the scope is asked on
    // the main queue. Every photo is written from `developed` (by default the
    // image cache's render for export).
    static RunResult runConversion(const Run& run, const ConvertPresenter& presenter,
                                   const DevelopedRender& developed = {});
    static ConvertResultAlert resultAlert(const std::vector<platform::URL>& written,
                                          const std::vector<std::string>& failed,
                                          const std::string& formatTitle,
                                          const std::optional<platform::URL>& folder);
};

// The Convert command up to the dialog: what to do with a selection.
struct ConvertRefusal {
    std::string title;
    std::string message;
};
struct ConvertDialogRequest {
    std::vector<platform::URL> urls;
    bool isVector = false;
};
struct ConvertBeep {};
struct ConvertIgnored {};
using ConvertCommandStep =
    std::variant<ConvertBeep, ConvertIgnored, ConvertRefusal, ConvertDialogRequest>;
ConvertCommandStep beginConvertCommand(const std::vector<platform::URL>& urls);

// The options dialog's state: the choices it offers and remembers, its rows
// and its summary line. Main thread.
class ConvertDialogModel {
public:
    struct Choice {
        std::string_view title;
        double value;
    };
    static constexpr std::array<Choice, 4> qualities{
        {{"Maximum", 1.0}, {"High", 0.85}, {"Medium", 0.6}, {"Low", 0.4}}};
    static constexpr std::array<Choice, 4> sizes{{{"Full size", 0},
                                                  {"Long edge 4096 px", 4096},
                                                  {"Long edge 2048 px", 2048},
                                                  {"Long edge 1024 px", 1024}}};
    struct Row {
        std::string_view label;  // empty: no label
        int height;
    };

    // None when no format can be written (the refusal then says why).
    static std::variant<ConvertDialogModel, ConvertRefusal> make(
        ConvertDialogRequest request, std::vector<ConvertDestination> formats);

    const std::vector<ConvertDestination>& formats() const { return formats_; }
    const ConvertDialogRequest& request() const { return request_; }
    std::string messageText() const;
    std::string informativeText() const;
    std::vector<Row> rows() const;
    // The accessory view's height in points: the rows with 6 between them.
    int height() const;

    std::size_t formatIndex = 0;
    std::size_t qualityIndex = 1;
    std::size_t sizeIndex = 0;
    bool intoChosenFolder = false;
    bool keepMetadata = true;

    const ConvertDestination& format() const;
    bool qualityEnabled() const { return format().lossy; }
    std::string summary() const;
    // Stores the four remembered choices.
    void remember() const;
    ImageConvertService::Run run(FolderCommandScope scope,
                                 std::optional<platform::URL> folder) const;

private:
    ConvertDialogRequest request_;
    std::vector<ConvertDestination> formats_;
};

}  // namespace quillmarsh
