#include <fmt/format.h>

#include <array>

#include "app/log/FileLogger.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchSQL.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

using namespace searchsql;

namespace {

// The columns distinctValues() may name; nothing else reaches its statement.
constexpr std::array<std::string_view, 6> kDistinctColumns = {
    "camera_make", "camera_model", "lens", "ext", "kind", "label"};

std::optional<platform::Date> positiveDate(double seconds) {
    if (seconds > 0) return platform::Date::fromUnixTime(seconds);
    return std::nullopt;
}

VisionTag readTag(const SQLiteStatement& s) {
    VisionTag tag;
    tag.label = textOrEmpty(s, 0);
    tag.confidence = s.real(1);
    tag.source = s.text(2).value_or("vision");
    tag.exportedAt = positiveDate(s.real(3));
    return tag;
}

}  // namespace

std::string SearchIndex::peopleNamesText(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        auto trimmed = platform::Text::trimWhitespace(name);
        if (trimmed.empty()) continue;
        text += "\n" + trimmed;
    }
    return text.empty() ? text : text + "\n";
}

void SearchIndex::writeVision(
    const std::vector<std::pair<std::string, SearchVisionRecord>>& records, int version) {
    if (records.empty()) return;
    perform([&] {
        if (!db_) return;
        const double at = now();
        execute("BEGIN IMMEDIATE");
        {
            auto u = prepare(
                "UPDATE images SET\n"
                "vision_text = ?, ocr_text = ?, feature_print = ?, face_count = ?,\n"
                "vision_version = ?, vision_partial = ?, vision_at = ?, vision_error = NULL,\n"
                "vision_device = '',\n"
                "stages = stages | ?\n"
                "WHERE path = ?");
            auto s = prepare("SELECT id FROM images WHERE path = ?");
            auto d =
                prepare("DELETE FROM tags WHERE image_id = ? AND source IN ('vision','cloud')");
            auto i = prepare(
                "INSERT OR REPLACE INTO tags (image_id, label, confidence, source, exported_at)\n"
                "VALUES (?,?,?,'vision',?)");
            auto e = prepare(
                "SELECT label, exported_at FROM tags\n"
                "WHERE image_id = ? AND source = 'vision' AND exported_at > 0");
            for (const auto& [path, record] : records) {
                bindText(u, 1, record.searchText);
                bindText(u, 2, record.ocrText);
                bindBlob(u, 3, record.featurePrint);
                bindInt(u, 4, record.faceCount);
                bindInt(u, 5, version);
                bindInt(u, 6, record.partial ? 1 : 0);
                bindReal(u, 7, at);
                bindInt(u, 8, SearchStage::vision | SearchStage::ocr);
                bindText(u, 9, path);
                u.step();
                u.reset();

                bindText(s, 1, path);
                std::int64_t id = 0;
                if (s && s.step() == SQLITE_ROW) id = s.integer(0);
                s.reset();
                if (id == 0) continue;
                std::map<std::string, double> exported;
                bindInt(e, 1, id);
                while (e && e.step() == SQLITE_ROW) exported[textOrEmpty(e, 0)] = e.real(1);
                e.reset();
                bindInt(d, 1, id);
                d.step();
                d.reset();
                for (const auto& [label, confidence] : record.tags) {
                    bindInt(i, 1, id);
                    bindText(i, 2, label);
                    bindReal(i, 3, confidence);
                    const auto old = exported.find(label);
                    bindReal(i, 4, old == exported.end() ? 0.0 : old->second);
                    i.step();
                    i.reset();
                }
            }
        }
        execute("COMMIT");
    });
}

