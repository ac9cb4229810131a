#include <fmt/format.h>

#include <algorithm>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchSQL.hpp"
#include "platform/Clock.hpp"

namespace quillmarsh {

using namespace searchsql;

struct SearchIndex::Clauses {
    std::vector<std::string> texts;
    std::vector<Value> binds;

    std::string joined() const {
        std::string out;
        for (const auto& t : texts) out += (out.empty() ? "" : " AND ") + t;
        return out;
    }
};

namespace {

// The hit of the current row: id, path, file_mtime, capture_date.
SearchHit hitAt(const SQLiteStatement& s) {
    SearchHit hit{s.integer(0), textOrEmpty(s, 1), s.real(2), std::nullopt};
    if (auto t = optionalReal(s, 3)) hit.captureDate = platform::Date::fromUnixTime(*t);
    return hit;
}

// Reads every row, then makes the statement ready for its next use.
std::vector<SearchHit> readHits(SQLiteStatement& s) {
    std::vector<SearchHit> hits;
    while (s && s.step() == SQLITE_ROW) hits.push_back(hitAt(s));
    if (s) s.reset();
    return hits;
}

std::string kindLiterals(const std::set<SearchKind>& kinds) {
    std::string out;
    for (auto kind : kinds) out += fmt::format("{}'{}'", out.empty() ? "" : ",", rawValue(kind));
    return out;
}

const std::vector<std::string>& textTerms(const SearchQuery& q) {
    return q.fileNameTerms.empty() ? q.terms : q.fileNameTerms;
}

std::string withoutQuotes(std::string_view term) {
    std::string out;
    for (char c : term)
        if (c != '"') out += c;
    return out;
}

// The first text after every text that starts with `prefix`, in byte order.
std::string pastPrefix(std::string prefix) {
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff) prefix.pop_back();
    if (!prefix.empty()) prefix.back() = static_cast<char>(prefix.back() + 1);
    return prefix;
}

// The connection's FTS5 interface; none without FTS5.
fts5_api* ftsApi(sqlite3* db) {
    fts5_api* api = nullptr;
    SQLiteStatement s(db, "SELECT fts5(?1)");
    if (!s) return nullptr;
    sqlite3_bind_pointer(s.get(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    s.step();
    return api;
}

// The words that fts's tokenizer (unicode61, diacritics removed) reads in a
// MATCH phrase; none when the tokenizer cannot be had.
std::vector<std::string> ftsWords(sqlite3* db, std::string_view text) {
    fts5_api* api = ftsApi(db);
    void* context = nullptr;
    fts5_tokenizer module{};
    if (!api || api->xFindTokenizer(api, "unicode61", &context, &module) != SQLITE_OK) return {};
    const char* arguments[] = {"remove_diacritics", "2"};
    Fts5Tokenizer* tokenizer = nullptr;
    if (module.xCreate(context, arguments, 2, &tokenizer) != SQLITE_OK) return {};
    std::vector<std::string> words;
    module.xTokenize(tokenizer, &words, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, text.data(),
                     static_cast<int>(text.size()),
                     [](void* into, int, const char* word, int size, int, int) {
                         static_cast<std::vector<std::string>*>(into)->emplace_back(
                             word, static_cast<std::size_t>(size));
                         return SQLITE_OK;
                     });
    module.xDelete(tokenizer);
    return words;
}

// UTF-8 characters, not bytes.
std::ptrdiff_t characterCount(std::string_view text) {
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// A LIKE pattern for text containing `term`; "%" and "_" typed in it keep
// their wildcard meaning.
std::string containing(std::string_view term) {
    return "%" + std::string(term) + "%";
}

}  // namespace

SearchIndex::Clauses SearchIndex::filterClauses(const SearchQuery& q,
                                                const std::optional<std::string>& scope) const {
    Clauses c;
    c.texts.push_back("images.available = 1");
    if (scope) {
        const auto range = searchPathRange(*scope);
        c.texts.push_back("images.path >= ? AND images.path < ?");
        c.binds.push_back(range.lo);
        c.binds.push_back(range.hi);
    }
    if (q.dateRange) {
        c.texts.push_back(
            "images.capture_date IS NOT NULL AND images.capture_date >= ? AND images.capture_date "
            "< ?");
        c.binds.push_back(q.dateRange->start.unixTime());
        c.binds.push_back(q.dateRange->end.unixTime());
    }
    if (q.hourRange) {
        c.texts.push_back(
            q.hourRange->to < q.hourRange->from
                ? "images.hour IS NOT NULL AND (images.hour >= ? OR images.hour <= ?)"
                : "images.hour IS NOT NULL AND images.hour >= ? AND images.hour <= ?");
        c.binds.push_back(std::int64_t{q.hourRange->from});
        c.binds.push_back(std::int64_t{q.hourRange->to});
    }
    if (q.minRating) {
        c.texts.push_back("images.rating >= ?");
        c.binds.push_back(std::int64_t{*q.minRating});
    }
    if (q.colorLabel) {
        c.texts.push_back("images.label = ? COLLATE NOCASE");
        c.binds.push_back(std::string(q.colorLabel->rawValue()));
    }
    if (q.orientation) {
        switch (*q.orientation) {
            case SearchOrientation::portrait:
                c.texts.push_back("images.width > 0 AND images.height > images.width");
                break;
            case SearchOrientation::landscape:
                c.texts.push_back("images.width > 0 AND images.width > images.height");
                break;
            case SearchOrientation::square:
                c.texts.push_back("images.width > 0 AND images.width = images.height");
                break;
        }
    }
    if (!q.kinds.empty()) c.texts.push_back("images.kind IN (" + kindLiterals(q.kinds) + ")");
    if (!q.extensions.empty()) {
        std::string marks;
        for (const auto& ext : q.extensions) {
            marks += marks.empty() ? "?" : ",?";
            c.binds.push_back(ext);
        }
        c.texts.push_back("images.ext IN (" + marks + ")");
    }
    if (q.isoRange) {
        c.texts.push_back("images.iso IS NOT NULL AND images.iso >= ? AND images.iso <= ?");
        c.binds.push_back(q.isoRange->lower);
        c.binds.push_back(q.isoRange->upper);
    }
    if (q.aperture) {
        c.texts.push_back("images.aperture IS NOT NULL AND ABS(images.aperture - ?) < 0.06");
        c.binds.push_back(*q.aperture);
    }
    if (q.focalMM) {
        c.texts.push_back("images.focal_mm IS NOT NULL AND ABS(images.focal_mm - ?) < 1.5");
        c.binds.push_back(*q.focalMM);
    }
    if (q.hasText) c.texts.push_back("images.ocr_text != ''");
    if (q.hasFaces) c.texts.push_back("images.face_count > 0");
    if (q.personID) {
        c.texts.push_back("images.id IN (SELECT f.image_id FROM faces f WHERE f.person_id = ?)");
        c.binds.push_back(*q.personID);
    }
    for (const auto& name : q.people) {
        c.texts.push_back(
            "(images.id IN (SELECT f.image_id FROM faces f JOIN people p ON p.id = f.person_id "
            "WHERE p.name = ? COLLATE NOCASE) OR instr(lower(images.people_names_text), "
            "lower(?)) > 0)");
        c.binds.push_back(name);
        c.binds.push_back("\n" + name + "\n");
    }
    // Each word of the gear lies in the camera's model or make or in the lens,
    // not the whole text in one of them: a make and a model typed together
    // ("sony ilce-7m3") lie in two columns. A word of three characters or more
    // lies anywhere, a shorter one as a word ("eos r5" is not an R50).
    if (q.cameraOrLens)
        for (const auto& word : SearchQuery::tokens(*q.cameraOrLens)) {
            const bool whole = characterCount(word) < 3;
            std::string clause;
            for (std::string_view column : {"camera_model", "lens", "camera_make"}) {
                clause += clause.empty() ? "(" : " OR ";
                clause += whole ? "' ' || images." + std::string(column) + " || ' '"
                                : "images." + std::string(column);
                clause += " LIKE ?";
                c.binds.push_back(containing(whole ? " " + word + " " : word));
            }
            c.texts.push_back(clause + ")");
        }
    return c;
}

std::vector<SearchHit> SearchIndex::search(const SearchQuery& query,
                                           const std::optional<std::string>& scope, int limit) {
    std::vector<SearchHit> hits;
    if (!db_) return hits;
    const auto clauses = filterClauses(query, scope);
    const double started = platform::Clock::shared().uptime();
    if (!query.terms.empty() || !query.fileNameTerms.empty()) {
        lastBranch_ = "fts";
        hits = ftsSearch(query, clauses, limit);
        if (hits.empty()) {
            lastBranch_ = "like";
            hits = likeSearch(query, clauses, limit);
        }
    } else {
        lastBranch_ = "structured";
        hits = structuredSearch(clauses, limit);
    }
    const auto elapsed =
        static_cast<long long>((platform::Clock::shared().uptime() - started) * 1000);
    collaborators_.log(fmt::format("🔎 index: {} → {} righe ({}, {} ms, fts={})",
                                   logValue(query.logSummary()), hits.size(), lastBranch_, elapsed,
                                   ftsAvailable_));
    return hits;
}

SQLiteStatement& SearchIndex::reusable(const std::string& sql) {
    auto statement = db_.prepare(sql);
    if (!statement) {
        collaborators_.log("⚠️ SearchIndex: prepare fallita — " + statement.error().message);
        return unprepared_;
    }
    return **statement;
}

std::vector<SearchHit> SearchIndex::ftsSearch(const SearchQuery& query, const Clauses& clauses,
                                              int limit) {
    const auto match = query.ftsMatchExpression();
    if (!ftsAvailable_ || !match) {
        lastBranch_ = "like (no fts)";
        return likeSearch(query, clauses, limit);
    }
    auto& s = reusable(
        "SELECT images.id, images.path, images.file_mtime, images.capture_date,\n"
        "bm25(fts, 10.0, 8.0, 2.0, 2.0, 6.0, 4.0) AS score\n"
        "FROM fts JOIN images ON images.id = fts.rowid\n"
        "WHERE fts MATCH ? AND " +
        clauses.joined() +
        "\n"
        "ORDER BY score ASC, COALESCE(images.capture_date, images.file_mtime) DESC\n"
        "LIMIT ?");
    int index = 1;
    bindText(s, index++, *match);
    for (const auto& v : clauses.binds) bindValue(s, index++, v);
    bindInt(s, index, limit);
    auto hits = readHits(s);
    if (!hits.empty()) return hits;
    lastBranch_ = "stem";
    return stemSearch(query, clauses, limit);
}

std::vector<SearchHit> SearchIndex::stemSearch(const SearchQuery& query, const Clauses& clauses,
                                               int limit) {
    if (!ftsAvailable_) return {};
    const auto& terms = textTerms(query);
    const auto term = std::find_if(terms.begin(), terms.end(), [](const std::string& t) {
        return withoutQuotes(t).size() > 2;
    });
    if (term == terms.end()) return {};
    auto& s = reusable(
        "SELECT images.id, images.path, images.file_mtime, images.capture_date\n"
        "FROM fts_stem JOIN images ON images.id = fts_stem.rowid\n"
        "WHERE fts_stem MATCH ? AND " +
        clauses.joined() +
        "\n"
        "ORDER BY COALESCE(images.capture_date, images.file_mtime) DESC\n"
        "LIMIT ?");
    int index = 1;
    bindText(s, index++, "\"" + withoutQuotes(*term) + "\"");
    for (const auto& v : clauses.binds) bindValue(s, index++, v);
    bindInt(s, index, limit);
    return readHits(s);
}

std::vector<SearchHit> SearchIndex::likeSearch(const SearchQuery& query, const Clauses& clauses,
                                               int limit) {
    const auto& terms = textTerms(query);
    if (terms.empty()) return structuredSearch(clauses, limit);
    Clauses all = clauses;
    for (const auto& term : terms) {
        all.texts.push_back(
            "(images.name LIKE ? OR images.keywords_text LIKE ? OR images.camera_model LIKE ?\n"
            "OR images.lens LIKE ? OR images.vision_text LIKE ? OR images.ocr_text LIKE ?)");
        for (int i = 0; i < 6; ++i) all.binds.push_back(containing(term));
    }
    return structuredSearch(all, limit);
}

std::vector<SearchHit> SearchIndex::structuredSearch(const Clauses& clauses, int limit) {
    auto& s = reusable(
        "SELECT images.id, images.path, images.file_mtime, images.capture_date\n"
        "FROM images\n"
        "WHERE " +
        clauses.joined() +
        "\n"
        "ORDER BY COALESCE(images.capture_date, images.file_mtime) DESC\n"
        "LIMIT ?");
    int index = 1;
    for (const auto& v : clauses.binds) bindValue(s, index++, v);
    bindInt(s, index, limit);
    return readHits(s);
}

bool SearchIndex::termOccurs(std::string_view term, bool stem) {
    if (!db_ || !ftsAvailable_ || !ftsVocabulary_) return true;
    const auto text = withoutQuotes(term);
    const auto words = ftsWords(db_.handle(), text);
    if (words.empty()) return true;
    bool all = true;
    for (std::size_t i = 0; i < words.size() && all; ++i) {
        // The last word is a prefix once it is four characters long: "of"
        // and "the" of a sentence are not the starts of "off" and "theatre";
        // a stem is one whatever its length.
        const bool prefix = i + 1 == words.size() && (stem || characterCount(words[i]) >= 4);
        auto& s = reusable(prefix ? "SELECT 1 FROM fts_vocab WHERE term >= ? AND term < ? LIMIT 1"
                                  : "SELECT 1 FROM fts_vocab WHERE term = ? LIMIT 1");
        if (!s) return true;
        bindText(s, 1, words[i]);
        if (prefix) bindText(s, 2, pastPrefix(words[i]));
        all = s.step() == SQLITE_ROW;
        s.reset();
    }
    if (all) return true;
    // A number lies inside a file name as the trigram search finds it; letters
    // alone do not make the word ("the" inside "BytheWater" would make a
    // sentence's filler word required).
    if (text.size() <= 2 || std::none_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return false;
    auto& s = reusable("SELECT 1 FROM fts_stem WHERE fts_stem MATCH ? LIMIT 1");
    if (!s) return true;
    bindText(s, 1, "\"" + text + "\"");
    const bool inName = s.step() == SQLITE_ROW;
    s.reset();
    return inName;
}

std::vector<std::pair<std::string, float>> SearchIndex::similarImages(std::string_view path,
                                                                      int limit) {
    std::optional<std::vector<std::uint8_t>> reference;
    perform([&] { reference = featurePrint(path); });
    if (!reference) return {};
    std::vector<std::pair<std::string, float>> kept;
    std::int64_t cursor = 0;
    int compared = 0;
    constexpr int kPage = 500;
    while (compared <= 29'999) {
        std::vector<PrintRow> page;
        perform([&] { page = featurePrintPage(cursor, kPage); });
        if (page.empty()) break;
        cursor = page.back().id;
        for (const auto& row : page) {
            if (row.path == path) continue;
            ++compared;
            if (auto d = collaborators_.printDistance(*reference, row.print))
                kept.emplace_back(row.path, *d);
        }
        if (static_cast<int>(page.size()) < kPage) break;
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    if (static_cast<int>(kept.size()) > limit)
        kept.resize(static_cast<std::size_t>(std::max(limit, 0)));
    return kept;
}

}  // namespace quillmarsh
