// Exporting recognised tags as keywords: which labels of the given photos are
// at or above a confidence and never exported (the plan), the dialog's texts,
// and the write loop that adds them to the sidecars and records the export in
// the index. Plain functions; the plan and texts on the main thread, the
// write on a background queue (it reaches the main thread only through the
// callbacks it is given). Confidences are 0-1.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/search/SearchRecords.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh::SearchKeywordExport {

// The first is the single-precision 0.1 below which the Vision pass keeps no label.
inline const std::array<double, 4> thresholdOptions{static_cast<double>(0.1f), 0.3, 0.5, 0.8};
inline constexpr platform::DefaultsKey<double> thresholdKey{
    "com.mossgardener.search.keywordExportThreshold", 0.0};

double savedThreshold(const platform::UserDefaults& defaults);
std::string thresholdTitle(double option);

struct Plan {
    std::vector<std::pair<platform::URL, std::vector<std::string>>> entries;
    std::int64_t keywordCount = 0;
    std::int64_t notAnalyzed = 0;
    std::int64_t readOnly = 0;
};

// `tags` by standardized path, highest confidence first.
Plan plan(const std::vector<platform::URL>& urls,
          const std::map<std::string, std::vector<VisionTag>>& tags, double threshold,
          const std::function<bool(const platform::URL&)>& isReadOnly);
std::string summary(const Plan& plan);

struct Alert {
    std::string message;
    std::string informative;
    bool warning = false;
};
// The confirmation dialog's message, informative text and two buttons.
struct Confirmation {
    std::string message;
    std::string informative;
    std::string confirmButton;
    std::string cancelButton;
};
Confirmation confirmation();
// The option a pop-up shows selected for a threshold (the first one near
// it, else the first), and the option at an index (past the end: the last).
std::size_t optionIndex(double threshold);
double optionAt(std::size_t index);

// What to say instead of the dialog when the plan has no entries.
// `classifierAvailable` false: recognition does not run here at all.
Alert emptyPlanAlert(const Plan& plan, std::size_t urlCount, bool classifierAvailable);

struct WriteOutcome {
    std::int64_t keywordsAdded = 0;
    std::int64_t photosChanged = 0;
    std::vector<std::string> failures;  // file names
    std::vector<std::pair<std::string, std::vector<std::string>>> written;
};

struct Writer {
    // The keywords it added; an error text when the sidecar was not changed.
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&,
                                                          const platform::URL&, std::string& error)>
        addKeywords;
    std::function<void(const std::string& path)> markStale;
    std::function<void(const std::vector<std::pair<std::string, std::vector<std::string>>>&)>
        markExported;
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    std::function<void(std::string)> log;
    // XMPWriter and the shared index; progress is left to the caller.
    static Writer standard();
};
WriteOutcome write(const Plan& plan, const Writer& writer);
// The result's lines for photos left alone and for sidecars that could not
// be changed (the first five named), and lines joined by new lines.
std::vector<std::string> leftAloneLines(std::int64_t notAnalyzed, std::int64_t readOnly,
                                        const std::vector<std::string>& failures);
std::string joinedLines(const std::vector<std::string>& lines);
Alert resultAlert(const WriteOutcome& outcome, const Plan& plan);

// What the command shows; every call on the main queue.
struct Presenter {
    std::function<void()> beep;
    std::function<void(const Alert&)> showAlert;
    // The confirmation dialog opened at `threshold`; `summaryAt` gives the
    // summary line for the option picked. The threshold confirmed, none on
    // Cancel.
    std::function<std::optional<double>(double threshold,
                                        const std::function<std::string(double)>& summaryAt)>
        confirm;
    std::function<void(const std::string& title, std::int64_t total)> showProgress;
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    std::function<void()> dismissProgress;
    std::function<void()> refreshCurrentFolder;
};

// The write of an export, on a background queue: the scope asked on the main
// queue (when it no longer applies only the progress goes), then `write`
// with its progress posted to the main queue, then the progress dismissed,
// the folder refreshed and the alert `write` gives shown.
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;
void writeInBackground(const std::function<bool()>& stillApplies, const Presenter& presenter,
                       const std::function<Alert(const ProgressCallback&)>& write);

struct Services {
    // The labels of the paths, highest confidence first; waits on the index.
    std::function<std::map<std::string, std::vector<VisionTag>>(const std::vector<std::string>&)>
        visionTags;
    std::function<bool(const platform::URL&)> isReadOnly;
    platform::UserDefaults* defaults = nullptr;
    Writer writer;
    bool classifierAvailable = false;
    static Services standard();
};

// "Export Recognized Tags to XMP…" for the photos given, on the main thread:
// the labels are read and written on a background queue, the dialogs and the
// progress go through the presenter. `stillApplies` is the folder command's
// scope, asked before the labels are read, after the confirmation and
// before the write.
void exportRecognizedTags(const std::vector<platform::URL>& urls,
                          std::function<bool()> stillApplies, Presenter presenter,
                          Services services = Services::standard());

}  // namespace quillmarsh::SearchKeywordExport