RemoteWriteCount SearchIndex::writeRemoteVision(const std::vector<RemoteVisionRecord>& records) {
    RemoteWriteCount count;
    if (!db_) return count;
    const double at = now();
    execute("BEGIN IMMEDIATE");
    {
        auto u = prepare(
            fmt::format("UPDATE images SET\n"
                        "vision_text = ?, ocr_text = ?, face_count = ?,\n"
                        "vision_version = ?, vision_partial = 0, vision_at = ?,\n"
                        "vision_error = NULL, vision_device = ?,\n"
                        "stages = stages | ?\n"
                        "WHERE path = ?\n"
                        "AND ((stages & {}) = 0 OR vision_version < ? OR vision_partial = 1)",
                        SearchStage::vision));
        auto s = prepare("SELECT id FROM images WHERE path = ?");
        auto d = prepare("DELETE FROM tags WHERE image_id = ? AND source IN ('vision','cloud')");
        auto c = prepare(
            "INSERT OR REPLACE INTO tags (image_id, label, confidence, source)\n"
            "VALUES (?,?,?,'cloud')");
        auto n = prepare(
            "UPDATE images SET people_names_text = ? WHERE path = ? AND people_names_text <> ?");
        for (const auto& r : records) {
            if (r.peopleNames) {
                const auto text = peopleNamesText(*r.peopleNames);
                bindText(n, 1, text);
                bindText(n, 2, r.path);
                bindText(n, 3, text);
                if (n && n.step() == SQLITE_DONE && sqlite3_changes(db_.handle()) >= 1)
                    ++count.names;
                n.reset();
            }
            bindText(u, 1, r.visionText);
            bindText(u, 2, r.ocrText);
            bindInt(u, 3, r.faceCount);
            bindInt(u, 4, r.visionVersion);
            bindReal(u, 5, at);
            bindText(u, 6, r.device);
            bindInt(u, 7, SearchStage::vision | SearchStage::ocr);
            bindText(u, 8, r.path);
            bindInt(u, 9, r.visionVersion);
            const bool changed = u && u.step() == SQLITE_DONE && sqlite3_changes(db_.handle()) >= 1;
            u.reset();
            if (!changed) continue;
            ++count.vision;
            bindText(s, 1, r.path);
            std::int64_t id = 0;
            if (s && s.step() == SQLITE_ROW) id = s.integer(0);
            s.reset();
            if (id == 0) continue;
            bindInt(d, 1, id);
            d.step();
            d.reset();
            for (const auto& [label, confidence] : r.tags) {
                bindInt(c, 1, id);
                bindText(c, 2, label);
                bindReal(c, 3, confidence);
                c.step();
                c.reset();
            }
        }
    }
    execute("COMMIT");
    return count;
}

void SearchIndex::resetVision() {
    if (!db_) return;
    execute("BEGIN IMMEDIATE");
    execute("DELETE FROM tags WHERE source IN ('vision','cloud')");
    execute(
        fmt::format("UPDATE images SET\n"
                    "vision_text = '', ocr_text = '', feature_print = NULL, face_count = 0,\n"
                    "vision_version = 0, vision_partial = 0, vision_at = 0, vision_error = NULL,\n"
                    "vision_device = '',\n"
                    "stages = stages & ~{}",
                    SearchStage::vision | SearchStage::ocr));
    execute("COMMIT");
}

int SearchIndex::rebuildVisionText(
    const std::function<std::string(const std::vector<std::string>& labels)>& compose,
    double minimumConfidence) {
    if (!db_) return 0;
    auto a = prepare(
        "SELECT DISTINCT image_id FROM tags\n"
        "WHERE source IN ('vision','cloud') AND image_id > ?\n"
        "ORDER BY image_id LIMIT 500");
    auto b = prepare(
        "SELECT image_id, label FROM tags\n"
        "WHERE source IN ('vision','cloud') AND image_id BETWEEN ? AND ? AND confidence >= ?\n"
        "ORDER BY image_id, confidence DESC");
    auto w = prepare("UPDATE images SET vision_text = ? WHERE id = ? AND vision_text <> ?");
    if (!a || !b || !w) return 0;
    std::int64_t cursor = 0;
    int count = 0;
    for (;;) {
        a.reset();
        bindInt(a, 1, cursor);
        std::vector<std::int64_t> ids;
        while (a.step() == SQLITE_ROW) ids.push_back(a.integer(0));
        if (ids.empty()) break;
        b.reset();
        bindInt(b, 1, ids.front());
        bindInt(b, 2, ids.back());
        bindReal(b, 3, minimumConfidence);
        std::map<std::int64_t, std::vector<std::string>> labels;
        while (b.step() == SQLITE_ROW) {
            auto label = textOrEmpty(b, 1);
            if (!label.empty()) labels[b.integer(0)].push_back(std::move(label));
        }
        execute("BEGIN IMMEDIATE");
        for (const auto id : ids) {
            const auto found = labels.find(id);
            const auto text =
                compose(found == labels.end() ? std::vector<std::string>{} : found->second);
            w.reset();
            bindText(w, 1, text);
            bindInt(w, 2, id);
            bindText(w, 3, text);
            if (w.step() == SQLITE_DONE) count += sqlite3_changes(db_.handle());
        }
        execute("COMMIT");
        cursor = ids.back();
    }
    return count;
}

std::vector<VisionTag> SearchIndex::tags(std::int64_t imageID) {
    std::vector<VisionTag> out;
    auto select = prepare(
        "SELECT label, confidence, source, exported_at FROM tags\n"
        "WHERE image_id = ? ORDER BY confidence DESC");
    bindInt(select, 1, imageID);
    while (select && select.step() == SQLITE_ROW) out.push_back(readTag(select));
    return out;
}

