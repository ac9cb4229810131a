// The ranked search gives exactly the rows, in exactly the order, of the
// ranked statement run bare on the same file: bm25 with the column weights,
// ties by the newer capture date (or modification time), filters and limit.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/search/SearchIndex.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using searchsql::Value;

struct Ranked {
    std::int64_t id;
    double score;
};

class SearchIndexRankingTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = SearchIndex::Collaborators::standard();
        c.log = [](std::string) {};
        index = std::make_unique<SearchIndex>(file, std::move(c));
        std::mt19937 random(7);
        const std::vector<std::string> words = {"beach", "beaches", "sand", "sea", "dune", "rock"};
        auto pick = [&] { return words[random() % words.size()]; };
        std::vector<SearchFileStub> stubs;
        std::vector<std::pair<std::string, SearchMetaRecord>> meta;
        std::vector<std::pair<std::string, SearchVisionRecord>> vision;
        for (int i = 0; i < 600; ++i) {
            const auto root = i % 5 == 4 ? std::string("/Card") : std::string("/Photos");
            const auto path =
                fmt::format("{}/{}{:04}.jpg", root, i % 9 == 0 ? "beach_" : "IMG_", i);
            stubs.push_back({path, root, 1'600'000'000.0 + i, 1000});
            SearchMetaRecord r;
            // Distinct date keys, with and without a capture date interleaved:
            // modification times even, capture dates odd, so no two tie.
            r.fileMTime = 1'600'000'000.0 + i * 38.0 + 12;
            if (i % 7 != 0)
                r.captureDate = platform::Date::fromUnixTime(1'600'000'000.0 + i * 42.0 + 21);
            r.rating = i % 6;
            const int keywordCount = static_cast<int>(random() % 4);
            for (int k = 0; k < keywordCount; ++k) r.keywords.push_back(pick());
            if (i % 3 == 0) r.cameraModel = "Beach Cam";
            meta.emplace_back(path, std::move(r));
            SearchVisionRecord v;
            if (i % 2 == 0) v.searchText = pick();
            if (i % 11 == 0) v.ocrText = pick() + " " + pick();
            vision.emplace_back(path, std::move(v));
        }
        index->upsertTouched(stubs);
        index->writeMetadata(meta);
        index->writeVision(vision, 1);
        index->setAvailable(false, "/Card");
    }

    std::vector<std::int64_t> searched(const SearchQuery& q,
                                       const std::optional<std::string>& scope, int limit) {
        std::vector<SearchHit> hits;
        index->perform([&] { hits = index->search(q, scope, limit); });
        std::vector<std::int64_t> ids;
        for (const auto& h : hits) ids.push_back(h.id);
        return ids;
    }

    // The ranked statement as written for the index, on a connection of its own.
    std::vector<Ranked> bare(const std::string& match, const std::string& clauses,
                             const std::vector<Value>& binds, int limit) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        SQLiteConnection db(raw);
        SQLiteStatement s(db.get(),
                          "SELECT images.id, images.path, images.file_mtime, images.capture_date,\n"
                          "bm25(fts, 10.0, 8.0, 2.0, 2.0, 6.0, 4.0) AS score\n"
                          "FROM fts JOIN images ON images.id = fts.rowid\n"
                          "WHERE fts MATCH ? AND " +
                              clauses +
                              "\n"
                              "ORDER BY score ASC, COALESCE(images.capture_date, "
                              "images.file_mtime) DESC\n"
                              "LIMIT ?");
        EXPECT_TRUE(s);
        int n = 1;
        searchsql::bindText(s, n++, match);
        for (const auto& v : binds) searchsql::bindValue(s, n++, v);
        searchsql::bindInt(s, n, limit);
        std::vector<Ranked> rows;
        while (s && s.step() == SQLITE_ROW) rows.push_back({s.integer(0), s.real(4)});
        return rows;
    }

    std::filesystem::path file =
        platform::testing::makeScratchFolder("search-ranking") / "search.sqlite";
    std::unique_ptr<SearchIndex> index;
};

TEST_F(SearchIndexRankingTest, RankedSearchKeepsTheStatementsRowsAndOrder) {
    struct Case {
        std::string name;
        std::vector<std::string> terms;
        std::vector<std::string> fileNameTerms;
        std::optional<int> minRating;
        std::optional<std::string> scope;
        int limit;
        std::string match;
        std::string clauses;
        std::vector<Value> binds;
    };
    const std::vector<Case> cases = {
        {"a common word, cut by the limit",
         {"beach"},
         {},
         {},
         {},
         40,
         "\"beach\"*",
         "images.available = 1",
         {}},
        {"every match", {"beach"}, {}, {}, {}, 5000, "\"beach\"*", "images.available = 1", {}},
        {"two words",
         {"sand", "sea"},
         {},
         {},
         {},
         5000,
         "\"sand\"* AND \"sea\"*",
         "images.available = 1",
         {}},
        {"a word and a filter",
         {"beach"},
         {},
         4,
         {},
         25,
         "\"beach\"*",
         "images.available = 1 AND images.rating >= ?",
         {std::int64_t{4}}},
        {"a word in a folder",
         {"dune"},
         {},
         {},
         "/Photos",
         5000,
         "\"dune\"*",
         "images.available = 1 AND images.path >= ? AND images.path < ?",
         {std::string("/Photos/"), std::string("/Photos0")}},
        {"a file name", {}, {"beach_0"}, {}, {}, 5000, "\"beach_0\"*", "images.available = 1", {}},
    };
    auto expectTheStatementsRows = [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto expected = bare(c.match, c.clauses, c.binds, c.limit);
            std::vector<std::int64_t> ids;
            for (const auto& r : expected) ids.push_back(r.id);
            ASSERT_FALSE(ids.empty());
            SearchQuery q;
            q.terms = c.terms;
            q.fileNameTerms = c.fileNameTerms;
            q.minRating = c.minRating;
            EXPECT_EQ(searched(q, c.scope, c.limit), ids);
            EXPECT_EQ(index->lastBranch(), "fts");
            // Asked again, the same rows: nothing of the first search stays behind.
            EXPECT_EQ(searched(q, c.scope, c.limit), ids);
        }
    };
    expectTheStatementsRows();
    // The fixture ranks many rows alike, so the date decides between them.
    const auto common = bare("\"beach\"*", "images.available = 1", {}, 5000);
    int ties = 0;
    for (std::size_t i = 1; i < common.size(); ++i) ties += common[i].score == common[i - 1].score;
    EXPECT_GT(ties, 20);
    EXPECT_GT(common.size(), 40u);
}

