/*
 * Shows what the search index knows about the selected photo next to what is on disk.
 * SearchIndexInspectorModel's reload takes the selected path and the indexer's progress,
 * loadSnapshot reads the index and the disk on a background queue, and apply stores the snapshot
 * on the main queue if that photo is still selected. The free functions turn a snapshot into
 * states, rows, chips and a text dump without querying the index themselves, and accept an empty
 * snapshot while the first one loads. Queued work holds only a weak pointer to the model's self_,
 * so results that arrive after its end are dropped.
 */
#include "app/search/SearchIndexInspectorModel.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/search/SearchIndex.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/search/SearchQuery.hpp"
#include "app/search/SearchVision.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/ByteCountText.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/PowerState.hpp"
#include "platform/Text.hpp"
#include "platform/URL.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;

std::string localized(std::string_view key) {
    return L10n::text(key, key);
}

// clang-format off
constexpr IndexStateLook kLooks[] = {
    {"Reading the index…", "…", "ellipsis.circle", InspectorColour::secondary},
    {"Not indexed", "The index has never seen this file. It enters when its folder is opened or the catalog is rebuilt.", "questionmark.circle", InspectorColour::secondary},
    {"Queued", "The row exists but its metadata has not been read yet. The pump works in the background and stops while you are working.", "clock", InspectorColour::orange},
    {"Indexed", "Name, EXIF and sidecar are in the index: this photo answers to the search.", "checkmark.circle.fill", InspectorColour::green},
    {"Stale", "The file or its sidecar changed after it was indexed. The pump will read it again; “Reindex This File” puts it first.", "arrow.triangle.2.circlepath", InspectorColour::orange},
    {"Unavailable", "Its disk is not connected. The row is kept and switched off — it comes back by itself when the volume is mounted again.", "externaldrive.badge.xmark", InspectorColour::secondary},
    {"File missing", "The row is in the index but the file is not on disk any more. It goes away at the next catalog reconciliation.", "trash", InspectorColour::secondary},
    {"Error", "The metadata could not be read. The pump does not try again until the file changes.", "exclamationmark.triangle.fill", InspectorColour::red},
};
// clang-format on

struct FileFacts {
    // Also false when stat fails for another reason, such as a folder that may not be entered. The
    // time and the size are then empty too.
    bool exists = false;
    std::optional<double> mtime;
    std::optional<std::int64_t> size;
};

// Follows symbolic links, so the facts are those of the target. Seconds and nanoseconds become one
// number: 1700000000 s and 500000000 ns give 1700000000.5.
FileFacts fileFacts(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {
        true,
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9,
        static_cast<std::int64_t>(info.st_size)};
}

