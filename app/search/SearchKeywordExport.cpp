/*
 * Turns recognized tags into sidecar keywords in two steps: a plan picks the labels for each photo
 * at a confidence, then a write loop applies that plan through replaceable callbacks. The export
 * starts on the main thread, reads the tags on a background queue, comes back to the main queue to
 * confirm, and writes on a background queue again. The same plan function feeds the first check,
 * the dialog's summary lines and the final write, so the numbers shown follow the rules of the
 * write. Values are copied from one queue to the next, because the calling frames are gone by the
 * time the blocks run.
 */
#include "app/search/SearchKeywordExport.hpp"

#include <fmt/format.h>

#include <cmath>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchVision.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh::SearchKeywordExport {

namespace {

using platform::L10n;

std::string localized(std::string_view key) {
    // The English text is itself the key, so rewording a string here also changes what is looked
    // up.
    return L10n::text(key, key);
}

// "1 photo", "2 photos": the count with the noun in its number.
std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    // Only exactly 1 takes the singular; 0 goes with the plural, as in "0 photos".
    return L10n::format(localized(count == 1 ? one : many), count);
}

// The tolerance lets a value that has been through single precision match: 0.1f widened to double
// is about 1.5e-9 away from 0.1. The options lie at least 0.2 apart, so no value can be near two
// of them.
std::optional<double> nearOption(double value) {
    for (double option : thresholdOptions)
        if (std::abs(value - option) <= 1e-4) return option;
    return std::nullopt;
}

}  // namespace

double savedThreshold(const platform::UserDefaults& defaults) {
    const double stored = defaults.value(thresholdKey);
    // The key's default of 0.0 fails the first test, so a threshold that was never saved gives the
    // first option. A value near no option, such as 0.42, does too. A near match is returned as
    // stored, not rounded to the option.
    if (stored > 0 && nearOption(stored)) return stored;
    return thresholdOptions[0];
}

std::string thresholdTitle(double option) {
    const auto value = fmt::format("{:.2f}", option);
    // The lowest option gets its own wording because the recognition pass keeps nothing below it,
    // so choosing it filters nothing out. Two decimals make 0.1f read as "0.10".
    return std::abs(option - thresholdOptions[0]) <= 1e-4
               ? L10n::format(localized("Every recognized tag (%@ and above)"), value)
               : L10n::format(localized("Only tags above %@"), value);
}

// The text holds no counts, since they change with the option picked; those come from summary.
Confirmation confirmation() {
    return {localized("Add recognized tags as keywords?"),
            localized("The tags go into the photo's XMP sidecar as keywords (dc:subject), where "
                      "Lightroom, Bridge and the other copies of the app read them. Keywords "
                      "that are already there are left alone and nothing else in the sidecar "
                      "changes.\n\nThis cannot be undone from Quillmarsh: to remove a keyword "
                      "afterwards, delete it in Lightroom."),
            localized("Add Keywords"), localized("Cancel")};
}

// With the options 0.1, 0.3, 0.5 and 0.8, a threshold of 0.5 gives index 2, while 0.42 is near
// none and gives 0, in step with the fallback in savedThreshold.
std::size_t optionIndex(double threshold) {
    for (std::size_t i = 0; i < thresholdOptions.size(); ++i)
        if (std::abs(threshold - thresholdOptions[i]) <= 1e-4) return i;
    return 0;
}

double optionAt(std::size_t index) {
    return thresholdOptions[std::min(index, thresholdOptions.size() - 1)];
}

// Sorts each photo into one of four cases: read-only, not analyzed, nothing left to export, or an
// entry with its keywords. It changes nothing outside its result, so it can be run again for every
// threshold tried in the dialog.
Plan plan(const std::vector<platform::URL>& urls,
          const std::map<std::string, std::vector<VisionTag>>& tags, double threshold,
          const std::function<bool(const platform::URL&)>& isReadOnly) {
    Plan p;
    for (const auto& url : urls) {
        // Read-only is tested first, so a photo that is also unanalyzed is counted once, as
        // read-only. Without a predicate every photo is taken as writable.
        if (isReadOnly && isReadOnly(url)) {
            ++p.readOnly;
            continue;
        }
        // The map is keyed by standardized path, so the lookup must standardize too; a raw path
        // could miss and the photo would count as not analyzed.
        const auto found = tags.find(url.standardized().path());
        if (found == tags.end() || found->second.empty()) {
            ++p.notAnalyzed;
            continue;
        }
        std::vector<std::string> keywords;
        // The threshold itself is included: at 0.5, unexported tags of 0.9, 0.5 and 0.3 give two
        // keywords. A tag that carries an export date is passed over whatever its confidence.
        for (const auto& tag : found->second)
            if (tag.confidence >= threshold && !tag.exportedAt) keywords.push_back(tag.label);
        // An analyzed photo with nothing to add is in no count, so entries, notAnalyzed and
        // readOnly can add up to less than the number of photos given.
        if (keywords.empty()) continue;
        p.keywordCount += static_cast<std::int64_t>(keywords.size());
        p.entries.emplace_back(url, std::move(keywords));
    }
    return p;
}

