#include "app/search/SearchPeopleExport.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/browser/ImageMetadataReader.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh::SearchPeopleExport {

namespace {

using platform::L10n;

std::string localized(std::string_view key) {
    return L10n::text(key, key);
}

XMPOrientation orientationOf(int exif) {
    return exif >= 1 && exif <= 8 ? XMPOrientation::fromEXIF(exif) : XMPOrientation{};
}

}  // namespace

XMPFaceRegion regionOfFace(double x, double y, double width, double height,
                           XMPOrientation orientation) {
    // The inverse of the orientation: undo the turn, then the mirror.
    const int turns =
        orientation.mirrored ? orientation.quarterTurnsCW : (4 - orientation.quarterTurnsCW) % 4;
    const auto map = [&](double px, double py) {
        if (orientation.mirrored) px = 1 - px;
        switch (turns) {
            case 1:
                return std::pair{1 - py, px};
            case 2:
                return std::pair{1 - px, 1 - py};
            case 3:
                return std::pair{py, 1 - px};
            default:
                return std::pair{px, py};
        }
    };
    const auto [ax, ay] = map(x, y);
    const auto [bx, by] = map(x + width, y + height);
    XMPFaceRegion region;
    region.x = std::min(ax, bx);
    region.y = std::min(ay, by);
    region.width = std::abs(ax - bx);
    region.height = std::abs(ay - by);
    return region;
}

Plan makePlan(const std::vector<platform::URL>& urls, SearchIndex& index,
              const Services& services) {
    Plan plan;
    for (const auto& url : urls) {
        if (services.isReadOnly && services.isReadOnly(url)) {
            ++plan.readOnly;
            continue;
        }
        const auto path = url.standardized().path();
        SearchIndex::NamedFaces named;
        std::optional<IndexedImage> row;
        index.perform([&] {
            named = index.namedFaces(path);
            if (named.faces.empty()) row = index.image(path);
        });
        if (named.faces.empty()) {
            if (row && row->stages.contains(SearchStage::people))
                ++plan.noNames;
            else
                ++plan.notAnalyzed;
            continue;
        }
        const auto stored = services.readMetadata ? services.readMetadata(url) : std::nullopt;
        if (!stored || stored->width < 1 || stored->height < 1) {
            ++plan.unreadable;
            continue;
        }
        XMPOrientation orientation = orientationOf(named.orientation);
        if (named.orientation < 1) {
            const auto sidecar =
                services.sidecarOrientation ? services.sidecarOrientation(url) : std::nullopt;
            orientation = sidecar ? *sidecar : orientationOf(stored->orientation);
        }
        Job job{url, {}, stored->width, stored->height};
        for (const auto& [face, name] : named.faces) {
            auto region = regionOfFace(face.x, face.y, face.width, face.height, orientation);
            region.name = name;
            job.regions.push_back(std::move(region));
        }
        plan.people += static_cast<std::int64_t>(job.regions.size());
        plan.work.push_back(std::move(job));
    }
    return plan;
}

std::string planSummary(const Plan& plan) {
    auto text = L10n::format(localized("%lld photos · %lld people"),
                             static_cast<std::int64_t>(plan.work.size()), plan.people);
    if (plan.noNames > 0) text += L10n::format(localized(" · %lld without a name"), plan.noNames);
    if (plan.notAnalyzed > 0)
        text += L10n::format(localized(" · %lld not analyzed yet"), plan.notAnalyzed);
    if (plan.readOnly > 0) text += L10n::format(localized(" · %lld read-only"), plan.readOnly);
    return text;
}

Alert emptyPlanAlert(const Plan& plan, std::size_t photoCount) {
    const auto count = static_cast<std::int64_t>(photoCount);
    if (plan.notAnalyzed == count)
        return {localized("These photos have not been analyzed yet"),
                localized("The on-device face recognition runs in the background, after the "
                          "thumbnails have been made, and it stops while you are working. It can "
                          "be turned off in Settings ▸ Search."),
                false};
    if (plan.readOnly == count)
        return {localized("These photos are in a read-only shared folder"),
                localized("Ask the owner of the share for editing access."), false};
    return {localized("Nobody here has a name yet"),
            localized("Only people you have named are written into the sidecar: give a group a "
                      "name in the People section of the sidebar, or click a face in the viewer "
                      "and answer “Who is this?”."),
            false};
}

Outcome writeAll(const Plan& plan, bool keywords, const Writer& writer) {
    Outcome out;
    const auto total = static_cast<std::int64_t>(plan.work.size());
    for (std::int64_t i = 0; i < total; ++i) {
        const auto& job = plan.work[static_cast<std::size_t>(i)];
        std::string error;
        const auto added = writer.writePeople ? writer.writePeople(job, keywords, error)
                                              : std::optional<std::vector<std::string>>();
        if (!added) {
            out.failures.push_back(job.url.lastPathComponent());
            if (writer.log)
                writer.log("⚠️ Export persone: " + logValue(job.url.lastPathComponent()) +
                           " — " + logValue(error));
        } else if (!added->empty()) {
            out.regionsWritten += static_cast<std::int64_t>(added->size());
            ++out.photosChanged;
            if (writer.markStale) writer.markStale(job.url.standardized().path());
        }
        if ((i + 1 == total || (i + 1) % 5 == 0) && writer.progress) writer.progress(i + 1, total);
    }
    if (writer.log) {
        auto line = fmt::format("👤 Export persone: {} regioni scritte in {} foto",
                                out.regionsWritten, out.photosChanged);
        if (!out.failures.empty()) line += fmt::format(", {} non riuscite", out.failures.size());
        writer.log(line);
    }
    return out;
}