// %g keeps up to six significant digits and drops trailing zeros: 2.8 stays "2.8" and 50.0 becomes
// "50".
std::string general(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A dot in first place starts a hidden file's name, not an extension: ".hidden" gives "", and
// "a.tar.gz" gives "gz".
std::string extensionOf(const std::string& path) {
    const auto name = platform::URL::fileURL(path).lastPathComponent();
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// The counterpart of extensionOf: "a.tar.gz" gives "a.tar", and ".hidden" comes back whole.
std::string stemOf(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return platform::Text::lowercased(a) == platform::Text::lowercased(b);
}

}  // namespace

// The enumerator's value is the position in kLooks, so the table must list the states in the order
// of the enum, and a new state needs its entry at the same place.
const IndexStateLook& look(IndexState state) {
    return kLooks[static_cast<int>(state)];
}

// The order of the tests is their priority, and the first match wins. A recorded error shows even
// when the disk is away, and a missing volume comes before a missing file because loadSnapshot
// does not look at the file in that case.
IndexState indexState(const std::optional<InspectorSnapshot>& snapshot) {
    if (!snapshot) return IndexState::reading;
    const auto& s = *snapshot;
    if (!s.row) return s.volumeMissing ? IndexState::unavailable : IndexState::notIndexed;
    const auto& row = *s.row;
    if (row.error && !row.error->empty()) return IndexState::error;
    if (s.volumeMissing || !row.available) return IndexState::unavailable;
    if (!s.fileExists) return IndexState::fileMissing;
    // Asked before any comparison with the disk: until the metadata has been read, the row's times
    // and size are no measure of staleness.
    if (!row.stages.contains(SearchStage::meta)) return IndexState::queued;
    // Times may differ by up to one second: 100.0 against 100.9 passes, against 102.0 the row is
    // stale. The size has to match exactly.
    if (s.diskMTime && std::abs(*s.diskMTime - row.fileMTime) > 1.0) return IndexState::stale;
    if (s.diskSize && *s.diskSize != row.fileSize) return IndexState::stale;
    // A missing sidecar counts as time 0, so one that was added or removed since indexing is far
    // more than a second off and makes the row stale too.
    if (std::abs(row.sidecarMTime - s.sidecarMTime) > 1.0) return IndexState::stale;
    return IndexState::indexed;
}

// Builds one line for each stage, in a fixed order, with the people line only when peopleModels is
// set. Without a row no stage is done or queued, and a line shows a dash unless its switch is off.
std::vector<StageRow> stageRows(const std::optional<InspectorSnapshot>& snapshot,
                                const SearchIndexer::Progress& progress, bool peopleModels) {
    const IndexedImage* row = snapshot && snapshot->row ? &*snapshot->row : nullptr;
    const std::optional<std::string> device =
        row && !row->visionDevice.empty() ? std::optional(row->visionDevice) : std::nullopt;
    const std::string doneText = localized("done");
    // When a device name is stored, both the vision and the text line name it.
    const std::string remoteDone =
        device ? L10n::format(localized("done (from the cloud, %@)"), *device) : doneText;
    struct Stage {
        const char* title;
        bool done;
        std::string doneStatus;
        // Empty for a stage that has no switch; such a stage can never show as off.
        std::optional<bool> switchOn;
        bool missingModels = false;  // read for its text alone, and the models cannot run
    };
    // A photo analysed here without the picture models was read for its text
    // alone: analysed again once they run, and not done for objects and scenes.
    const bool visionStage =
        row && row->stages.contains(SearchStage::vision) && row->visionVersion > 0;
    // A partial result counts only when no device name is stored. It makes the vision line fall
    // through to the missing-models or queued status although its stage bit is set.
    const bool partial = visionStage && !device && row->visionPartial;
    std::vector<Stage> stages{
        {"META — file name, EXIF, sidecar", row && row->stages.contains(SearchStage::meta),
         doneText, std::nullopt},
        {"VISION — objects and scenes", visionStage && !partial, remoteDone, progress.visionEnabled,
         row && !progress.analysisModelsAvailable},
        {"OCR — text in the photo", row && row->stages.contains(SearchStage::ocr), remoteDone,
         progress.visionEnabled},
    };
    if (peopleModels)
        stages.push_back({"PEOPLE — who is in the photo",
                          row && row->stages.contains(SearchStage::people), doneText,
                          progress.peopleEnabled});
    std::vector<StageRow> rows;
    for (const auto& stage : stages) {
        StageRow r{
            localized(stage.title), "clock", InspectorColour::secondary,
            stage.switchOn.value_or(true) ? InspectorColour::primary : InspectorColour::secondary,
            "—"};
        // Done is tested first: a stage that finished before its switch was turned off keeps the
        // check mark, and only its title turns grey. Missing models come before queued, since
        // waiting would not help there.
        if (stage.done) {
            r.symbol = "checkmark.circle.fill";
            r.colour = InspectorColour::green;
            r.status = stage.doneStatus;
        } else if (stage.switchOn && !*stage.switchOn) {
            r.symbol = "moon.zzz";
            r.status = localized("off");
        } else if (stage.missingModels) {
            r.symbol = "exclamationmark.triangle";
            r.colour = InspectorColour::orange;
            r.status = localized("not available: the picture models cannot run");
        } else if (row) {
            r.colour = InspectorColour::orange;
            r.status = localized("queued");
        }
        rows.push_back(std::move(r));
    }
    // The caption line is constant and does not depend on the snapshot.
    rows.push_back({localized("CAPTION — a sentence describing it"), "circle.dotted",
                    InspectorColour::secondary, InspectorColour::secondary, localized("not yet")});
    return rows;
}

// Gives two lines, metadata and vision, both counted against the available files. A line turns
// orange as soon as one file is outstanding; the vision line does so only while analysis is
// switched on.
std::vector<StatusLine> statusLines(const SearchIndexer::Progress& p,
                                    const std::optional<InspectorSnapshot>& snapshot) {
    const bool indexBehind = p.available - p.done >= 1;
    const bool visionBehind = p.available - p.visionDone >= 1;
    // The first match wins: switched off, then running, then nothing left. What remains is work
    // that waits for its turn behind the metadata.
    const std::string vision = !p.visionEnabled ? localized("analysis off")
                               : p.isVisionPass ? localized("analyzing…")
                               : !visionBehind  ? localized("up to date")
                                                : localized("after the metadata pass");
    return {
        {"magnifyingglass.circle",
         indexBehind ? InspectorColour::orange : InspectorColour::secondary,
         L10n::format(localized("Index: %lld / %lld files"), p.done, p.available),
         snapshot ? snapshot->pumpReason : "…"},
        {"eye.circle",
         p.visionEnabled && visionBehind ? InspectorColour::orange : InspectorColour::secondary,
         L10n::format(localized("Vision: %lld / %lld files"), p.visionDone, p.available), vision,
         p.visionEnabled ? 1.0 : 0.6,
         p.visionEnabled ? InspectorColour::primary : InspectorColour::secondary},
    };
}

// Takes its tests from the indexer's own collaborators, so that the reason shown follows the same
// conditions. The callables are copied into the lambda because c ends with this function.
PumpConditions PumpConditions::standard() {
    auto c = SearchIndexer::Collaborators::standard();
    return {c.cacheBusy,
            [delay = c.backgroundDelay, pause = c.backgroundPause] { return !delay() && !pause(); },
            [] { return platform::isHot(platform::PowerState::shared().thermalState()); }};
}

std::string faceCountText(std::int64_t faces) {
    return platform::L10n::counted(faces, "%lld faces", "%lld faces", "1 face");
}

// Names the first thing that holds the pump, so the order decides what is shown when several
// apply. With 5 files remaining, nothing running, no heat, no busy cache and mayStart returning
// false, the answer is "paused: you are using the app".
std::string pumpReason(bool enabled, bool running, std::int64_t remaining, bool visionPass,
                       const PumpConditions& conditions) {
    if (!enabled) return localized("indexing off");
    if (running) return localized(visionPass ? "analyzing…" : "indexing…");
    if (remaining <= 0) return localized("up to date");
    // Each condition may be empty and is tested before the call. An empty one counts as no
    // obstacle, which is why a missing mayStart leads to "idle".
    if (conditions.hot && conditions.hot()) return localized("paused: thermal");
    if (conditions.cacheBusy && conditions.cacheBusy())
        return localized("paused: the grid is still loading");
    if (!conditions.mayStart || conditions.mayStart()) return localized("idle");
    return localized("paused: you are using the app");
}

// "IMG_2041-beach (2)" gives "IMG", "2041", "beach" and "2". Going byte by byte is enough for
// UTF-8, because the separators are ASCII and no byte of a longer sequence can equal one.
std::vector<std::string> fileNameWords(std::string_view text) {
    constexpr std::string_view separators = "_-. ()[]#+&,";
    std::vector<std::string> words;
    std::string word;
    // Two separators in a row leave an empty word here, which is dropped. The space is itself a
    // separator, so in practice the trimming removes tabs.
    auto flush = [&] {
        const auto first = word.find_first_not_of(" \t");
        if (first != std::string::npos)
            words.push_back(word.substr(first, word.find_last_not_of(" \t") - first + 1));
        word.clear();
    };
    for (char c : text) {
        if (separators.find(c) != std::string_view::npos)
            flush();
        else
            word += c;
    }
    flush();
    return words;
}

// The names are fixed lower-case English and are not localized. Months count from 1; anything
// outside 1 to 12 gives no name.
std::optional<std::string> monthName(int month) {
    constexpr const char* names[] = {"january",   "february", "march",    "april",
                                     "may",       "june",     "july",     "august",
                                     "september", "october",  "november", "december"};
    if (month < 1 || month > 12) return std::nullopt;
    return names[month - 1];
}

// Compares the texts as shown: "2 MB" and "3 MB" give "2 MB  (disk) ≠ 3 MB  (index)". Sizes that
// differ by a few bytes may read the same and appear once; debugRows sets its mark from the raw
// numbers instead.
std::string diskVersusIndex(const std::optional<std::string>& disk,
                            const std::optional<std::string>& index) {
    const std::string d = disk.value_or("—");
    const std::string i = index.value_or("—");
    if (d == i) return d;
    return d + "  (disk) ≠ " + i + "  (index)";
}

std::string inspectorDate(platform::Date date) {
    return date.format("yyyy-MM-dd HH:mm:ss");
}

// Lists the row's columns for display. Without a row each value is a dash, except the path, which
// falls back to the selection, and the disk's own time, size and sidecar time.
std::vector<DebugRow> debugRows(const std::optional<InspectorSnapshot>& snapshot,
                                const std::string& selectedPath) {
    const IndexedImage* row = snapshot && snapshot->row ? &*snapshot->row : nullptr;
    // Differences are marked only once the metadata stage is done, as in indexState. When this is
    // true there is both a row and a snapshot, so the lines below read the snapshot without asking
    // again.
    const bool compared = row && row->stages.contains(SearchStage::meta);
    auto nonEmpty = [](const std::string& t) {
        return t.empty() ? std::optional<std::string>() : t;
    };
    auto asDate = [](std::optional<double> t) -> std::optional<std::string> {
        if (!t) return std::nullopt;
        return inspectorDate(platform::Date::fromUnixTime(*t));
    };
    // A sidecar time of 0 means there is no sidecar.
    auto sidecarDate = [&](double t) { return t > 0 ? asDate(t) : std::nullopt; };
    auto value = [](const std::optional<std::string>& t) { return t.value_or("—"); };
    std::vector<DebugRow> rows{
        {"id", row ? std::to_string(row->id) : "—"},
        {"path", row ? row->path : selectedPath, true},
        {"root_path", value(row ? nonEmpty(row->rootPath) : std::nullopt), true},
        {"mount_point", value(row ? nonEmpty(row->mountPoint) : std::nullopt), true},
        {"available", row ? (row->available ? "1" : "0") : "—", false, row && !row->available},
        {"file_mtime",
         diskVersusIndex(snapshot ? asDate(snapshot->diskMTime) : std::nullopt,
                         row ? asDate(row->fileMTime) : std::nullopt),
         true,
         compared && snapshot->diskMTime && std::abs(*snapshot->diskMTime - row->fileMTime) > 1.0,
         true},
        {"file_size",
         diskVersusIndex(
             snapshot && snapshot->diskSize
                 ? std::optional(platform::ByteCountText::file(*snapshot->diskSize))
                 : std::nullopt,
             row ? std::optional(platform::ByteCountText::file(row->fileSize)) : std::nullopt),
         true, compared && snapshot->diskSize && *snapshot->diskSize != row->fileSize},
        {"sidecar_mtime",
         diskVersusIndex(snapshot ? sidecarDate(snapshot->sidecarMTime) : std::nullopt,
                         row ? sidecarDate(row->sidecarMTime) : std::nullopt),
         true, compared && std::abs(row->sidecarMTime - snapshot->sidecarMTime) > 1.0},
        {"stages", row ? fmt::format("0x{:x}", row->stages.rawValue) : "—", true},
        {"name", row ? row->name : "—", true, false, true},
        {"keywords_text", value(row ? nonEmpty(row->keywordsText) : std::nullopt), true},
        {"camera_model", value(row ? row->cameraModel : std::nullopt), true},
        {"lens", value(row ? row->lens : std::nullopt), true},
        {"vision_text", value(row ? nonEmpty(row->visionText) : std::nullopt), true},
        {"ocr_text", value(row ? nonEmpty(row->ocrText) : std::nullopt), true},
        {"stem (trigram)", row ? row->stem : "—", true},
    };
    return rows;
}

// Writes the same facts as plain text, one item to a line. It also copes with no snapshot and with
// a snapshot that has no row, which is then stated in a line of its own.
std::string debugDump(const std::optional<InspectorSnapshot>& snapshot,
                      const std::string& selectedPath, const SearchIndexer::Progress& progress) {
    const auto number = roundTripNumber;
    auto date = [](const std::optional<platform::Date>& d) { return d ? inspectorDate(*d) : "—"; };
    auto text = [](const std::optional<std::string>& t) { return t.value_or("—"); };
    auto integer = [](const auto& v) { return v ? std::to_string(*v) : std::string("—"); };
    std::vector<std::string> lines{
        "Quillmarsh — search index debug", "selected: " + selectedPath,
        fmt::format("index: {}/{} · {}", progress.done, progress.available,
                    snapshot ? snapshot->pumpReason : "?")};
    if (snapshot) {
        lines.push_back("state: " + std::string(look(indexState(snapshot)).title));
        lines.push_back("disk: mtime=" +
                        date(snapshot->diskMTime
                                 ? std::optional(platform::Date::fromUnixTime(*snapshot->diskMTime))
                                 : std::nullopt) +
                        " size=" + integer(snapshot->diskSize) +
                        " sidecar=" + number(snapshot->sidecarMTime));
    }
    if (snapshot && snapshot->row) {
        const auto& r = *snapshot->row;
        std::string tags;
        // Gives for example "beach:0.93 sea:0.40", in the order of the snapshot and whatever the
        // source of the tag.
        for (const auto& t : snapshot->tags)
            tags += (tags.empty() ? "" : " ") + fmt::format("{}:{:.2f}", t.label, t.confidence);
        const auto sizeValue = [&](const std::optional<double>& v) {
            return v ? number(*v) : std::string("—");
        };
        const std::vector<std::string> rowLines{
            fmt::format("id={} available={} stages=0x{:x}", r.id, r.available ? 1 : 0,
                        r.stages.rawValue),
            "path=" + r.path,
            "root_path=" + r.rootPath,
            "mount_point=" + r.mountPoint,
            "name=" + r.name,
            "stem=" + r.stem + " ext=" + r.ext + " kind=" + r.kind,
            "file_mtime=" + number(r.fileMTime) + " file_size=" + std::to_string(r.fileSize) +
                " sidecar_mtime=" + number(r.sidecarMTime),
            "capture_date=" + date(r.captureDate) + " year=" + integer(r.year) +
                " month=" + integer(r.month) + " hour=" + integer(r.hour),
            "camera=" + text(r.cameraMake) + " / " + text(r.cameraModel) + " lens=" + text(r.lens),
            "iso=" + integer(r.iso) + " aperture=" + sizeValue(r.aperture) +
                " shutter=" + text(r.shutter) + " focal=" + sizeValue(r.focalMM),
            fmt::format("size={}×{} orientation={}", r.width, r.height, r.orientation),
            fmt::format("rating={} label={}", r.rating, text(r.label)),
            "keywords_text=" + r.keywordsText,
            "indexed_at=" + date(r.indexedAt) + " error=" + text(r.error),
            fmt::format("vision_version={} (current {}) vision_at={} vision_error={}",
                        r.visionVersion, currentVisionVersion, date(r.visionAt),
                        text(r.visionError)),
            "vision_device=" + (r.visionDevice.empty() ? "(this computer)" : r.visionDevice),
            fmt::format("face_count={} feature_print={}", r.faceCount,
                        r.hasFeaturePrint ? "yes" : "no"),
            "vision_text=" + r.visionText,
            "tags=" + tags,
            "ocr_text=" + r.ocrText,
        };
        lines.insert(lines.end(), rowLines.begin(), rowLines.end());
    } else {
        lines.push_back("row: NOT IN THE INDEX");
    }
    std::string terms;
    // Repeats the terms the chips would search for. Chips without a term, such as the full capture
    // date, are left out.
    for (const auto& group : wordGroups(snapshot, selectedPath))
        for (const auto& chip : group.chips)
            if (chip.term) terms += (terms.empty() ? "" : " · ") + *chip.term;
    lines.push_back("terms: " + terms);
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

// Members are initialised in the order of their declaration, so id must stay declared ahead of
// label and term; otherwise it would be built from strings already moved away. The label "Canon"
// with the term "canon" gives "Canon|canon", and a chip without a term ends in the bar.
WordChip::WordChip(std::string label_, std::optional<std::string> term_,
                   std::optional<std::string> help_)
    : id(label_ + "|" + term_.value_or("")),
      label(std::move(label_)),
      term(std::move(term_)),
      help(std::move(help_)) {}

// Returns the same eleven groups in the same order, empty ones included, so a caller can rely on
// their places. Without a row, only the name and kind groups can be filled, from the selected
// path.
std::vector<WordGroup> wordGroups(const std::optional<InspectorSnapshot>& snapshot,
                                  const std::optional<std::string>& selectedPath,
                                  const TranslatedNames& translatedNames) {
    const IndexedImage* row = snapshot && snapshot->row ? &*snapshot->row : nullptr;
    auto group = [](const char* id, const char* title, const char* icon) {
        return WordGroup{id, localized(title), icon, {}, false};
    };
    std::vector<WordGroup> groups;

    auto name = group("name", "File name", "textformat");
    const std::string fileName = row ? row->name
                                 : selectedPath
                                     ? platform::URL::fileURL(*selectedPath).lastPathComponent()
                                     : "";
    const std::string stem = row ? row->stem : stemOf(fileName);
    if (!fileName.empty()) name.chips.push_back(WordChip::same(fileName));
    // A file without an extension has the same stem and name, and one chip is enough.
    if (!stem.empty() && !sameIgnoringCase(stem, fileName))
        name.chips.push_back(WordChip::same(stem));
    // For "IMG_2041.CR2" the chips are the full name, "IMG_2041", "IMG" and "2041". Words of a
    // single character are dropped, and so is any word that an earlier chip already shows in
    // another case.
    for (const auto& word : fileNameWords(stem)) {
        if (platform::Text::graphemeCount(word) < 2) continue;
        const bool seen = std::any_of(name.chips.begin(), name.chips.end(), [&](const WordChip& c) {
            return sameIgnoringCase(c.label, word);
        });
        if (!seen) name.chips.push_back(WordChip::same(word));
    }
    groups.push_back(std::move(name));

    auto keywords = group("keywords", "Keywords", "tag");
    if (row) {
        std::string_view rest = row->keywordsText;
        constexpr std::string_view separator = " · ";
        while (!rest.empty()) {
            // Undoes the join made in writeMetadata. For "sea · boat" the separator is found at 3
            // and is four bytes long, so 7 bytes are removed and "boat" remains; the next search
            // finds none, the rest is taken whole and the loop ends.
            const auto at = rest.find(separator);
            const auto keyword = platform::Text::trimWhitespace(rest.substr(0, at));
            if (!keyword.empty()) keywords.chips.push_back(WordChip::same(keyword));
            if (at == std::string_view::npos) break;
            rest.remove_prefix(at + separator.size());
        }
    }
    groups.push_back(std::move(keywords));

    auto gear = group("gear", "Camera / Lens", "camera");
    // The label keeps the spelling of the file while the term is lower-cased.
    if (row)
        for (const auto* value : {&row->cameraMake, &row->cameraModel, &row->lens})
            if (*value && !(*value)->empty())
                gear.chips.emplace_back(**value, platform::Text::lowercased(**value));
    groups.push_back(std::move(gear));

    auto date = group("date", "Date", "calendar");
    if (row) {
        if (row->year) date.chips.push_back(WordChip::same(std::to_string(*row->year)));
        // The month appears as its name, and the hour below as a word for the time of day; a
        // number outside the known range adds no chip.
        if (row->month)
            if (auto month = monthName(*row->month)) date.chips.push_back(WordChip::same(*month));
        if (row->hour)
            if (auto word = timeOfDayWord(*row->hour)) date.chips.push_back(WordChip::same(*word));
        // Passed without a term, so the exact time can be read but not searched; the help text
        // names what can be.
        if (row->captureDate)
            date.chips.emplace_back(
                inspectorDate(*row->captureDate), std::nullopt,
                localized("capture_date as stored. Search by year, month name or time of day."));
    }
    groups.push_back(std::move(date));

    auto rating = group("rating", "Rating / Label", "star");
    if (row) {
        // A rating of 0 means none, since writeMetadata stores a missing rating that way. Values
        // above 5 still show five stars.
        if (row->rating >= 1) {
            std::string stars;
            for (int i = 0; i < std::min(row->rating, 5); ++i) stars += "★";
            rating.chips.push_back(WordChip::same(stars));
        }
        if (row->label && !row->label->empty())
            rating.chips.emplace_back(*row->label, platform::Text::lowercased(*row->label));
    }
    groups.push_back(std::move(rating));

    auto shape = group("orientation", "Orientation", "rotate.right");
    // Sizes of 0 come from rows whose dimensions are unknown and would otherwise count as square.
    if (row && row->width >= 1 && row->height >= 1)
        shape.chips.push_back(WordChip::same(
            orientationLabel(row->width < row->height   ? SearchOrientation::portrait
                             : row->height < row->width ? SearchOrientation::landscape
                                                        : SearchOrientation::square)));
    groups.push_back(std::move(shape));

    auto kind = group("kind", "Kind", "doc");
    const std::string kindText =
        row            ? row->kind
        : selectedPath ? std::string(rawValue(searchKindFromExtension(extensionOf(*selectedPath))))
                       : "";
    // "other" tells nothing about the file and gets no chip. The extension below is left out when
    // it equals the kind, so the same word does not appear twice.
    if (!kindText.empty() && kindText != "other") kind.chips.push_back(WordChip::same(kindText));
    const std::string ext = row            ? row->ext
                            : selectedPath ? platform::Text::lowercased(extensionOf(*selectedPath))
                                           : "";
    if (!ext.empty() && ext != kindText) kind.chips.push_back(WordChip::same(ext));
    groups.push_back(std::move(kind));

    auto size = group("size", "Size / Resolution / Exposure", "ruler");
    if (row) {
        if (row->width >= 1 && row->height >= 1) {
            char mp[32];
            // The factors become double before they are multiplied, so large dimensions cannot
            // overflow an integer. 6000 by 4000 gives 24.0 and the label "6000 × 4000 · 24.0 MP".
            std::snprintf(mp, sizeof mp, "%.1f",
                          static_cast<double>(row->width) * static_cast<double>(row->height) / 1e6);
            size.chips.emplace_back(std::to_string(row->width) + " × " +
                                    std::to_string(row->height) + " · " + mp + " MP");
        }
        if (row->fileSize > 0)
            size.chips.emplace_back(platform::ByteCountText::file(row->fileSize));
        // The exposure chips are searched as they are written, for example "iso 400", "f/2.8" and
        // "50mm".
        if (row->iso) size.chips.push_back(WordChip::same("iso " + std::to_string(*row->iso)));
        if (row->aperture) size.chips.push_back(WordChip::same("f/" + general(*row->aperture)));
        if (row->focalMM) size.chips.push_back(WordChip::same(general(*row->focalMM) + "mm"));
    }
    groups.push_back(std::move(size));

    auto vision = group("vision", "Vision tags", "eye");
    std::vector<std::string> seen;
    // The chip searches the word; its label also names the word's translations.
    auto addOnce = [&](const std::string& word, const std::vector<std::string>& names) {
        // Repeats are judged by the word alone, without its translations and with case counting.
        if (word.empty() || std::find(seen.begin(), seen.end(), word) != seen.end()) return;
        seen.push_back(word);
        std::string label = word;
        for (const auto& name : names) label += " · " + name;
        vision.chips.emplace_back(std::move(label), word);
    };
    if (snapshot)
        for (const auto& tag : snapshot->tags) {
            // Tags from any other source stay out of this group, though debugDump and
            // visionLabelRows list them.
            if (tag.source != "vision" && tag.source != "cloud") continue;
            // addOnce makes the same test, but here it comes before the lookup, so translatedNames
            // is not called for a label that would be dropped.
            if (tag.label.empty() || std::find(seen.begin(), seen.end(), tag.label) != seen.end())
                continue;
            addOnce(tag.label,
                    translatedNames ? translatedNames(tag.label) : std::vector<std::string>{});
        }
    // Used only when no tag gave a chip. The text is split at single spaces, so a label of several
    // words comes apart here, and a double space yields an empty word that addOnce ignores.
    if (vision.chips.empty() && row) {
        std::string_view rest = row->visionText;
        while (!rest.empty()) {
            const auto at = rest.find(' ');
            addOnce(platform::Text::trimWhitespace(rest.substr(0, at)), {});
            if (at == std::string_view::npos) break;
            rest.remove_prefix(at + 1);
        }
    }
    groups.push_back(std::move(vision));

    auto ocr = group("ocr", "Text (OCR)", "text.viewfinder");
    if (row) {
        std::vector<std::string> words;
        std::string word;
        auto flush = [&] {
            const auto lower = platform::Text::lowercased(word);
            word.clear();
            // Keeps at most 40 chips and drops words of one or two characters. For "Beach 2041 on"
            // that leaves "beach" and "2041". Length is counted in visible characters, not bytes,
            // so short words in other scripts are judged alike.
            if (ocr.chips.size() >= 40 || platform::Text::graphemeCount(lower) <= 2) return;
            if (std::find(words.begin(), words.end(), lower) != words.end()) return;
            words.push_back(lower);
            ocr.chips.push_back(WordChip::same(lower));
        };
        // Words are runs of letters, marks and digits, in any script.
        const std::string& text = row->ocrText;
        const auto size = static_cast<std::int32_t>(text.size());
        // U8_NEXT moves i past one whole character, so the loop has no step of its own. Ill-formed
        // bytes give a negative c and end the word like a space would. Marks count as part of a
        // word; without them an accent stored as a separate character would split it.
        for (std::int32_t i = 0; i < size;) {
            const std::int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(text.data(), i, size, c);
            if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)))
                word.append(text, static_cast<std::size_t>(start),
                            static_cast<std::size_t>(i - start));
            else
                flush();
        }
        // The last word has no separator after it and would be lost without this call.
        flush();
    }
    groups.push_back(std::move(ocr));

    auto caption = group("caption", "Caption", "text.bubble");
    caption.notYet = true;
    groups.push_back(std::move(caption));
    return groups;
}