TEST_F(SearchIndexRankingTest, ASearchAfterAWriteSeesTheWrite) {
    SearchQuery q;
    q.terms = {"rock"};
    q.minRating = 5;
    const auto before = searched(q, std::nullopt, 5000);
    ASSERT_FALSE(before.empty());
    std::string best;
    index->perform([&] { best = index->search(q, std::nullopt, 1).at(0).path; });
    SearchMetaRecord lowered;
    lowered.rating = 0;
    lowered.keywords = {"rock"};
    index->writeMetadata({{best, lowered}});
    std::vector<std::int64_t> expected;
    for (const auto& r :
         bare("\"rock\"*", "images.available = 1 AND images.rating >= ?", {std::int64_t{5}}, 5000))
        expected.push_back(r.id);
    EXPECT_EQ(searched(q, std::nullopt, 5000), expected);
    EXPECT_EQ(expected, std::vector<std::int64_t>(before.begin() + 1, before.end()));
}

// The index keeps what ranking needs of each row between searches: after
// every kind of write, from its own connection or another, the next search
// gives the statement's rows again.
TEST_F(SearchIndexRankingTest, TheRankedSearchFollowsEveryWrite) {
    struct Probe {
        std::string term;
        std::optional<std::string> scope;
        std::string clauses;
        std::vector<Value> binds;
    };
    const std::vector<Probe> probes = {
        {"beach", {}, "images.available = 1", {}},
        {"sand",
         "/Photos",
         "images.available = 1 AND images.path >= ? AND images.path < ?",
         {std::string("/Photos/"), std::string("/Photos0")}},
        {"rock", {}, "images.available = 1", {}},
    };
    auto query = [](const std::string& term) {
        SearchQuery q;
        q.terms = {term};
        return q;
    };
    auto sameAsTheStatement = [&](const std::string& step) {
        SCOPED_TRACE(step);
        for (const auto& p : probes) {
            std::vector<std::int64_t> ids;
            for (const auto& r : bare("\"" + p.term + "\"*", p.clauses, p.binds, 5000))
                ids.push_back(r.id);
            ASSERT_FALSE(ids.empty()) << p.term;
            EXPECT_EQ(searched(query(p.term), p.scope, 5000), ids) << p.term;
        }
    };
    auto best = [&](const std::string& term, int count) {
        std::vector<std::string> paths;
        index->perform([&] {
            for (const auto& hit : index->search(query(term), std::nullopt, count))
                paths.push_back(hit.path);
        });
        return paths;
    };
    sameAsTheStatement("before any write");

    // The best rows get older and longer (more words lower their scores).
    std::vector<std::pair<std::string, SearchMetaRecord>> meta;
    for (const auto& path : best("beach", 3)) {
        SearchMetaRecord r;
        r.captureDate = platform::Date::fromUnixTime(1'500'000'000);
        r.keywords = {"beach", "sea", "dune", "rock", "sand sand sand"};
        meta.emplace_back(path, r);
    }
    index->writeMetadata(meta);
    sameAsTheStatement("metadata");

    std::vector<std::pair<std::string, SearchVisionRecord>> vision;
    for (const auto& path : best("sand", 4)) {
        SearchVisionRecord v;
        v.searchText = "beach beach rock";
        vision.emplace_back(path, v);
    }
    index->writeVision(vision, 1);
    sameAsTheStatement("vision");

    index->setAvailable(true, "/Card");
    sameAsTheStatement("a folder switched on");

    const auto moved = best("sand", 1).at(0);
    index->perform([&] { index->moveFile(moved, "/Elsewhere/moved.jpg"); });
    sameAsTheStatement("a file moved out of the folder");

    index->upsertTouched({{"/Photos/beach_new.jpg", "/Photos", 1'700'000'000.0, 10}});
    sameAsTheStatement("a new file");

    // Another connection makes the newest match the oldest.
    {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        SQLiteConnection other(raw);
        SQLiteStatement older(other.get(),
                              "UPDATE images SET capture_date = 1.0 WHERE path = ?");
        older.bind(1, best("rock", 1).at(0));
        EXPECT_EQ(older.step(), SQLITE_DONE);
    }
    sameAsTheStatement("a write from another connection");

    index->perform([&] { index->resetAll(); });
    EXPECT_TRUE(searched(query("beach"), std::nullopt, 5000).empty());
}

}  // namespace
}  // namespace quillmarsh
