// The search index on a generated library of 100,000 photos (three roots and
// a removable volume, 2,000 keyword words, 20 cameras, 30 lenses, 15 years,
// text in 10 % of the photos, labels in 60 %), each figure beside an anchor
// run in the same process: the same statements through the bare sqlite3 API
// on a file of the same content, with the index's connection settings and
// its queries prepared once.
//   The cold walk, an unchanged re-walk (goal <= 10 % of the cold walk, no
//   full-text write), a re-walk with 1 % changed times, query p50/p95 per class
//   (goal: p50 under 10 ms for the ranked classes, within 1.2x + 2 ms of the
//   anchor; a ranked class's anchor is the cheapest of four bare statements
//   that return exactly its rows; the common label is also timed after a
//   write, on a new connection and as its statement cut down step by step;
//   the first search on a new connection, goal <= 20 ms,
//   beside the bare statement's first run on a new connection),
//   SearchQuery::parse with a warm vocabulary (goal p50 <= 8 us, p95 <=
//   1 ms) beside the bare lower-casing and splitting of the same phrases,
//   typed phrases end to end through SearchEngine::search (parse, index,
//   image files; goal p50 under 10 ms for ranked phrases) beside the bare SQL
//   of the same query, the test whether a free word occurs at all beside
//   the bare vocabulary lookup and a scan of the whole vocabulary. Usage:
//   bench_SearchIndexBench [PHOTOS]
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/browser/SQLiteStatement.hpp"
#include "app/search/SearchEngine.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchSQL.hpp"
#include "platform/Text.hpp"