// Measures the chips with the line breaks that place makes; the two loops must wrap by the same
// rule, or the chips would not fit the space reserved. With spacing 4, a width of 100 and chips
// 60, 30 and 20 wide and 10 high, the third one wraps and the result is 94 by 24.
ChipFlow::Size ChipFlow::sizeThatFits(const std::vector<Size>& chips, double maxWidth) const {
    double x = 0, lineHeight = 0, linesAbove = 0, widest = 0;
    for (const auto& chip : chips) {
        // The test for x > 0 lets a chip wider than the whole line stand on a line of its own,
        // without an empty line above it.
        if (x + chip.width > maxWidth && x > 0) {
            linesAbove += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        x += chip.width + spacing;
        // x already includes the gap after the chip, which does not count at the end of a line.
        widest = std::max(widest, x - spacing);
        lineHeight = std::max(lineHeight, chip.height);
    }
    if (chips.empty()) return {};
    return {std::min(maxWidth, widest), linesAbove + lineHeight};
}

// Returns one point per chip, in the order given and relative to the top left corner. For the
// example of sizeThatFits the points are (0, 0), (64, 0) and (0, 14).
std::vector<ChipFlow::Point> ChipFlow::place(const std::vector<Size>& chips, double width) const {
    std::vector<Point> points;
    double x = 0, lineHeight = 0, linesAbove = 0;
    for (const auto& chip : chips) {
        if (x + chip.width > width && x > 0) {
            linesAbove += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        // Chips are aligned to the top of their line; a taller neighbour only pushes the next line
        // down.
        points.push_back({x, linesAbove});
        x += chip.width + spacing;
        lineHeight = std::max(lineHeight, chip.height);
    }
    return points;
}

// Connects the model to the shared index and indexer. selectedPath is not assigned here, and as
// long as it is empty, reload acts as if nothing were selected.
SearchIndexInspectorModel::Collaborators SearchIndexInspectorModel::Collaborators::standard() {
    Collaborators c;
    c.index = []() -> SearchIndex& { return SearchIndex::shared(); };
    c.progress = [] { return SearchIndexer::shared().progress().get(); };
    c.indexingEnabled = [] { return SearchIndexer::indexingEnabled(); };
    // A path that is on no external volume has no root here and can never count as missing.
    c.volumeMissing = [](const std::string& path) {
        const auto root = platform::Volumes::externalVolumeRoot(path);
        return root && !platform::Volumes::shared().isMounted(*root);
    };
    // Gives 0 when there is no sidecar or its facts cannot be read, the value the rest of the code
    // takes as "no sidecar".
    c.sidecarMTime = [](const std::string& path) {
        XMPSidecarManager sidecars;
        const auto sidecar = sidecars.sidecarURL(platform::URL::fileURL(path));
        if (!sidecar) return 0.0;
        return fileFacts(sidecar->path()).mtime.value_or(0.0);
    };
    c.pump = PumpConditions::standard();
    // Resets the row before asking for priority, so that the file is already due when the indexer
    // comes to it. resetStages does not enter perform itself, hence the call around it.
    c.reindex = [](const std::string& path) {
        auto& index = SearchIndex::shared();
        index.perform([&] { index.resetStages(path, true); });
        ImageFile image;
        image.url = platform::URL::fileURL(path);
        image.id = image.url.path();
        SearchIndexer::shared().prioritize(image.url.deletingLastPathComponent(),
                                           {BrowserItem::image(image)});
    };
    // The hook is looked up at each call and may be absent, in which case nothing is sent.
    c.noteSearchFieldsChanged = [](const std::vector<std::string>& paths) {
        if (auto upload = SearchIndexer::installedLaunchHooks().uploadSearchFields) upload(paths);
    };
    return c;
}

// self_ holds the model's plain address in a shared holder, and queued closures keep a weak
// pointer to that holder. Locking it keeps the holder alive but not the model, so the model must
// be destroyed on the main queue, where those closures run.
SearchIndexInspectorModel::SearchIndexInspectorModel(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      self_(std::make_shared<SearchIndexInspectorModel*>(this)) {}

SearchIndexInspectorModel::~SearchIndexInspectorModel() = default;

// Does the slow part of a reload on the utility queue. It works from copies of the collaborators
// and the progress figures and touches no member of a model, so everything it calls in
// Collaborators must be fit for use on that queue.
InspectorSnapshot SearchIndexInspectorModel::loadSnapshot(const Collaborators& c,
                                                          const std::string& path, bool enabled,
                                                          bool running, std::int64_t remaining,
                                                          bool visionPass) {
    InspectorSnapshot s;
    auto& index = c.index();
    index.perform([&] { s.row = index.image(path); });
    // Tags are found by the row's id, so without a row there are none to ask for. Faces go by path
    // and are read either way.
    if (s.row) index.perform([&] { s.tags = index.tags(s.row->id); });
    index.perform([&] { s.faces = index.faces(path); });
    // Sorted by x, so that the chips follow the faces in the picture from left to right.
    std::sort(s.faces.begin(), s.faces.end(),
              [](const auto& a, const auto& b) { return a.x < b.x; });
    // The list of people is read only when some face is assigned to one. People without a name are
    // left out, which faceChips later shows as "Unnamed person".
    if (std::any_of(s.faces.begin(), s.faces.end(), [](const auto& f) { return f.personID; })) {
        index.perform([&] {
            for (const auto& person : index.people(true))
                if (!person.name.empty()) s.personNames[person.id] = person.name;
        });
    }
    // With the volume away, neither the file nor its sidecar is looked at, and the disk facts stay
    // at their defaults; indexState therefore tests the volume first.
    if (c.volumeMissing && c.volumeMissing(path)) {
        s.volumeMissing = true;
    } else {
        const auto facts = fileFacts(path);
        s.fileExists = facts.exists;
        s.diskMTime = facts.mtime;
        s.diskSize = facts.size;
        if (s.fileExists && c.sidecarMTime) s.sidecarMTime = c.sidecarMTime(path);
    }
    s.pumpReason = pumpReason(enabled, running, remaining, visionPass, c.pump);
    return s;
}

// Starts a new load, at most one per reloadInterval unless force is set. Call it on the main
// queue: the timer, apply and the flags all work there, without a lock.
void SearchIndexInspectorModel::reload(bool force) {
    const auto path = collaborators_.selectedPath ? collaborators_.selectedPath() : std::nullopt;
    if (!path) {
        snapshot_.reset();
        if (onChange) onChange();
        return;
    }
    const double now = platform::Clock::shared().uptime();
    const double elapsed = now - lastReload_;
    // With an interval of 2 seconds and the last load 0.5 seconds ago, the load is put off by 1.5
    // seconds. Further calls in that time return at once, because the one timer already covers
    // them.
    if (!force && elapsed < reloadInterval) {
        if (reloadScheduled_) return;
        reloadScheduled_ = true;
        std::weak_ptr<SearchIndexInspectorModel*> weak = self_;
        // The timer reloads with force, as otherwise one that fires a moment early would only be
        // put off again. The selection is read afresh then, so a change made while waiting is
        // respected.
        platform::DispatchQueue::main().asyncAfter(reloadInterval - elapsed, [weak] {
            if (auto self = weak.lock()) {
                (*self)->reloadScheduled_ = false;
                (*self)->reload(true);
            }
        });
        return;
    }
    // Counted from the start of a load, not from its end.
    lastReload_ = now;
    const bool enabled = collaborators_.indexingEnabled ? collaborators_.indexingEnabled() : true;
    const auto progress =
        collaborators_.progress ? collaborators_.progress() : SearchIndexer::Progress{};
    loading_ = true;
    if (onChange) onChange();  // the progress indicator
    std::weak_ptr<SearchIndexInspectorModel*> weak = self_;
    // Everything the background work needs is captured by value, because the model may be gone or
    // changed before it runs. The selected path goes along so that apply can tell whether the
    // answer is still wanted.
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak, c = collaborators_, p = *path, enabled, progress] {
            // The remaining count is held at 0 or above, in case done is larger than available for
            // a moment.
            auto snapshot =
                loadSnapshot(c, p, enabled, progress.isRunning,
                             std::max<std::int64_t>(0, progress.available - progress.done),
                             progress.isVisionPass);
            platform::DispatchQueue::main().async(
                [weak, p, snapshot = std::move(snapshot)]() mutable {
                    if (auto self = weak.lock()) (*self)->apply(p, std::move(snapshot));
                });
        });
}

// Resets the file off the main queue and reloads only after that has returned, so the new snapshot
// shows the reset row. The reload is forced, since the user's request should not wait for the
// interval.
void SearchIndexInspectorModel::reindexFile() {
    const auto path = collaborators_.selectedPath ? collaborators_.selectedPath() : std::nullopt;
    if (!path || !collaborators_.reindex) return;
    std::weak_ptr<SearchIndexInspectorModel*> weak = self_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, reindex = collaborators_.reindex, p = *path] {
            reindex(p);
            platform::DispatchQueue::main().async([weak] {
                if (auto self = weak.lock()) (*self)->reload(true);
            });
        });
}