// The keyword number is the sum over photos, so one label on two photos counts as 2. Zero counts
// at the end are dropped: "3 photos · 7 new keywords · 2 not analyzed yet" has no read-only part.
std::string summary(const Plan& plan) {
    auto text =
        counted(static_cast<std::int64_t>(plan.entries.size()), "%lld photo", "%lld photos") +
        " · " + counted(plan.keywordCount, "%lld new keyword", "%lld new keywords");
    if (plan.notAnalyzed > 0)
        text += L10n::format(localized(" · %lld not analyzed yet"), plan.notAnalyzed);
    if (plan.readOnly > 0) text += L10n::format(localized(" · %lld read-only"), plan.readOnly);
    return text;
}

Alert emptyPlanAlert(const Plan& plan, std::size_t urlCount, bool classifierAvailable) {
    const auto count = static_cast<std::int64_t>(urlCount);
    // This case must come before the next one, which tests the same count and would otherwise
    // promise a background analysis on a system that has no classifier.
    if (plan.notAnalyzed == count && !classifierAvailable)
        return {localized("Recognition is not available on this system"),
                localized("No image classifier is installed, so Quillmarsh recognizes no tags "
                          "in photos and has none to add as keywords."),
                false};
    if (plan.notAnalyzed == count)
        return {localized("These photos have not been analyzed yet"),
                localized("The on-device analysis runs in the background, after the thumbnails "
                          "have been made, and it stops while you are working. It can be turned "
                          "off in Settings ▸ Search."),
                false};
    if (plan.readOnly == count)
        return {localized("These photos are in a read-only shared folder"),
                localized("Ask the owner of the share for editing access."), false};
    return {localized("0 new keywords"),
            localized("Every recognized tag above the chosen confidence is already in these "
                      "sidecars. To remove a keyword, delete it in Lightroom or Bridge — "
                      "Quillmarsh never takes one out."),
            false};
}

Writer Writer::standard() {
    Writer w;
    w.addKeywords = [](const std::vector<std::string>& keywords, const platform::URL& url,
                       std::string& error) -> std::optional<std::vector<std::string>> {
        auto added = XMPWriter::addKeywords(keywords, url);
        // A failure becomes no value plus an error text. An empty list is a success that added
        // nothing, and write treats the two differently.
        if (!added) {
            error = added.error().description();
            return std::nullopt;
        }
        return *added;
    };
    w.markStale = [](const std::string& path) {
        auto& index = SearchIndex::shared();
        index.perform([&] { index.resetStages(path, false); });
    };
    w.markExported =
        [](const std::vector<std::pair<std::string, std::vector<std::string>>>& written) {
            SearchIndex::shared().markExported(written, platform::Date::now());
        };
    w.log = [](std::string line) { BufferedLogger::log(std::move(line)); };
    return w;
}