namespace {

using namespace quillmarsh;
namespace fs = std::filesystem;

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Library {
    std::vector<SearchFileStub> files;
    std::vector<std::string> roots{"/bench/A", "/bench/B", "/bench/C", "/media/u/Card"};
    std::vector<std::string> words;
    std::vector<std::pair<std::string, SearchMetaRecord>> meta;
    std::vector<std::pair<std::string, SearchVisionRecord>> vision;
};

Library makeLibrary(int count) {
    Library lib;
    std::mt19937 random(42);
    for (int i = 0; i < 2000; ++i) lib.words.push_back(fmt::format("word{}x{}", i, i * 7 % 13));
    const std::vector<std::string> labels = {"dog", "cat",  "beach",  "mountain", "city",
                                             "car", "tree", "flower", "food",     "sky"};
    for (int i = 0; i < count; ++i) {
        const auto& root = lib.roots[static_cast<std::size_t>(i % 4)];
        const auto path = fmt::format("{}/{:03}/IMG_{:06}.{}", root, i / 200 % 500, i,
                                      i % 3 == 0 ? "CR3" : "jpg");
        lib.files.push_back({path, root, 1'400'000'000.0 + i, 20'000'000 + i});
        SearchMetaRecord r;
        r.captureDate =
            platform::Date::fromUnixTime(1'262'304'000.0 + (i * 4729.0) * 1);  // 15 years
        r.cameraMake = i % 2 ? "Canon" : "Nikon";
        r.cameraModel = fmt::format("Model {}", i % 20);
        r.lens = fmt::format("Lens {}mm", 10 + i % 30);
        r.iso = 100 << (i % 6);
        r.aperture = 1.4 + (i % 10) * 0.7;
        r.focalMM = 10 + i % 30;
        r.width = 6000;
        r.height = i % 5 ? 4000 : 8000;
        r.rating = i % 6;
        if (i % 7 == 0) r.label = "Red";
        r.keywords = {lib.words[random() % 2000], lib.words[random() % 2000],
                      lib.words[random() % 2000]};
        r.fileMTime = lib.files.back().mtime;
        r.fileSize = lib.files.back().size;
        lib.meta.emplace_back(path, std::move(r));
        if (i % 10 < 6) {
            SearchVisionRecord v;
            v.tags = {{labels[static_cast<std::size_t>(i % 10)], 0.8}};
            v.searchText = labels[static_cast<std::size_t>(i % 10)];
            if (i % 10 == 0)
                v.ocrText = fmt::format("ticket {} platform {}", i, lib.words[random() % 2000]);
            lib.vision.emplace_back(path, std::move(v));
        }
    }
    return lib;
}

SearchIndex::Collaborators quiet() {
    auto c = SearchIndex::Collaborators::standard();
    c.log = [](std::string) {};
    c.fileIsGone = [](std::string_view) { return true; };
    return c;
}

struct Raw {
    explicit Raw(const fs::path& file) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        conn.reset(db);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA temp_store=MEMORY");
    }
    void exec(const std::string& sql) {
        sqlite3_exec(conn.get(), sql.c_str(), nullptr, nullptr, nullptr);
    }
    std::int64_t integer(const std::string& sql) {
        SQLiteStatement s(conn.get(), sql);
        return s && s.step() == SQLITE_ROW ? s.integer(0) : -1;
    }
    SQLiteConnection conn;
};

// The statements the index runs for a walk in which `written` are new or
// changed, on the bare connection: the known rows read once, the upsert and
// the note of each written file, the clearing of reset rows.
void anchorWalk(Raw& raw, const SearchIndex& facts, const std::vector<SearchFileStub>& written) {
    raw.exec("BEGIN IMMEDIATE");
    {
        SQLiteStatement known(raw.conn.get(),
                              "SELECT id, path, file_mtime, available, root_path, mount_point, "
                              "kind, ext, file_size FROM images");
        while (known.step() == SQLITE_ROW) (void)known.text(1);
    }
    raw.exec("CREATE TEMP TABLE IF NOT EXISTS universe (path TEXT PRIMARY KEY)");
    raw.exec("DELETE FROM universe");
    {
        SQLiteStatement upsert(raw.conn.get(), searchsql::walkUpsertSQL());
        SQLiteStatement seen(raw.conn.get(), "INSERT OR IGNORE INTO universe (path) VALUES (?)");
        for (const auto& f : written) {
            const auto p = facts.facets(f.path);
            upsert.bind(1, f.path);
            upsert.bind(2, f.rootPath);
            upsert.bind(3, p.mountPoint);
            upsert.bind(4, p.name);
            upsert.bind(5, p.stem);
            upsert.bind(6, p.ext);
            upsert.bind(7, p.kind);
            upsert.bind(8, f.mtime);
            upsert.bind(9, f.size);
            upsert.step();
            upsert.reset();
            seen.bind(1, f.path);
            seen.step();
            seen.reset();
        }
    }
    raw.exec(
        "DELETE FROM tags WHERE image_id IN (SELECT id FROM images WHERE stages = 0 AND path IN "
        "(SELECT path FROM universe))");
    raw.exec(
        "UPDATE images SET vision_text = '', ocr_text = '', feature_print = NULL, face_count = 0, "
        "vision_version = 0, vision_device = '' WHERE stages = 0 AND path IN (SELECT path FROM "
        "universe) AND (vision_text <> '' OR ocr_text <> '' OR feature_print IS NOT NULL OR "
        "face_count <> 0 OR vision_version <> 0 OR vision_device <> '')");
    raw.exec("DELETE FROM universe");
    raw.exec("COMMIT");
}

double timed(const std::function<void()>& f) {
    const double t = seconds();
    f();
    return seconds() - t;
}

std::int64_t ftsWrites(Raw& raw) {
    return raw.integer(
        "SELECT (SELECT COALESCE(MAX(id), 0) FROM fts_data) + "
        "(SELECT COALESCE(MAX(id), 0) FROM fts_stem_data)");
}

struct Percentiles {
    double p50 = 0;
    double p95 = 0;
};

Percentiles percentiles(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 95 / 100]};
}

// One run of an anchor statement prepared once: as many of the values as it
// has parameters, every row's id and path read, ready for the next run.
void runBare(SQLiteStatement& s, const std::vector<searchsql::Value>& binds) {
    const auto parameters = static_cast<std::size_t>(sqlite3_bind_parameter_count(s.get()));
    for (std::size_t i = 0; i < std::min(parameters, binds.size()); ++i)
        searchsql::bindValue(s, static_cast<int>(i) + 1, binds[i]);
    while (s.step() == SQLITE_ROW) {
        (void)s.integer(0);
        if (sqlite3_column_count(s.get()) > 1) (void)s.text(1);
    }
    s.reset();
}

// The ids a run of the statement returns, in order.
std::vector<std::int64_t> bareIds(SQLiteStatement& s, const std::vector<searchsql::Value>& binds) {
    std::vector<std::int64_t> ids;
    const auto parameters = static_cast<std::size_t>(sqlite3_bind_parameter_count(s.get()));
    for (std::size_t i = 0; i < std::min(parameters, binds.size()); ++i)
        searchsql::bindValue(s, static_cast<int>(i) + 1, binds[i]);
    while (s.step() == SQLITE_ROW) ids.push_back(s.integer(0));
    s.reset();
    return ids;
}

// Bare statements that return exactly the rows of the ranked statement
// (bm25 with the weights, ties by the newer date, then the id): the
// statement itself, with the full-text scan kept outside, and with the
// scores read first. WHERE holds the clauses after the MATCH.
std::vector<std::pair<std::string, std::string>> sameRowsStatements(const std::string& where) {
    const std::string bm25 = "bm25(fts, 10.0, 8.0, 2.0, 2.0, 6.0, 4.0)";
    const std::string columns = "images.id, images.path, images.file_mtime, images.capture_date";
    const std::string order =
        "COALESCE(images.capture_date, images.file_mtime) DESC, images.id\nLIMIT ?";
    return {
        {"JOIN, ORDER BY, LIMIT",
         "SELECT " + columns + ",\n" + bm25 +
             " AS score\nFROM fts JOIN images ON images.id = fts.rowid\nWHERE fts MATCH ? AND " +
             where + "\nORDER BY score ASC, " + order},
        {"CROSS JOIN, ORDER BY, LIMIT",
         "SELECT " + columns + ",\n" + bm25 +
             " AS score\nFROM fts CROSS JOIN images ON images.id = fts.rowid\nWHERE fts MATCH ? "
             "AND " +
             where + "\nORDER BY score ASC, " + order},
        {"scores first, ORDER BY, LIMIT",
         "SELECT " + columns + "\nFROM (SELECT rowid AS id, " + bm25 +
             " AS score FROM fts WHERE fts MATCH ?) AS m\nCROSS JOIN images ON images.id = m.id\n"
             "WHERE " +
             where + "\nORDER BY m.score ASC, " + order},
        {"scores materialized, ORDER BY, LIMIT",
         "WITH m AS MATERIALIZED (SELECT rowid AS id, " + bm25 +
             " AS score FROM fts WHERE fts MATCH ?)\nSELECT " + columns +
             "\nFROM m CROSS JOIN images ON images.id = m.id\nWHERE " + where +
             "\nORDER BY m.score ASC, " + order},
    };
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100'000;
    const fs::path folder = fs::temp_directory_path() / fmt::format("qm-bench-search-{}", getpid());
    fs::create_directories(folder);
    const auto lib = makeLibrary(count);
    std::string load = "?";
    if (std::ifstream loadavg("/proc/loadavg"); loadavg) loadavg >> load;
    fmt::print("library: {} photos, machine load {}\n\n", count, load);

    // Cold walk, index against anchor, each on a fresh file with the schema.
    auto index = std::make_unique<SearchIndex>(folder / "index.sqlite", quiet());
    { SearchIndex schemaOnly(folder / "anchor.sqlite", quiet()); }
    Raw anchor(folder / "anchor.sqlite");
    const std::set<std::string> mounted{"/media/u/Card"};
    const double coldIndex = timed([&] { index->reconcileWalk(lib.files, mounted, lib.roots); });
    const double coldAnchor = timed([&] { anchorWalk(anchor, *index, lib.files); });
    fmt::print(
        "cold walk          index {:8.1f} ms   anchor {:8.1f} ms   ratio {:.2f} (goal <= 1.3)\n",
        coldIndex * 1000, coldAnchor * 1000, coldIndex / coldAnchor);

    Raw probe(folder / "index.sqlite");
    const auto before = ftsWrites(probe);
    const double rewalk = timed([&] { index->reconcileWalk(lib.files, mounted, lib.roots); });
    const double rewalkAnchor = timed([&] { anchorWalk(anchor, *index, {}); });
    const auto after = ftsWrites(probe);
    fmt::print(
        "unchanged re-walk  index {:8.1f} ms   anchor {:8.1f} ms   {:.1f} % of the cold walk "
        "(goal <= 10 %), full-text writes {}\n",
        rewalk * 1000, rewalkAnchor * 1000, 100 * rewalk / coldIndex, after - before);

    auto changed = lib;
    std::vector<SearchFileStub> touched;
    for (std::size_t i = 0; i < changed.files.size(); i += 100) {
        changed.files[i].mtime += 1;
        touched.push_back(changed.files[i]);
    }
    const double onePercent =
        timed([&] { index->reconcileWalk(changed.files, mounted, lib.roots); });
    const double onePercentAnchor = timed([&] { anchorWalk(anchor, *index, touched); });
    fmt::print(
        "1 % changed        index {:8.1f} ms   anchor {:8.1f} ms   {:.1f} % of the cold walk\n",
        onePercent * 1000, onePercentAnchor * 1000, 100 * onePercent / coldIndex);

    const double metaTime = timed([&] { index->writeMetadata(lib.meta); });
    index->writeVision(lib.vision, 1);
    fmt::print("writeMetadata      index {:8.1f} ms for {} rows\n\n", metaTime * 1000,
               lib.meta.size());

    // Query classes, through the index and as bare statements on its file.
    Raw bare(folder / "index.sqlite");
    struct QueryClass {
        std::string name;
        bool ranked;
        SearchQuery query;
        std::string sql;
        std::vector<searchsql::Value> binds;
    };
    const std::string hits =
        "SELECT images.id, images.path, images.file_mtime, images.capture_date";
    const std::string newest =
        "\nORDER BY COALESCE(images.capture_date, images.file_mtime) DESC\nLIMIT ?";
    std::vector<QueryClass> classes;
    {
        SearchQuery q;
        q.terms = {lib.words[17]};
        classes.push_back(
            {"ranked keyword",
             true,
             q,
             hits + ",\nbm25(fts, 10.0, 8.0, 2.0, 2.0, 6.0, 4.0) AS score\nFROM fts JOIN images ON "
                    "images.id = fts.rowid\nWHERE fts MATCH ? AND images.available = 1\nORDER BY "
                    "score ASC, COALESCE(images.capture_date, images.file_mtime) DESC\nLIMIT ?",
             {std::string("\"" + lib.words[17] + "\"*"), std::int64_t{5000}}});
        q.terms = {"beach"};
        classes.push_back(
            {"ranked common label",
             true,
             q,
             hits + ",\nbm25(fts, 10.0, 8.0, 2.0, 2.0, 6.0, 4.0) AS score\nFROM fts JOIN images ON "
                    "images.id = fts.rowid\nWHERE fts MATCH ? AND images.available = 1\nORDER BY "
                    "score ASC, COALESCE(images.capture_date, images.file_mtime) DESC\nLIMIT ?",
             {std::string("\"beach\"*"), std::int64_t{5000}}});
        q.terms = {};
        q.fileNameTerms = {"img_004242"};
        classes.push_back(
            {"ranked file name",
             true,
             q,
             hits + ",\nbm25(fts, 10.0, 8.0, 2.0, 2.0, 6.0, 4.0) AS score\nFROM fts JOIN images ON "
                    "images.id = fts.rowid\nWHERE fts MATCH ? AND images.available = 1\nORDER BY "
                    "score ASC, COALESCE(images.capture_date, images.file_mtime) DESC\nLIMIT ?",
             {std::string("\"img_004242\"*"), std::int64_t{5000}}});
    }
    {
        SearchQuery q;
        q.minRating = 4;
        q.colorLabel = XMPColorLabel::red;
        classes.push_back(
            {"structured rating+label",
             false,
             q,
             hits +
                 "\nFROM images\nWHERE images.available = 1 AND images.rating >= ? AND "
                 "images.label = ? COLLATE NOCASE" +
                 newest,
             {std::int64_t{4}, std::string("Red"), std::int64_t{5000}}});
        SearchQuery d;
        d.dateRange = SearchQuery::DateRange{platform::Date::fromUnixTime(1'400'000'000),
                                             platform::Date::fromUnixTime(1'403'000'000)};
        classes.push_back(
            {"structured date range",
             false,
             d,
             hits +
                 "\nFROM images\nWHERE images.available = 1 AND images.capture_date IS NOT "
                 "NULL AND images.capture_date >= ? AND images.capture_date < ?" +
                 newest,
             {1'400'000'000.0, 1'403'000'000.0, std::int64_t{5000}}});
        SearchQuery g;
        g.cameraOrLens = "Model 7";
        classes.push_back(
            {"camera LIKE",
             false,
             g,
             hits +
                 "\nFROM images\nWHERE images.available = 1 AND (images.camera_model LIKE ? ESCAPE "
                 "'\\' OR images.lens LIKE ? ESCAPE '\\' OR images.camera_make LIKE ? ESCAPE "
                 "'\\')" +
                 newest,
             {std::string("%Model 7%"), std::string("%Model 7%"), std::string("%Model 7%"),
              std::int64_t{5000}}});
        SearchQuery m;
        m.terms = {"zzqq"};
        classes.push_back({"miss fts->stem->like", false, m, "", {}});
    }
    const int runs = 40;
    for (auto& c : classes) {
        std::vector<double> ours, base;
        std::size_t found = 0;
        SQLiteStatement anchorStatement(bare.conn.get(), c.sql);
        for (int i = 0; i < runs; ++i) {
            std::vector<SearchHit> h;
            ours.push_back(1000 * timed([&] {
                               index->perform(
                                   [&] { h = index->search(c.query, std::nullopt, 5000); });
                           }));
            found = h.size();
            if (c.sql.empty()) continue;
            base.push_back(1000 * timed([&] { runBare(anchorStatement, c.binds); }));
        }
        const auto o = percentiles(ours);
        if (base.empty()) {
            fmt::print("{:<24} p50 {:7.2f} ms  p95 {:7.2f} ms  ({} hits, branch {})\n", c.name,
                       o.p50, o.p95, found, index->lastBranch());
            continue;
        }
        auto a = percentiles(base);
        // A ranked class is measured against the cheapest bare statement
        // that returns the same rows, the one above among them.
        std::string anchorName = "the statement";
        if (c.ranked) {
            const auto expected = bareIds(anchorStatement, c.binds);
            for (const auto& [name, sql] : sameRowsStatements("images.available = 1")) {
                SQLiteStatement variant(bare.conn.get(), sql);
                if (!variant || bareIds(variant, c.binds) != expected) {
                    fmt::print("   {}: \"{}\" returns other rows, not an anchor\n", c.name, name);
                    continue;
                }
                std::vector<double> ms;
                for (int i = 0; i < runs; ++i)
                    ms.push_back(1000 * timed([&] { runBare(variant, c.binds); }));
                const auto v = percentiles(ms);
                fmt::print("   {}: bare \"{}\" p50 {:7.2f} ms  p95 {:7.2f} ms\n", c.name, name,
                           v.p50, v.p95);
                if (v.p50 < a.p50) {
                    a = v;
                    anchorName = name;
                }
            }
        }
        const bool ok = o.p50 <= a.p50 * 1.2 + 2 && (!c.ranked || o.p50 < 10);
        fmt::print(
            "{:<24} p50 {:7.2f} ms  p95 {:7.2f} ms   anchor p50 {:7.2f} p95 {:7.2f} ({})   "
            "ratio p50 {:.2f}   {} hits  {}\n",
            c.name, o.p50, o.p95, a.p50, a.p95, anchorName, o.p50 / a.p50, found,
            ok ? "within goal" : "OVER GOAL");
    }

    // The ranked common label after a write of 1 % of the rows (those rows
    // are read again), and on a new connection (its first search reads the
    // images row and the length of every match once).
    {
        std::vector<SearchHit> h;
        auto search = [&](SearchIndex& on) {
            return 1000 * timed([&] {
                on.perform([&] { h = on.search(classes[1].query, std::nullopt, 5000); });
            });
        };
        const std::vector<std::pair<std::string, SearchMetaRecord>> some(
            lib.meta.begin(), lib.meta.begin() + static_cast<std::ptrdiff_t>(lib.meta.size() / 100));
        (void)search(*index);
        index->writeMetadata(some);
        const double afterWrite = search(*index);
        auto fresh = std::make_unique<SearchIndex>(folder / "index.sqlite", quiet());
        const double first = search(*fresh);
        const double second = search(*fresh);
        fresh.reset();
        fmt::print(
            "   beach: after writing {} rows {:7.2f} ms; first search on a new connection "
            "{:7.2f} ms, the next {:7.2f} ms\n",
            some.size(), afterWrite, first, second);
        // As the program starts: the first search on a new connection, beside
        // the bare statement prepared and run once on a new connection with
        // the index's settings.
        Raw newConnection(folder / "index.sqlite");
        const double bareFirst =
            1000 * timed([&] {
                SQLiteStatement statement(newConnection.conn.get(), classes[1].sql);
                runBare(statement, classes[1].binds);
            });
        fmt::print(
            "first search, new connection {:7.2f} ms   bare SQL's first query on a new "
            "connection {:7.2f} ms   ratio {:.2f}   {}\n",
            first, bareFirst, first / bareFirst,
            first <= 20 ? "within goal (<= 20 ms)" : "OVER GOAL (<= 20 ms)");
    }

    // Where the time of the ranked common label goes: the bare statement cut
    // down step by step on the same file. The ranking computes bm25 for every
    // match, and the tie-break and filters need the images row of every match
    // ("+" keeps the planner from starting at the images rows). The unsorted
    // rows with their bm25 are what the index reads before ordering them itself.
    {
        const std::string match = "\"beach\"*";
        const std::string join =
            "\nFROM fts JOIN images ON images.id = fts.rowid\n"
            "WHERE fts MATCH ? AND +images.available = 1";
        const std::vector<std::pair<std::string, std::string>> steps = {
            {"matches only", "SELECT rowid FROM fts WHERE fts MATCH ?"},
            {"bm25 of every match",
             "SELECT rowid, bm25(fts, 10.0, 8.0, 2.0, 2.0, 6.0, 4.0) FROM fts WHERE fts MATCH ?"},
            {"first 5000 by bm25 alone",
             "SELECT rowid FROM fts WHERE fts MATCH ?\n"
             "ORDER BY bm25(fts, 10.0, 8.0, 2.0, 2.0, 6.0, 4.0) LIMIT ?"},
            {"images row of every match", hits + join},
            {"rows ordered by date", hits + join + newest},
            {"rows and bm25, unsorted",
             hits + ", bm25(fts, 10.0, 8.0, 2.0, 2.0, 6.0, 4.0)\n"
                    "FROM fts CROSS JOIN images ON images.id = fts.rowid\n"
                    "WHERE fts MATCH ? AND images.available = 1"},
            {"the ranked statement", classes[1].sql},
        };
        for (const auto& [name, sql] : steps) {
            std::vector<double> ms;
            SQLiteStatement statement(bare.conn.get(), sql);
            for (int i = 0; i < runs; ++i)
                ms.push_back(1000 * timed([&] {
                                 runBare(statement, {match, std::int64_t{5000}});
                             }));
            const auto step = percentiles(ms);
            fmt::print("   beach: {:<26} p50 {:7.2f} ms\n", name, step.p50);
        }
    }

    // The grammar alone, names and stems warm.
    SearchQueryContext context;
    context.now = platform::Date::fromUnixTime(1'770'714'000);
    context.timeZone = "Europe/Rome";
    context.locale = "it_IT";
    std::vector<std::string> equipment;
    index->perform([&] {
        for (const char* column : {"camera_model", "camera_make", "lens"})
            for (const auto& v : index->distinctValues(column)) equipment.push_back(v);
    });
    for (auto& name : equipment) name = platform::Text::lowercased(name);
    std::vector<std::string> people;
    for (int i = 0; i < 80; ++i) people.push_back(fmt::format("person{}", i));
    const SearchNameList equipmentList = searchNameList(equipment);
    const SearchNameList peopleList = searchNameList(people);
    context.equipmentNames = [&] { return equipmentList; };
    context.personNames = [&] { return peopleList; };
    context.lemma = SearchQueryContext::current().lemma;
    const std::vector<std::string> phrases = {
        "beach photos of anna from last summer, 4 stars",
        "foto verticali con testo di ieri sera",
        "f/2.8 50mm canon",
        "gatti neri marzo 2019 rosso",
        "iso 800 lens 24mm img_004242 raw dng",
    };
    for (const auto& phrase : phrases) (void)SearchQuery::parse(phrase, context);
    std::vector<double> parse, split;
    for (int i = 0; i < 400; ++i) {
        const auto& phrase = phrases[static_cast<std::size_t>(i) % phrases.size()];
        parse.push_back(1000 * timed([&] { (void)SearchQuery::parse(phrase, context); }));
        split.push_back(1000 * timed([&] { (void)SearchQuery::tokens(phrase); }));
    }
    const auto p = percentiles(parse);
    const auto t = percentiles(split);
    fmt::print(
        "\nquery parse              p50 {:7.1f} us  p95 {:7.1f} us   anchor (split) p50 {:7.1f} us "
        "p95 {:7.1f} us   ratio p50 {:.1f}   {}\n",
        p.p50 * 1000, p.p95 * 1000, t.p50 * 1000, t.p95 * 1000, p.p50 / t.p50,
        p.p50 <= 0.008 && p.p95 <= 1 ? "within goal (p50 <= 8 us, p95 <= 1 ms)" : "OVER GOAL");
    // A word not seen before costs the two dictionaries' look-ups.
    {
        std::vector<double> fresh;
        for (int i = 0; i < 200; ++i) {
            const auto phrase = fmt::format("beach photos of anna from last summer qz{}", i);
            fresh.push_back(1000 * timed([&] { (void)SearchQuery::parse(phrase, context); }));
        }
        const auto f = percentiles(fresh);
        fmt::print("   parse with a new word each time              p50 {:7.1f} us  p95 {:7.1f} us\n",
                   f.p50 * 1000, f.p95 * 1000);
    }
    // Each phrase alone: those without a date need no calendar.
    for (const auto& phrase : phrases) {
        std::vector<double> one;
        for (int i = 0; i < 200; ++i)
            one.push_back(1000 * timed([&] { (void)SearchQuery::parse(phrase, context); }));
        const auto q = percentiles(one);
        fmt::print("   parse {:<44} p50 {:7.1f} us  p95 {:7.1f} us\n", "\"" + phrase + "\"",
                   q.p50 * 1000, q.p95 * 1000);
    }

    // Typed phrases end to end, beside the bare SQL of the query they give.
    struct Phrase {
        std::string text;
        std::size_t sqlOf;  // the class above whose statement is the same query
    };
    for (const auto& phrase :
         {Phrase{lib.words[17], 0}, Phrase{"beach", 1}, Phrase{"img_004242", 2}}) {
        std::vector<double> ours, base;
        std::size_t found = 0;
        auto& c = classes[phrase.sqlOf];
        SQLiteStatement anchorStatement(bare.conn.get(), c.sql);
        for (int i = 0; i < runs; ++i) {
            ours.push_back(1000 * timed([&] {
                               found = SearchEngine::search(phrase.text, std::nullopt, index.get(),
                                                            &context)
                                           ->images.size();
                           }));
            base.push_back(1000 * timed([&] { runBare(anchorStatement, c.binds); }));
        }
        const auto o = percentiles(ours);
        const auto a = percentiles(base);
        fmt::print(
            "engine {:<17} p50 {:7.2f} ms  p95 {:7.2f} ms   bare SQL p50 {:7.2f}   ratio {:.2f}"
            "   {} photos   {}\n",
            phrase.text, o.p50, o.p95, a.p50, o.p50 / a.p50, found,
            o.p50 < 10 && o.p50 <= a.p50 * 1.2 + 2 ? "within goal" : "OVER GOAL");
    }
    // Whether a free word occurs at all, for a word of the keywords, a
    // prefix of many words, a word only inside file names and a word found
    // nowhere, beside the bare range lookup in the vocabulary and a count of
    // the whole vocabulary (the scan the lookup must not be).
    bare.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.fts_vocab USING fts5vocab(main, fts, row)");
    {
        SQLiteStatement range(bare.conn.get(),
                              "SELECT 1 FROM fts_vocab WHERE term >= ? AND term < ? LIMIT 1");
        SQLiteStatement scan(bare.conn.get(), "SELECT count(*) FROM fts_vocab");
        std::vector<double> scanMs;
        for (int i = 0; i < 5; ++i) scanMs.push_back(1000 * timed([&] { runBare(scan, {}); }));
        const auto whole = percentiles(scanMs);
        for (const std::string& word :
             {lib.words[17], std::string("word1"), std::string("04242"), std::string("photos")}) {
            std::string past = word;
            past.back() = static_cast<char>(past.back() + 1);
            std::vector<double> ours, base;
            bool occurs = false;
            for (int i = 0; i < runs; ++i) {
                ours.push_back(1000 * timed([&] {
                                   index->perform([&] { occurs = index->termOccurs(word); });
                               }));
                base.push_back(1000 * timed([&] { runBare(range, {word, past}); }));
            }
            const auto o = percentiles(ours);
            const auto a = percentiles(base);
            fmt::print(
                "occurs {:<16} p50 {:7.3f} ms  p95 {:7.3f} ms   bare lookup p50 {:7.3f}   "
                "vocabulary scan {:7.2f} ms   {:.3f} of the scan   {}\n",
                word, o.p50, o.p95, a.p50, whole.p50, o.p50 / whole.p50,
                occurs ? "occurs" : "nowhere");
        }
    }
    index.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