Alert resultAlert(const Outcome& outcome, const Plan& plan) {
    Alert alert;
    alert.warning = !outcome.failures.empty();
    alert.message = outcome.regionsWritten == 0
                        ? localized("0 new people")
                        : L10n::format(localized("%lld people written into %lld photos"),
                                       outcome.regionsWritten, outcome.photosChanged);
    std::vector<std::string> lines{
        outcome.regionsWritten == 0
            ? localized("Every recognized person was already in those sidecars.")
            : localized("They are in the XMP sidecars now, next to the photos, where "
                        "Lightroom, Bridge and Windows read them.")};
    if (plan.noNames > 0)
        lines.push_back(L10n::format(
            localized("%lld photos have faces that nobody has named yet and were left alone."),
            plan.noNames));
    const auto rest =
        SearchKeywordExport::leftAloneLines(plan.notAnalyzed, plan.readOnly, outcome.failures);
    lines.insert(lines.end(), rest.begin(), rest.end());
    alert.informative = SearchKeywordExport::joinedLines(lines);
    return alert;
}

Services Services::standard() {
    Services services;
    services.isReadOnly = [](const platform::URL& url) { return XMPWriteGuard::isReadOnly(url); };
    services.readMetadata = [](const platform::URL& url) -> std::optional<StoredImage> {
        const auto metadata = ImageMetadataReader::shared().readMetadata(url);
        if (!metadata) return std::nullopt;
        return StoredImage{metadata->width, metadata->height, metadata->orientation};
    };
    services.sidecarOrientation =
        [sidecars = std::make_shared<XMPOrientationService>()](const platform::URL& url) {
            return sidecars->sidecarOrientation(url);
        };
    return services;
}

Writer Writer::standard() {
    Writer writer;
    writer.writePeople = [](const Job& job, bool keywords,
                            std::string& error) -> std::optional<std::vector<std::string>> {
        auto added =
            XMPWriter::addPeople(job.regions, job.storedWidth, job.storedHeight, keywords, job.url);
        if (!added) {
            error = added.error().description();
            return std::nullopt;
        }
        return std::move(*added);
    };
    writer.markStale = [](const std::string& path) {
        auto& index = SearchIndex::shared();
        index.perform([&] { index.resetStages(path, false); });
    };
    writer.log = [](std::string line) { BufferedLogger::log(line); };
    return writer;
}

Confirmation confirmation() {
    return {localized("Write the recognized people into the sidecars?"),
            localized("The face rectangles go into the photo's XMP sidecar in the two schemas "
                      "that other programs read — MWG (Lightroom, Bridge, Apple Photos) and "
                      "Microsoft Photo (Windows). Regions that are already there are left alone "
                      "and nothing else in the sidecar changes.\n\nThis cannot be undone from "
                      "Quillmarsh: to remove a region afterwards, delete it in Lightroom."),
            localized("Write People"), localized("Cancel")};
}

std::string keywordsBoxTitle() {
    return localized("Also add the names as keywords (dc:subject)");
}

Command Command::standard() {
    Command command;
    command.plan = [](const std::vector<platform::URL>& urls) {
        return makePlan(urls, SearchIndex::shared(), Services::standard());
    };
    command.defaults = &platform::UserDefaults::standard();
    command.writer = Writer::standard();
    return command;
}

namespace {

void confirmAndStart(const Plan& plan, std::size_t photoCount,
                     const std::function<bool()>& stillApplies, const Presenter& presenter,
                     const Command& command) {
    const auto& windows = presenter.windows;
    if (plan.work.empty()) {
        if (windows.showAlert) windows.showAlert(emptyPlanAlert(plan, photoCount));
        return;
    }
    if (!presenter.confirm) return;
    const bool saved = command.defaults ? command.defaults->value(keywordsKey) : true;
    const auto keywords = presenter.confirm(saved, planSummary(plan));
    if (!keywords) return;
    if (command.defaults) command.defaults->set(keywordsKey.key(), *keywords);
    if (!stillApplies()) return;
    if (windows.showProgress)
        windows.showProgress(localized("Writing the people into the sidecars…"),
                             static_cast<std::int64_t>(plan.work.size()));
    if (command.writer.log)
        command.writer.log(fmt::format("👤 Export persone: {} foto, {} regioni candidate, {}",
                                       plan.work.size(), plan.people,
                                       *keywords ? "con le keyword" : "senza keyword"));
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([plan, keywords = *keywords, stillApplies, windows, writer = command.writer] {
            SearchKeywordExport::writeInBackground(
                stillApplies, windows, [&](const SearchKeywordExport::ProgressCallback& progress) {
                    auto reporting = writer;
                    reporting.progress = progress;
                    return resultAlert(writeAll(plan, keywords, reporting), plan);
                });
        });
}

}  // namespace

void run(const std::vector<platform::URL>& urls, std::function<bool()> stillApplies,
         Presenter presenter, Command command) {
    if (urls.empty()) {
        if (presenter.windows.beep) presenter.windows.beep();
        return;
    }
    if (!stillApplies) stillApplies = [] { return true; };
    if (!stillApplies()) return;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([urls, stillApplies, presenter, command] {
            auto plan = command.plan ? command.plan(urls) : Plan{};
            platform::DispatchQueue::main().async(
                [plan = std::move(plan), count = urls.size(), stillApplies, presenter, command] {
                    confirmAndStart(plan, count, stillApplies, presenter, command);
                });
        });
}

}  // namespace quillmarsh::SearchPeopleExport