// The index, the hook and the ids are captured, so the rejection goes through even if the
// inspector closes meanwhile. Only the last step, the reload, needs the model.
void SearchIndexInspectorModel::rejectFace(std::int64_t faceID, std::int64_t personID) {
    std::weak_ptr<SearchIndexInspectorModel*> weak = self_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, index = collaborators_.index, note = collaborators_.noteSearchFieldsChanged,
                faceID, personID] {
            auto& target = index();
            std::optional<std::string> path;
            // The path is read in the same perform as the rejection, to tell afterwards which
            // photo's search fields changed. Without a path there is nothing to report, but the
            // notification is still posted.
            target.perform([&] {
                target.rejectFace(faceID, personID);
                path = target.path(faceID);
            });
            if (path && note)
                platform::DispatchQueue::main().async([note, p = *path] { note({p}); });
            platform::DispatchQueue::main().async([weak] {
                platform::NotificationCenter::defaultCenter().post(PeopleDidChange{});
                if (auto self = weak.lock()) (*self)->reload(true);
            });
        });
}

// Runs on the caller's thread, unlike rejectFace, and posts the notification only once the index
// has the new cover.
void SearchIndexInspectorModel::useAsCover(std::int64_t faceID, std::int64_t personID) {
    auto& target = collaborators_.index();
    target.perform([&] { target.setCoverFace(faceID, personID); });
    platform::NotificationCenter::defaultCenter().post(PeopleDidChange{});
}