std::map<std::string, std::vector<VisionTag>> SearchIndex::visionTags(
    const std::vector<std::string>& paths) {
    std::map<std::string, std::vector<VisionTag>> out;
    auto select = prepare(
        "SELECT t.label, t.confidence, t.source, t.exported_at FROM tags t\n"
        "WHERE t.image_id = (SELECT id FROM images WHERE path = ?)\n"
        "AND t.source = 'vision'\n"
        "ORDER BY t.confidence DESC");
    if (!select) return out;
    for (const auto& path : paths) {
        select.reset();
        bindText(select, 1, path);
        std::vector<VisionTag> tags;
        while (select.step() == SQLITE_ROW) tags.push_back(readTag(select));
        if (!tags.empty()) out[path] = std::move(tags);
    }
    return out;
}

void SearchIndex::markExported(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& labels,
    platform::Date at) {
    if (labels.empty()) return;
    perform([&] {
        if (!db_) return;
        execute("BEGIN IMMEDIATE");
        {
            auto update = prepare(
                "UPDATE tags SET exported_at = ?\n"
                "WHERE image_id = (SELECT id FROM images WHERE path = ?)\n"
                "AND label = ? AND source = 'vision' AND exported_at = 0");
            for (const auto& [path, names] : labels)
                for (const auto& label : names) {
                    bindReal(update, 1, at.unixTime());
                    bindText(update, 2, path);
                    bindText(update, 3, label);
                    update.step();
                    update.reset();
                }
        }
        execute("COMMIT");
    });
}

std::optional<std::vector<std::uint8_t>> SearchIndex::featurePrint(std::string_view path) {
    auto select = prepare("SELECT feature_print FROM images WHERE path = ?");
    bindText(select, 1, path);
    if (!select || select.step() != SQLITE_ROW) return std::nullopt;
    return blob(select, 0);
}

std::vector<SearchIndex::PrintRow> SearchIndex::featurePrintPage(std::int64_t after, int limit) {
    std::vector<PrintRow> out;
    auto select = prepare(
        "SELECT id, path, feature_print FROM images\n"
        "WHERE id > ? AND available = 1 AND feature_print IS NOT NULL\n"
        "ORDER BY id LIMIT ?");
    bindInt(select, 1, after);
    bindInt(select, 2, limit);
    while (select && select.step() == SQLITE_ROW) {
        auto print = blob(select, 2);
        if (!print) continue;
        out.push_back({select.integer(0), textOrEmpty(select, 1), std::move(*print)});
    }
    return out;
}

SearchIndexStatus SearchIndex::status(const std::optional<std::string>& under) {
    SearchIndexStatus status;
    std::string sql = fmt::format(
        "SELECT COUNT(*),\n"
        "SUM(CASE WHEN available = 1 THEN 1 ELSE 0 END),\n"
        "SUM(CASE WHEN available = 1 AND (stages & {}) != 0 THEN 1 ELSE 0 END),\n"
        "SUM(CASE WHEN available = 1 AND (stages & {}) != 0\n"
        "AND vision_version >= {} THEN 1 ELSE 0 END),\n"
        "SUM(CASE WHEN available = 1 AND (stages & {}) != 0\n"
        "AND people_version >= {} THEN 1 ELSE 0 END)\n"
        "FROM images",
        SearchStage::meta, SearchStage::vision, currentVisionVersion, SearchStage::people,
        currentPeopleVersion);
    if (under) sql += "\nWHERE path >= ? AND path < ?";
    auto select = prepare(sql);
    if (under) {
        const auto range = searchPathRange(*under);
        bindText(select, 1, range.lo);
        bindText(select, 2, range.hi);
    }
    if (!select || select.step() != SQLITE_ROW) return status;
    status.total = select.integer(0);
    status.available = select.integer(1);
    status.metaDone = select.integer(2);
    status.visionDone = select.integer(3);
    status.peopleDone = select.integer(4);
    return status;
}