// Works through the entries one by one; a failed sidecar is noted and the loop goes on. Any
// callback may be empty, but without addKeywords every entry counts as a failure.
WriteOutcome write(const Plan& plan, const Writer& writer) {
    WriteOutcome out;
    const auto total = static_cast<std::int64_t>(plan.entries.size());
    std::int64_t done = 0;
    for (const auto& [url, keywords] : plan.entries) {
        std::string error;
        const auto added = writer.addKeywords ? writer.addKeywords(keywords, url, error)
                                              : std::optional<std::vector<std::string>>();
        if (!added) {
            out.failures.push_back(url.lastPathComponent());
            if (writer.log)
                writer.log("⚠️ Export keyword: " + logValue(url.lastPathComponent()) + " — " +
                           logValue(error));
        } else {
            const auto path = url.standardized().path();
            // Records the keywords asked for, not just those added, because a label already in the
            // sidecar needs no further export. If three were asked for and one was added, written
            // lists three and keywordsAdded grows by one. Failed photos stay out of written.
            out.written.emplace_back(path, keywords);
            // An unchanged sidecar gives the index no reason to read the photo again, so only real
            // additions mark it stale and count it as changed.
            if (!added->empty()) {
                out.keywordsAdded += static_cast<std::int64_t>(added->size());
                ++out.photosChanged;
                if (writer.markStale) writer.markStale(path);
            }
        }
        ++done;
        // Progress goes out after every fifth photo and after the last: with 12 photos, at 5, 10
        // and 12. Failures count as done, so the total is reached even when some fail.
        if ((done == total || done % 5 == 0) && writer.progress) writer.progress(done, total);
    }
    // One call for the whole batch after the loop, made with an empty list when every sidecar
    // failed.
    if (writer.markExported) writer.markExported(out.written);
    if (writer.log) {
        auto line = fmt::format("🏷️ Export keyword: {} keyword scritte in {} foto",
                                out.keywordsAdded, out.photosChanged);
        if (!out.failures.empty()) line += fmt::format(", {} non riuscite", out.failures.size());
        writer.log(line);
    }
    return out;
}