// Gives one row for each tag, whatever its source and in the order of the snapshot.
std::vector<VisionLabelRow> visionLabelRows(const std::optional<InspectorSnapshot>& snapshot) {
    std::vector<VisionLabelRow> rows;
    if (!snapshot) return rows;
    for (const auto& tag : snapshot->tags) {
        VisionLabelRow row;
        row.label = tag.label;
        // The number for drawing is kept between 0 and 1, and a value that is not finite becomes
        // 0. The text below shows the stored figure: 1.2 is drawn as 1 but reads "1.20".
        row.confidence = std::isfinite(tag.confidence) ? std::clamp(tag.confidence, 0.0, 1.0) : 0;
        row.value = fmt::format("{:.2f}", tag.confidence);
        row.exported = tag.exportedAt.has_value();
        if (row.exported)
            row.markHelp = platform::L10n::text("Already written into the XMP sidecar",
                                                "Already written into the XMP sidecar");
        row.tooltip =
            platform::L10n::format(platform::L10n::text("Search “%@”", "Search “%@”"), tag.label);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Needs a stored feature print to compare with, working models, and no search of this kind already
// under way.
bool findSimilarEnabled(const std::optional<InspectorSnapshot>& snapshot, bool findingSimilar,
                        bool modelsAvailable) {
    return snapshot && snapshot->row && snapshot->row->hasFeaturePrint && !findingSimilar &&
           modelsAvailable;
}

std::vector<FaceChip> faceChips(const std::optional<InspectorSnapshot>& snapshot) {
    std::vector<FaceChip> chips;
    if (!snapshot) return chips;
    for (const auto& face : snapshot->faces) {
        FaceChip chip;
        chip.faceID = face.id;
        chip.personID = face.personID;
        // The iterator is at the end both for a face without a person and for a person without a
        // name, so the label has to look at personID as well. Only a named person gives the chip
        // something to search for.
        const auto name = face.personID ? snapshot->personNames.find(*face.personID)
                                        : snapshot->personNames.end();
        if (face.personID)
            chip.label =
                name != snapshot->personNames.end() ? name->second : localized("Unnamed person");
        else
            chip.label = localized(face.embedding ? "not grouped" : "too small");
        // The fraction is cut off, not rounded: 47.9 is shown as 47.
        const auto pixels = static_cast<std::int64_t>(face.sizePixels);
        chip.size = L10n::format(localized("%lldpx"), pixels);
        chip.tooltip =
            face.embedding
                ? L10n::format(localized("Face of %lld px, recognizable."), pixels)
                : L10n::format(localized("Face of %lld px — too small to tell who it is, so it is "
                                         "left unassigned."),
                               pixels);
        if (name != snapshot->personNames.end()) chip.searchName = name->second;
        chips.push_back(std::move(chip));
    }
    return chips;
}

// Runs on the main queue when a load comes back. A result for a photo no longer selected is thrown
// away and the snapshot in place stays; the loading flag is cleared and onChange called in either
// case, so the progress indicator does not hang.
void SearchIndexInspectorModel::apply(const std::string& path, InspectorSnapshot snapshot) {
    loading_ = false;
    const auto selected =
        collaborators_.selectedPath ? collaborators_.selectedPath() : std::nullopt;
    if (selected && *selected == path) snapshot_ = std::move(snapshot);
    if (onChange) onChange();
}

}  // namespace quillmarsh