std::optional<IndexedImage> SearchIndex::image(std::string_view path) {
    auto s = prepare(
        "SELECT id, path, root_path, mount_point, available, name, stem, ext, kind,\n"
        "file_mtime, file_size, sidecar_mtime, capture_date, year, month, hour,\n"
        "camera_make, camera_model, lens, iso, aperture, shutter, focal_mm,\n"
        "width, height, orientation, rating, label, keywords_text,\n"
        "stages, indexed_at, error,\n"
        "vision_text, ocr_text, face_count, vision_version, vision_at, vision_error,\n"
        "feature_print IS NOT NULL, vision_device, vision_partial\n"
        "FROM images WHERE path = ?");
    bindText(s, 1, path);
    if (!s || s.step() != SQLITE_ROW) return std::nullopt;
    IndexedImage r;
    r.id = s.integer(0);
    r.path = textOrEmpty(s, 1);
    r.rootPath = textOrEmpty(s, 2);
    r.mountPoint = textOrEmpty(s, 3);
    r.available = s.integer(4) != 0;
    r.name = textOrEmpty(s, 5);
    r.stem = textOrEmpty(s, 6);
    r.ext = textOrEmpty(s, 7);
    r.kind = textOrEmpty(s, 8);
    r.fileMTime = s.real(9);
    r.fileSize = s.integer(10);
    r.sidecarMTime = s.real(11);
    if (auto t = optionalReal(s, 12)) r.captureDate = platform::Date::fromUnixTime(*t);
    if (auto v = optionalInt(s, 13)) r.year = static_cast<int>(*v);
    if (auto v = optionalInt(s, 14)) r.month = static_cast<int>(*v);
    if (auto v = optionalInt(s, 15)) r.hour = static_cast<int>(*v);
    r.cameraMake = s.text(16);
    r.cameraModel = s.text(17);
    r.lens = s.text(18);
    r.iso = optionalInt(s, 19);
    r.aperture = optionalReal(s, 20);
    r.shutter = s.text(21);
    r.focalMM = optionalReal(s, 22);
    r.width = s.integer(23);
    r.height = s.integer(24);
    r.orientation = static_cast<int>(s.integer(25));
    r.rating = static_cast<int>(s.integer(26));
    r.label = s.text(27);
    r.keywordsText = textOrEmpty(s, 28);
    r.stages = SearchStage{s.integer(29)};
    r.indexedAt = positiveDate(s.real(30));
    r.error = s.text(31);
    r.visionText = textOrEmpty(s, 32);
    r.ocrText = textOrEmpty(s, 33);
    r.faceCount = s.integer(34);
    r.visionVersion = static_cast<int>(s.integer(35));
    r.visionAt = positiveDate(s.real(36));
    r.visionError = s.text(37);
    r.hasFeaturePrint = s.integer(38) != 0;
    r.visionDevice = textOrEmpty(s, 39);
    r.visionPartial = s.integer(40) != 0;
    return r;
}

std::vector<std::string> SearchIndex::distinctValues(std::string_view column) {
    std::vector<std::string> out;
    // The name is part of the statement: any other gives nothing, unasked.
    if (std::find(kDistinctColumns.begin(), kDistinctColumns.end(), column) ==
        kDistinctColumns.end())
        return out;
    auto select = prepare(fmt::format(
        "SELECT DISTINCT {0} FROM images WHERE {0} IS NOT NULL AND {0} != '' LIMIT 4000", column));
    while (select && select.step() == SQLITE_ROW)
        if (auto v = select.text(0); v && !v->empty()) out.push_back(std::move(*v));
    return out;
}

std::vector<std::string> SearchIndex::topLabels(int limit) {
    std::vector<std::string> out;
    auto select = prepare(
        "SELECT label, COUNT(*) AS n FROM tags WHERE source = 'vision'\n"
        "GROUP BY label ORDER BY n DESC, label ASC LIMIT ?");
    bindInt(select, 1, std::max(limit, 1));
    while (select && select.step() == SQLITE_ROW)
        if (auto v = select.text(0); v && !v->empty()) out.push_back(std::move(*v));
    return out;
}

std::map<std::string, std::string> SearchIndex::tagNames(std::string_view lang) {
    std::map<std::string, std::string> out;
    auto select = prepare("SELECT label, text FROM tag_names WHERE lang = ?");
    bindText(select, 1, lang);
    while (select && select.step() == SQLITE_ROW) {
        auto label = select.text(0);
        auto text = select.text(1);
        if (label && text) out[*label] = *text;
    }
    return out;
}

void SearchIndex::storeTagNames(const std::vector<std::pair<std::string, std::string>>& names,
                                std::string_view lang) {
    if (names.empty()) return;
    perform([&] {
        if (!db_) return;
        execute("BEGIN IMMEDIATE");
        {
            auto insert =
                prepare("INSERT OR REPLACE INTO tag_names (lang, label, text) VALUES (?, ?, ?)");
            for (const auto& [label, text] : names) {
                insert.reset();
                bindText(insert, 1, lang);
                bindText(insert, 2, label);
                bindText(insert, 3, text);
                insert.step();
            }
        }
        execute("COMMIT");
    });
}

void SearchIndex::resetAll() {
    if (!db_) return;
    execute("BEGIN IMMEDIATE");
    execute("DELETE FROM images");
    execute("DELETE FROM tags");
    if (ftsAvailable_) {
        execute("INSERT INTO fts(fts) VALUES('delete-all')");
        execute("INSERT INTO fts_stem(fts_stem) VALUES('delete-all')");
    }
    execute("COMMIT");
    execute("VACUUM");
}

}  // namespace quillmarsh