std::vector<std::string> leftAloneLines(std::int64_t notAnalyzed, std::int64_t readOnly,
                                        const std::vector<std::string>& failures) {
    std::vector<std::string> lines;
    if (notAnalyzed > 0)
        lines.push_back(L10n::format(
            localized("%lld photos have not been analyzed yet and were left alone."), notAnalyzed));
    if (readOnly > 0)
        lines.push_back(L10n::format(
            localized("%lld photos are in a read-only shared folder and were skipped."), readOnly));
    if (!failures.empty()) {
        std::string names;
        // The count in the line covers all failures while the names stop at five, so seven
        // failures read as 7 with five names.
        for (std::size_t i = 0; i < std::min<std::size_t>(5, failures.size()); ++i)
            names += (names.empty() ? "" : ", ") + failures[i];
        lines.push_back(L10n::format(
            localized("%lld sidecars could not be changed and were left exactly as they were: %@"),
            static_cast<std::int64_t>(failures.size()), names));
    }
    return lines;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    // The separator depends on the text gathered so far, so the result never starts with a line
    // break.
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

Alert resultAlert(const WriteOutcome& outcome, const Plan& plan) {
    Alert alert;
    alert.warning = !outcome.failures.empty();
    // The headline is joined from two counted parts, such as "3 keywords added to " and "2
    // photos"; the space at the end of the first belongs to its key and must stay in a
    // translation.
    alert.message =
        outcome.keywordsAdded == 0
            ? localized("0 new keywords")
            : counted(outcome.keywordsAdded, "%lld keyword added to ", "%lld keywords added to ") +
                  counted(outcome.photosChanged, "%lld photo", "%lld photos");
    std::vector<std::string> lines{
        outcome.keywordsAdded == 0
            ? localized("Every tag above the chosen confidence was already in those sidecars.")
            : localized("They are in the XMP sidecars now, next to the photos, where "
                        "Lightroom and Bridge read them.")};
    const auto rest = leftAloneLines(plan.notAnalyzed, plan.readOnly, outcome.failures);
    lines.insert(lines.end(), rest.begin(), rest.end());
    alert.informative = joinedLines(lines);
    return alert;
}

Services Services::standard() {
    Services services;
    services.visionTags = [](const std::vector<std::string>& paths) {
        std::map<std::string, std::vector<VisionTag>> tags;
        auto& index = SearchIndex::shared();
        // The block fills a local by reference, so perform has to finish it before returning.
        index.perform([&] { tags = index.visionTags(paths); });
        return tags;
    };
    services.isReadOnly = [](const platform::URL& url) { return XMPWriteGuard::isReadOnly(url); };
    // A plain pointer that nobody here owns: it is copied along with Services from queue to queue
    // and used after the tags are read, so other defaults passed in must live until the dialog is
    // answered.
    services.defaults = &platform::UserDefaults::standard();
    services.writer = Writer::standard();
    services.classifierAvailable = SearchVision::imageClassifierAvailable();
    return services;
}

void writeInBackground(const std::function<bool()>& stillApplies, const Presenter& presenter,
                       const std::function<Alert(const ProgressCallback&)>& write) {
    auto onMain = [](std::function<void()> block) {
        platform::DispatchQueue::main().async(std::move(block));
    };
    bool applies = false;
    // The sync call makes it possible to capture a local by reference and read it on the next
    // line. It also means this function must not run on the main queue, which would then wait for
    // itself.
    platform::DispatchQueue::main().sync([&] { applies = stillApplies(); });
    if (!applies) {
        onMain([presenter] {
            if (presenter.dismissProgress) presenter.dismissProgress();
        });
        return;
    }
    // Progress and the closing block are posted to the same serial main queue, so updates sent
    // during the write run before the dismissal. The presenter is captured by value because a
    // posted block can outlive this call.
    const auto alert = write([onMain, presenter](std::int64_t done, std::int64_t total) {
        onMain([presenter, done, total] {
            if (presenter.progress) presenter.progress(done, total);
        });
    });
    onMain([presenter, alert] {
        if (presenter.dismissProgress) presenter.dismissProgress();
        if (presenter.refreshCurrentFolder) presenter.refreshCurrentFolder();
        if (presenter.showAlert) presenter.showAlert(alert);
    });
}

namespace {

void runWrite(const Plan& plan, const std::function<bool()>& stillApplies,
              const Presenter& presenter, const Services& services) {
    writeInBackground(stillApplies, presenter, [&](const ProgressCallback& progress) {
        // The services are const here, so the progress callback goes into a copy of the writer.
        auto writer = services.writer;
        writer.progress = progress;
        return resultAlert(write(plan, writer), plan);
    });
}

void confirmAndStart(const std::vector<platform::URL>& urls,
                     const std::map<std::string, std::vector<VisionTag>>& tags,
                     const std::function<bool()>& stillApplies, const Presenter& presenter,
                     const Services& services) {
    const double saved =
        services.defaults ? savedThreshold(*services.defaults) : thresholdOptions[0];
    // Captures by reference, which holds because confirm returns its answer before this function
    // ends. A presenter must not keep summaryAt beyond that.
    const auto planAt = [&](double threshold) {
        return plan(urls, tags, threshold, services.isReadOnly);
    };
    const auto first = planAt(saved);
    if (first.entries.empty()) {
        if (presenter.showAlert)
            presenter.showAlert(emptyPlanAlert(first, urls.size(), services.classifierAvailable));
        return;
    }
    if (!presenter.confirm) return;
    const auto chosen =
        presenter.confirm(saved, [&](double threshold) { return summary(planAt(threshold)); });
    if (!chosen) return;
    // Saved before the scope is asked again, so the choice is remembered even when the export is
    // then dropped.
    if (services.defaults) services.defaults->set(thresholdKey.key(), *chosen);
    if (!stillApplies()) return;
    // The first plan was made at the saved threshold, so it is made again at the one chosen. A
    // higher choice can leave it empty, and the export then ends before any progress is shown.
    const auto confirmed = planAt(*chosen);
    if (confirmed.entries.empty()) return;
    // Opened here on the main thread before the write is queued, so the dismissal posted later
    // finds it already shown.
    if (presenter.showProgress)
        presenter.showProgress(localized("Writing keywords into the sidecars…"),
                               static_cast<std::int64_t>(confirmed.entries.size()));
    if (services.writer.log)
        services.writer.log(fmt::format("🏷️ Export keyword: {} foto, {} etichette candidate",
                                        confirmed.entries.size(), confirmed.keywordCount));
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([confirmed, stillApplies, presenter, services] {
            runWrite(confirmed, stillApplies, presenter, services);
        });
}

}  // namespace

void exportRecognizedTags(const std::vector<platform::URL>& urls,
                          std::function<bool()> stillApplies, Presenter presenter,
                          Services services) {
    if (urls.empty()) {
        if (presenter.beep) presenter.beep();
        return;
    }
    // Replaces an empty callback once, so the later steps can call it without testing it.
    if (!stillApplies) stillApplies = [] { return true; };
    if (!stillApplies()) return;
    std::vector<std::string> paths;
    for (const auto& url : urls) paths.push_back(url.standardized().path());
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([urls, paths, stillApplies, presenter, services] {
            // Without a tag source the map stays empty, and every writable photo then counts as
            // not analyzed.
            auto tags = paths.empty() || !services.visionTags
                            ? std::map<std::string, std::vector<VisionTag>>{}
                            : services.visionTags(paths);
            // Back to the main queue, since the plan, the dialogs and the saved threshold are
            // handled there.
            platform::DispatchQueue::main().async(
                [urls, tags = std::move(tags), stillApplies, presenter, services] {
                    confirmAndStart(urls, tags, stillApplies, presenter, services);
                });
        });
}

}  // namespace quillmarsh::SearchKeywordExport
