/*
 * Stores the faces found in photos, the people they belong to and the pairings a user has ruled
 * out, and answers queries over them. writePeople replaces a photo's faces after each look and
 * carries old decisions over by position; the coverage queries then pick photos that a larger
 * render could improve. Naming, merging and rejecting change the person of a face, and the readers
 * join faces, people and images. Methods that change several rows open their own transaction, and
 * SQLite does not nest BEGIN, so none of them may be called inside another's transaction.
 */
#include <fmt/format.h>

#include <algorithm>

#include "app/search/SearchIndex.hpp"
#include "app/search/SearchSQL.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

using namespace searchsql;

namespace {

// The order is fixed by faceRow, which reads by position. The names carry no table alias, so this
// list only suits queries on faces alone; in a join with images or people, “id” would be
// ambiguous, and those queries spell out the same eleven columns with “f.” and append their extra
// column at index 11.
constexpr std::string_view kFaceColumns =
    "id, image_id, x, y, w, h, size_px, quality, embedding, person_id, confirmed";

}  // namespace

// Reads the current row without stepping the statement. A NULL embedding leaves the field empty,
// which marks a face that was found but has no embedding to compare.
SearchFaceRow faceRow(const SQLiteStatement& s) {
    SearchFaceRow r;
    r.id = s.integer(0);
    r.imageID = s.integer(1);
    r.x = s.real(2);
    r.y = s.real(3);
    r.width = s.real(4);
    r.height = s.real(5);
    r.sizePixels = static_cast<int>(s.integer(6));
    r.quality = s.real(7);
    if (auto bytes = blob(s, 8)) r.embedding = PeopleEngine::embedding(*bytes);
    r.personID = optionalInt(s, 9);
    r.confirmed = s.integer(10) != 0;
    return r;
}

// Runs the statement to its end. One that failed to prepare gives an empty list, the same answer
// as no faces.
std::vector<SearchFaceRow> readFaceRows(SQLiteStatement& s) {
    std::vector<SearchFaceRow> rows;
    while (s && s.step() == SQLITE_ROW) rows.push_back(faceRow(s));
    return rows;
}

namespace {

// An old face of a photo whose decisions a new face may take over.
struct Previous {
    double x = 0, y = 0, width = 0, height = 0;
    std::optional<std::int64_t> personID;
    bool confirmed = false;
    std::vector<std::int64_t> rejections;
    bool taken = false;
};

// Intersection over union: 0 for boxes apart, 1 for identical ones. Two boxes of 0.2 by 0.2,
// shifted sideways by 0.1, share 0.02 of a union of 0.06, so the result is one third. Each side of
// the intersection is clamped to zero on its own, because two negative sides would multiply to a
// positive area for boxes that lie diagonally apart. Two boxes without area give 0 instead of a
// division by zero.
double overlap(const Previous& old, const PeopleFace& face) {
    const double ix = std::min(old.x + old.width, face.x + face.width) - std::max(old.x, face.x);
    const double iy = std::min(old.y + old.height, face.y + face.height) - std::max(old.y, face.y);
    const double inter = std::max(ix, 0.0) * std::max(iy, 0.0);
    const double uni = face.width * face.height + old.width * old.height - inter;
    return uni > 0 ? inter / uni : 0;
}

}  // namespace

std::vector<SearchFileStub> SearchIndex::pendingPeople(const std::vector<std::string>& prefixes,
                                                       int limit, int version,
                                                       double attemptedBefore) {
    return pendingStage(SearchStage::vision, SearchStage::people, "people", prefixes, limit,
                        version, attemptedBefore);
}

std::vector<SearchPeopleCoverageJob> SearchIndex::pendingPeopleCoverage(
    const std::vector<std::string>& prefixes, int limit, int version, double attemptedBefore,
    int faceBar, int bestRender, int detectorFloor) {
    // A face's size scales with the render's long edge, and the SQL multiplies both sides out
    // instead of dividing. Take a bar of 100, a best render of 2000 and a face of 30 pixels seen
    // at 1000 in a file 6000 long. The file would give 180 pixels, the best render only 60, so the
    // face needs the file. The size to decode is 100 * 11 * 1000 / (10 * 30) + 1 = 3667, where the
    // face measures 110 pixels; it is capped at the file's long edge. Without such a face the size
    // is 0.
    const auto T = faceBar;
    const auto R = bestRender;
    // A small face without embedding that only the file itself makes large
    // enough: below the bar now, above it at the file's size, still below on
    // the best render.
    const std::string fileFace = fmt::format(
        "f.image_id = images.id AND f.embedding IS NULL AND f.size_px > 0\n"
        "AND f.size_px < {0}\n"
        "AND f.size_px * MAX(images.width, images.height)\n"
        ">= {0} * images.people_render_px\n"
        "AND f.size_px * {1}\n"
        "< {0} * images.people_render_px",
        T, R);
    // The long edge at which the smallest such face measures 1.1 times the bar.
    const std::string decodeSize = fmt::format(
        "COALESCE((SELECT MAX(MIN(\n"
        "({0} * 11 * images.people_render_px) / (10 * f.size_px) + 1,\n"
        "MAX(images.width, images.height)))\n"
        "FROM faces f WHERE {1}), 0)",
        T, fileFace);
    // Considers only photos whose people stage is done, at this version or later and without an
    // error. The two question marks are bound in text order, first the version, then the attempt
    // time. The line breaks matter: an SQL “--” comment runs to the end of its line, so losing one
    // would comment out the condition after it. The formatted numbers here do not have the same
    // positions as in the two strings above.
    const std::string condition = fmt::format(
        "available = 1 AND (stages & {0}) != 0\n"
        "AND people_version >= ? AND people_error IS NULL\n"
        "AND people_render_px > 0\n"
        "AND people_at < ?\n"
        "-- a file no larger than the render looked at can give no more\n"
        "AND MAX(width, height) > people_render_px\n"
        "AND (\n"
        "(\n"
        "-- the best cached render is enough\n"
        "people_render_px < {1}\n"
        "AND (\n"
        "-- looked at below the detector floor\n"
        "people_render_px < {2}\n"
        "-- a face the best render would bring over the bar\n"
        "OR EXISTS (\n"
        "SELECT 1 FROM faces f\n"
        "WHERE f.image_id = images.id AND f.embedding IS NULL\n"
        "AND f.size_px * {1} >= {3} * images.people_render_px\n"
        ")\n"
        "-- an embedded face that belongs to nobody\n"
        "OR EXISTS (\n"
        "SELECT 1 FROM faces f\n"
        "WHERE f.image_id = images.id AND f.embedding IS NOT NULL\n"
        "AND f.person_id IS NULL\n"
        ")\n"
        ")\n"
        ")\n"
        "-- only the file itself is enough\n"
        "OR EXISTS (SELECT 1 FROM faces f WHERE {4})\n"
        ")",
        SearchStage::people, R, detectorFloor, T, fileFace);
    return pendingJobs(decodeSize, condition, {std::int64_t{version}, attemptedBefore}, prefixes,
                       limit);
}

// Counts with the same scaling rule as pendingPeopleCoverage, but here {0} is the best render and
// {1} the bar, the reverse of the face condition there. With a best render of 2000, a bar of 100
// and a look at 1000, a face of 60 pixels is recoverable, since 60 * 2000 reaches 100 * 1000. One
// of 45 is not, yet it counts as a file face if the file is 6000 long. A query that cannot run
// leaves its count at the initial value.
SearchPeopleCoverageCounts SearchIndex::peopleCoverageCounts(int bestRender, int faceBar,
                                                             int detectorFloor) {
    SearchPeopleCoverageCounts counts;
    if (!db_) return counts;
    const auto T = faceBar;
    const auto R = bestRender;
    auto recoverable =
        prepare(fmt::format("SELECT COUNT(*), COUNT(DISTINCT f.image_id) FROM faces f\n"
                            "JOIN images i ON i.id = f.image_id\n"
                            "WHERE f.embedding IS NULL AND i.available = 1\n"
                            "AND i.people_render_px > 0 AND i.people_render_px < {0}\n"
                            "AND f.size_px * {0} >= {1} * i.people_render_px",
                            R, T));
    if (recoverable && recoverable.step() == SQLITE_ROW) {
        counts.recoverableFaces = recoverable.integer(0);
        counts.recoverablePhotos = recoverable.integer(1);
    }
    // Photos looked at on a render below the detector's floor, where faces may have gone unseen.
    // They are counted whether or not any face was found, provided the file is larger than that
    // render.
    auto belowFloor =
        prepare(fmt::format("SELECT COUNT(*) FROM images\n"
                            "WHERE available = 1 AND (stages & {0}) != 0\n"
                            "AND people_render_px > 0 AND people_render_px < {1}\n"
                            "AND MAX(width, height) > people_render_px",
                            SearchStage::people, detectorFloor));
    if (belowFloor && belowFloor.step() == SQLITE_ROW)
        counts.belowFloorPhotos = belowFloor.integer(0);
    auto fileFaces =
        prepare(fmt::format("SELECT COUNT(*) FROM faces f\n"
                            "JOIN images i ON i.id = f.image_id\n"
                            "WHERE f.embedding IS NULL AND i.available = 1 AND f.size_px > 0\n"
                            "AND i.people_render_px > 0 AND f.size_px < {1}\n"
                            "AND f.size_px * MAX(i.width, i.height) >= {1} * i.people_render_px\n"
                            "AND f.size_px * {0} < {1} * i.people_render_px",
                            R, T));
    if (fileFaces && fileFaces.step() == SQLITE_ROW) counts.fileFaces = fileFaces.integer(0);
    return counts;
}

// Touches only the attempt time and leaves stage, version and faces alone. pendingPeopleCoverage
// skips the photo until it is asked with a later attemptedBefore, so a photo that gains nothing
// does not come back at once.
void SearchIndex::markPeopleAttempted(const std::vector<std::string>& paths) {
    stampAttempts("UPDATE images SET people_at = ? WHERE path = ?", paths);
}

// A stored error keeps the photo out of pendingPeopleCoverage whatever its attempt time. It is
// cleared by a successful writePeople or by resetPeople.
void SearchIndex::recordPeopleError(std::string_view path, std::string_view message) {
    recordFailure("UPDATE images SET people_error = ?, people_at = ? WHERE path = ?", path, message,
                  300);
}

// Each photo's faces are deleted and inserted anew, so face ids do not survive a second look. What
// a user or the grouping decided is read first and handed to the new face that covers the same
// place.
void SearchIndex::writePeople(
    const std::vector<std::pair<std::string, SearchPeopleRecord>>& records, int version) {
    if (records.empty()) return;
    perform([&] {
        if (!db_) return;
        const double at = now();
        // One transaction for the whole batch, so no reader on another connection sees a photo
        // between losing its old faces and getting the new ones.
        execute("BEGIN IMMEDIATE");
        {
            auto s1 = prepare("SELECT id FROM images WHERE path = ?");
            auto s2 = prepare(
                "SELECT id, x, y, w, h, person_id, confirmed FROM faces WHERE image_id = ?");
            auto s3 = prepare("SELECT person_id FROM face_rejections WHERE face_id = ?");
            auto s4 = prepare(
                "DELETE FROM face_rejections WHERE face_id IN (SELECT id FROM faces WHERE image_id "
                "= ?)");
            auto s5 = prepare("DELETE FROM faces WHERE image_id = ?");
            auto s6 = prepare(
                "INSERT INTO faces (image_id, x, y, w, h, size_px, quality, embedding, person_id, "
                "confirmed)\nVALUES (?,?,?,?,?,?,?,?,?,?)");
            auto s7 =
                prepare("INSERT OR IGNORE INTO face_rejections (face_id, person_id) VALUES (?,?)");
            // The stage bit is or-ed in, which keeps the bits of the other stages.
            auto s8 = prepare(
                "UPDATE images SET\n"
                "face_count = ?, people_version = ?, people_at = ?, people_error = NULL,\n"
                "people_render_px = ?, people_orientation = ?, stages = stages | ?\n"
                "WHERE path = ?");
            for (const auto& [path, record] : records) {
                bindText(s1, 1, path);
                std::int64_t imageID = 0;
                if (s1 && s1.step() == SQLITE_ROW) imageID = s1.integer(0);
                s1.reset();
                // Zero stands for “no row”: a photo that left the index in the meantime is skipped
                // and the rest of the batch goes on.
                if (imageID == 0) continue;
                std::vector<Previous> old;
                bindInt(s2, 1, imageID);
                while (s2 && s2.step() == SQLITE_ROW) {
                    Previous p{s2.real(1),         s2.real(2),         s2.real(3), s2.real(4),
                               optionalInt(s2, 5), s2.integer(6) != 0, {},         false};
                    bindInt(s3, 1, s2.integer(0));
                    while (s3 && s3.step() == SQLITE_ROW) p.rejections.push_back(s3.integer(0));
                    s3.reset();
                    // A face with neither a person nor a rejection has nothing to hand on, so it
                    // does not take part in the matching.
                    if (p.personID || !p.rejections.empty()) old.push_back(std::move(p));
                }
                s2.reset();
                // The order counts: s4 finds the rejections through the rows in faces, so it has
                // to run before s5 removes them. The other way round its subquery would be empty
                // and the rejections would stay behind with ids of deleted faces.
                for (auto* s : {&s4, &s5}) {
                    bindInt(*s, 1, imageID);
                    s->step();
                    s->reset();
                }
                // Matching is greedy, in the order of the record: each new face takes the best old
                // one still free. Marking it as taken keeps two new faces from inheriting the same
                // decisions.
                for (const auto& face : record.faces) {
                    Previous* match = nullptr;
                    double best = faceMatchThreshold;
                    for (auto& candidate : old) {
                        if (candidate.taken) continue;
                        // The overlap must exceed the threshold, not just reach it, and of two
                        // equal candidates the earlier one stays.
                        if (const double iou = overlap(candidate, face); iou > best) {
                            best = iou;
                            match = &candidate;
                        }
                    }
                    std::optional<std::int64_t> person;
                    bool confirmed = false;
                    if (match) {
                        match->taken = true;
                        confirmed = match->confirmed;
                        // A confirmed person is kept even if the new face has no embedding. An
                        // unconfirmed one is kept only with an embedding; otherwise the new face
                        // starts without a person, though it still inherits the rejections.
                        if (match->personID && (face.embedding || match->confirmed))
                            person = match->personID;
                        if (match->personID && !face.embedding && !match->confirmed)
                            confirmed = false;
                    }
                    bindInt(s6, 1, imageID);
                    bindReal(s6, 2, face.x);
                    bindReal(s6, 3, face.y);
                    bindReal(s6, 4, face.width);
                    bindReal(s6, 5, face.height);
                    bindInt(s6, 6, face.sizePixels);
                    bindReal(s6, 7, face.score);
                    // An empty vector is a zero-length blob, not NULL.
                    if (face.embedding) {
                        const auto bytes = PeopleEngine::embeddingBlob(*face.embedding);
                        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. That is required
                        // here, because the buffer goes out of scope before the statement is
                        // stepped.
                        if (s6)
                            sqlite3_bind_blob64(s6.get(), 8, bytes.data(), bytes.size(),
                                                SQLITE_TRANSIENT);
                        // An empty vector may return a null data pointer, which SQLite would bind
                        // as NULL. Binding a zero-length blob instead keeps the face visible to
                        // queries that ask for “embedding IS NOT NULL”.
                        if (s6 && bytes.empty()) sqlite3_bind_zeroblob(s6.get(), 8, 0);
                    } else {
                        bindNull(s6, 8);
                    }
                    bindOptional(s6, 9, person);
                    bindInt(s6, 10, confirmed ? 1 : 0);
                    s6.step();
                    // Has to be read before the rejections are inserted, since those inserts
                    // change the connection's last row id too.
                    const std::int64_t faceID = sqlite3_last_insert_rowid(db_.handle());
                    s6.reset();
                    if (!match) continue;
                    for (const auto rejected : match->rejections) {
                        bindInt(s7, 1, faceID);
                        bindInt(s7, 2, rejected);
                        s7.step();
                        s7.reset();
                    }
                }
                // Runs for a photo without faces as well: it gets a count of 0 and the stage bit,
                // so “looked at, nobody there” differs from “not looked at yet”.
                bindInt(s8, 1, static_cast<std::int64_t>(record.faces.size()));
                bindInt(s8, 2, version);
                bindReal(s8, 3, at);
                bindInt(s8, 4, record.renderPixels);
                bindInt(s8, 5, record.orientation);
                bindInt(s8, 6, SearchStage::people);
                bindText(s8, 7, path);
                s8.step();
                s8.reset();
            }
        }
        execute("COMMIT");
    });
}

// The faces run from left to right. An unknown path makes the subquery NULL, which equals no image
// id, so the list is empty.
std::vector<SearchFaceRow> SearchIndex::faces(std::string_view path) {
    auto s = prepare(fmt::format(
        "SELECT {} FROM faces\nWHERE image_id = (SELECT id FROM images WHERE path = ?) ORDER BY x",
        kFaceColumns));
    bindText(s, 1, path);
    return readFaceRows(s);
}

// Covers photos on disks that are away too, since availability is not checked.
std::vector<SearchFaceRow> SearchIndex::facesWithEmbeddings() {
    auto s = prepare(
        fmt::format("SELECT {} FROM faces\nWHERE embedding IS NOT NULL ORDER BY id", kFaceColumns));
    return readFaceRows(s);
}

std::map<std::int64_t, std::set<std::int64_t>> SearchIndex::faceRejections() {
    std::map<std::int64_t, std::set<std::int64_t>> out;
    auto s = prepare("SELECT face_id, person_id FROM face_rejections");
    while (s && s.step() == SQLITE_ROW) out[s.integer(0)].insert(s.integer(1));
    return out;
}

// Named people come first, in the order of the user's language. The unnamed follow, those with
// more faces first and the lower id on a tie. The first test settles every mixed pair, so the
// later ones compare two named or two unnamed people, as a consistent ordering needs. The stable
// sort leaves people with equal names in their given order.
void SearchIndex::sortPeople(std::vector<SearchPerson>& people) {
    std::stable_sort(
        people.begin(), people.end(), [](const SearchPerson& a, const SearchPerson& b) {
            if (a.name.empty() != b.name.empty()) return !a.name.empty();
            if (a.name.empty())
                return a.faceCount != b.faceCount ? a.faceCount > b.faceCount : a.id < b.id;
            return platform::Text::localizedStandardCompare(a.name, b.name) < 0;
        });
}

// The query has no order of its own; sortPeople supplies it. The face count includes faces in
// unavailable photos, so it can exceed what images returns for the person.
std::vector<SearchPerson> SearchIndex::people(bool includeHidden) {
    std::vector<SearchPerson> out;
    auto s = prepare(std::string("SELECT p.id, p.name, p.cover_face_id, p.created_at, p.hidden,\n"
                                 "(SELECT COUNT(*) FROM faces f WHERE f.person_id = p.id)\n"
                                 "FROM people p") +
                     (includeHidden ? "" : "\nWHERE p.hidden = 0"));
    while (s && s.step() == SQLITE_ROW)
        out.push_back({s.integer(0), textOrEmpty(s, 1), optionalInt(s, 2), s.real(3),
                       s.integer(4) != 0, static_cast<int>(s.integer(5))});
    sortPeople(out);
    return out;
}

// Returns 0 when there is no database or the insert failed; in that case the faces are left
// untouched. The given faces are attached as unconfirmed, and nameFace confirms its face in a
// second step.
std::int64_t SearchIndex::createPerson(std::string_view name,
                                       const std::vector<std::int64_t>& faceIDs) {
    if (!db_) return 0;
    std::int64_t id = 0;
    execute("BEGIN IMMEDIATE");
    {
        auto insert = prepare("INSERT INTO people (name, created_at) VALUES (?,?)");
        bindText(insert, 1, name);
        bindReal(insert, 2, now());
        if (insert && insert.step() == SQLITE_DONE) id = sqlite3_last_insert_rowid(db_.handle());
    }
    if (id != 0 && !faceIDs.empty()) {
        auto update = prepare("UPDATE faces SET person_id = ?, confirmed = ? WHERE id = ?");
        for (const auto face : faceIDs) {
            bindInt(update, 1, id);
            bindInt(update, 2, 0);
            bindInt(update, 3, face);
            update.step();
            update.reset();
        }
    }
    execute("COMMIT");
    return id;
}

// Replaces whatever person the faces had before, without looking at rejections. Ids that do not
// exist change nothing.
void SearchIndex::assignFaces(const std::vector<std::int64_t>& faceIDs, std::int64_t personID,
                              bool confirmed) {
    if (!db_) return;
    execute("BEGIN IMMEDIATE");
    if (!faceIDs.empty()) {
        auto update = prepare("UPDATE faces SET person_id = ?, confirmed = ? WHERE id = ?");
        for (const auto face : faceIDs) {
            bindInt(update, 1, personID);
            bindInt(update, 2, confirmed ? 1 : 0);
            bindInt(update, 3, face);
            update.step();
            update.reset();
        }
    }
    execute("COMMIT");
}

// The paths follow the order of the given faces, and each path appears once even if several faces
// lie in the same photo. Faces that are gone are passed over.
std::vector<std::string> SearchIndex::paths(const std::vector<std::int64_t>& faceIDs) {
    std::vector<std::string> out;
    auto s =
        prepare("SELECT i.path FROM images i JOIN faces f ON f.image_id = i.id WHERE f.id = ?");
    for (const auto face : faceIDs) {
        bindInt(s, 1, face);
        if (s && s.step() == SQLITE_ROW)
            if (auto path = textOrEmpty(s, 0);
                !path.empty() && std::find(out.begin(), out.end(), path) == out.end())
                out.push_back(std::move(path));
        s.reset();
    }
    return out;
}

// Unlike images, this includes unavailable photos and has no limit.
std::vector<std::string> SearchIndex::paths(std::int64_t personID) {
    std::vector<std::string> out;
    auto s = prepare(
        "SELECT DISTINCT i.path FROM images i\nJOIN faces f ON f.image_id = i.id\nWHERE "
        "f.person_id = ?");
    bindInt(s, 1, personID);
    while (s && s.step() == SQLITE_ROW)
        if (auto path = textOrEmpty(s, 0); !path.empty()) out.push_back(std::move(path));
    return out;
}

// Here ?1 is the person that stays and ?2 the one that goes. Rejections move after the faces;
// where a face had already rejected both people, OR IGNORE leaves the old pair and the next
// statement deletes it. The fourth statement removes contradictions: if a moved face had once
// rejected the person it now belongs to, that rejection goes. The person's row is deleted last,
// when nothing refers to it as an owner.
void SearchIndex::mergePerson(std::int64_t from, std::int64_t into) {
    // Without this test, merging a person into itself would end with deleting that person.
    if (from == into) return;
    perform([&] {
        if (!db_) return;
        execute("BEGIN IMMEDIATE");
        for (const char* sql :
             {"UPDATE faces SET person_id = ?1 WHERE person_id = ?2",
              "UPDATE OR IGNORE face_rejections SET person_id = ?1 WHERE person_id = ?2",
              "DELETE FROM face_rejections WHERE person_id = ?2",
              "DELETE FROM face_rejections WHERE face_id IN (SELECT id FROM faces WHERE "
              "person_id = ?1) AND person_id = ?1",
              "DELETE FROM people WHERE id = ?2"}) {
            auto s = prepare(sql);
            bindInt(s, 1, into);
            bindInt(s, 2, from);
            if (s) s.step();
        }
        execute("COMMIT");
    });
}

// Named people stay even without faces. The inner “IS NOT NULL” is essential: one NULL in the list
// would make NOT IN yield NULL for every person not found there, and nothing would be deleted.
int SearchIndex::pruneEmptyPeople() {
    if (!db_) return 0;
    execute(
        "DELETE FROM people WHERE name = ''\n"
        "AND id NOT IN (SELECT person_id FROM faces WHERE person_id IS NOT NULL)");
    return sqlite3_changes(db_.handle());
}

// With keepPeople the people remain, but every face is deleted, so they own none until faces are
// assigned again. Clearing the stage bit and the version makes all photos count as not yet looked
// at, while the other stages keep their bits.
void SearchIndex::resetPeople(bool keepPeople) {
    if (!db_) return;
    execute("BEGIN IMMEDIATE");
    execute("DELETE FROM face_rejections");
    execute("DELETE FROM faces");
    if (!keepPeople) execute("DELETE FROM people");
    execute(
        fmt::format("UPDATE images SET people_version = 0, people_at = 0, people_error = NULL, "
                    "stages = stages & ~{}",
                    SearchStage::people));
    execute("COMMIT");
}

}  // namespace quillmarsh

namespace quillmarsh {

using namespace searchsql;

// The comparison with the chosen cover sorts as 1, 0 or NULL, so the chosen face wins and size
// decides among the rest. If no cover is set, or it now belongs to someone else or lies in an
// unavailable photo, the largest available face is used. No available face gives nothing.
std::optional<std::pair<SearchFaceRow, std::string>> SearchIndex::coverFace(std::int64_t personID) {
    auto s = prepare(
        "SELECT f.id, f.image_id, f.x, f.y, f.w, f.h, f.size_px, f.quality, f.embedding, "
        "f.person_id, f.confirmed, i.path\n"
        "FROM faces f\nJOIN images i ON i.id = f.image_id\nLEFT JOIN people p ON p.id = ?1\n"
        "WHERE f.person_id = ?1 AND i.available = 1\n"
        "ORDER BY (f.id = p.cover_face_id) DESC, f.size_px DESC\nLIMIT 1");
    bindInt(s, 1, personID);
    if (!s || s.step() != SQLITE_ROW) return std::nullopt;
    return std::make_pair(faceRow(s), textOrEmpty(s, 11));
}

// Only faces of named, visible people are returned, from left to right. The orientation is read
// separately, so it is filled in even when the photo has no such face.
SearchIndex::NamedFaces SearchIndex::namedFaces(std::string_view path) {
    NamedFaces out;
    if (!db_) return out;
    auto orientation = prepare("SELECT people_orientation FROM images WHERE path = ?");
    bindText(orientation, 1, path);
    if (orientation && orientation.step() == SQLITE_ROW)
        out.orientation = static_cast<int>(orientation.integer(0));
    auto s = prepare(
        "SELECT f.id, f.image_id, f.x, f.y, f.w, f.h, f.size_px, f.quality, f.embedding, "
        "f.person_id, f.confirmed, p.name\n"
        "FROM faces f\nJOIN images i ON i.id = f.image_id\nJOIN people p ON p.id = f.person_id\n"
        "WHERE i.path = ? AND p.name <> '' AND p.hidden = 0\nORDER BY f.x");
    bindText(s, 1, path);
    while (s && s.step() == SQLITE_ROW) out.faces.emplace_back(faceRow(s), textOrEmpty(s, 11));
    return out;
}

// Unlike namedFaces, this returns all faces of the photo. The names cover every visible named
// person, not just those in the photo, so a face whose person is missing from the map is unnamed
// or hidden.
SearchIndex::FaceOverlay SearchIndex::faceOverlay(std::string_view path) {
    FaceOverlay out;
    if (!db_) return out;
    auto row = prepare("SELECT id, people_orientation FROM images WHERE path = ?");
    bindText(row, 1, path);
    if (!row || row.step() != SQLITE_ROW) return out;
    const auto imageID = row.integer(0);
    out.orientation = static_cast<int>(row.integer(1));
    if (imageID == 0) return out;
    auto faces =
        prepare(fmt::format("SELECT {} FROM faces WHERE image_id = ? ORDER BY x", kFaceColumns));
    bindInt(faces, 1, imageID);
    out.faces = readFaceRows(faces);
    auto names = prepare("SELECT id, name FROM people WHERE name <> '' AND hidden = 0");
    while (names && names.step() == SQLITE_ROW) out.names[names.integer(0)] = textOrEmpty(names, 1);
    return out;
}

// DISTINCT keeps a photo with two faces of the same person from appearing twice. Newest come first
// by capture date, or by file time where no capture date is stored; the hit itself keeps the two
// apart and leaves the date empty.
std::vector<SearchHit> SearchIndex::images(std::int64_t personID, int limit) {
    std::vector<SearchHit> out;
    auto s = prepare(
        "SELECT DISTINCT i.id, i.path, i.file_mtime, i.capture_date\n"
        "FROM images i JOIN faces f ON f.image_id = i.id\n"
        "WHERE f.person_id = ? AND i.available = 1\n"
        "ORDER BY COALESCE(i.capture_date, i.file_mtime) DESC\nLIMIT ?");
    bindInt(s, 1, personID);
    bindInt(s, 2, limit);
    while (s && s.step() == SQLITE_ROW) {
        const auto captured = optionalReal(s, 3);
        out.push_back(
            {s.integer(0), textOrEmpty(s, 1), s.real(2),
             captured ? std::optional(platform::Date::fromUnixTime(*captured)) : std::nullopt});
    }
    return out;
}

// The index's own people are read first, so when a name also occurs in a photo's received names,
// the entry with the real person id wins. Names known only from received text get the id 0. Names
// that differ only in case count as one.
std::vector<std::pair<std::int64_t, std::string>> SearchIndex::knownPeopleNames() {
    std::vector<std::pair<std::int64_t, std::string>> out;
    std::set<std::string> seen;
    auto named = prepare("SELECT id, name FROM people WHERE name <> '' AND hidden = 0");
    while (named && named.step() == SQLITE_ROW) {
        auto name = textOrEmpty(named, 1);
        if (!name.empty() && seen.insert(platform::Text::lowercased(name)).second)
            out.emplace_back(named.integer(0), name);
    }
    auto received =
        prepare("SELECT DISTINCT people_names_text FROM images WHERE people_names_text <> ''");
    while (received && received.step() == SQLITE_ROW) {
        const auto text = textOrEmpty(received, 0);
        std::size_t start = 0;
        while (start < text.size()) {
            // Received names are separated by line breaks, and the end of the text closes the last
            // one. For “Anna\nBo” the first end is 4 and the next start 5; then the end is 7, the
            // length, and the start of 8 stops the loop.
            const auto end = std::min(text.find('\n', start), text.size());
            auto name = text.substr(start, end - start);
            if (!name.empty() && seen.insert(platform::Text::lowercased(name)).second)
                out.emplace_back(0, name);
            start = end + 1;
        }
    }
    return out;
}

// A person with several faces in the photo is named once; unnamed and hidden people are left out.
std::vector<std::string> SearchIndex::peopleNames(std::int64_t imageID) {
    std::vector<std::string> out;
    if (imageID == 0) return out;
    auto s = prepare(
        "SELECT DISTINCT p.name FROM faces f\nJOIN people p ON p.id = f.person_id\n"
        "WHERE f.image_id = ? AND p.name <> '' AND p.hidden = 0");
    bindInt(s, 1, imageID);
    while (s && s.step() == SQLITE_ROW)
        if (auto name = textOrEmpty(s, 0); !name.empty()) out.push_back(std::move(name));
    return out;
}

std::optional<std::string> SearchIndex::path(std::int64_t faceID) {
    auto s =
        prepare("SELECT i.path FROM images i JOIN faces f ON f.image_id = i.id WHERE f.id = ?");
    bindInt(s, 1, faceID);
    if (!s || s.step() != SQLITE_ROW) return std::nullopt;
    return s.text(0);
}

// NOCASE folds ASCII letters only: “ANNA” finds “Anna”, but “É” does not find “é”. Hidden people
// are found too, so naming a face after one joins that person instead of creating a second.
std::optional<std::int64_t> SearchIndex::personID(std::string_view name) {
    if (name.empty()) return std::nullopt;
    auto s = prepare("SELECT id FROM people WHERE name = ? COLLATE NOCASE");
    bindText(s, 1, name);
    if (!s || s.step() != SQLITE_ROW) return std::nullopt;
    return s.integer(0);
}

// Leaving out the person itself lets a change of case, such as “anna” to “Anna”, go through as a
// plain rename.
std::optional<std::int64_t> SearchIndex::otherPerson(std::string_view name,
                                                     std::int64_t excluding) {
    if (name.empty()) return std::nullopt;
    auto s = prepare("SELECT id FROM people WHERE name = ? COLLATE NOCASE AND id <> ?");
    bindText(s, 1, name);
    bindInt(s, 2, excluding);
    if (!s || s.step() != SQLITE_ROW) return std::nullopt;
    return s.integer(0);
}

void SearchIndex::setPersonName(std::int64_t personID, std::string_view name) {
    auto s = prepare("UPDATE people SET name = ? WHERE id = ?");
    bindText(s, 1, name);
    bindInt(s, 2, personID);
    if (s) s.step();
}

// Returns the id that is valid afterwards. If another person already has the name, the two are
// merged and the id passed in no longer exists, so callers must go on with the result. A blank
// name matches nobody and makes the person unnamed again.
std::int64_t SearchIndex::renamePerson(std::int64_t person, std::string_view name) {
    const auto trimmed = platform::Text::trimWhitespace(name);
    std::optional<std::int64_t> other;
    perform([&] { other = otherPerson(trimmed, person); });
    if (other) {
        // mergePerson calls perform itself, which is why it is called outside the blocks used
        // here.
        mergePerson(person, *other);
        return *other;
    }
    perform([&] { setPersonName(person, trimmed); });
    return person;
}

// With a person given, the whole person is renamed, and so the name applies to all of its faces.
// Without one, the face joins the person who has this name, or a new one is created for it. A
// blank name changes nothing and returns 0.
std::int64_t SearchIndex::nameFace(std::int64_t faceID, std::optional<std::int64_t> person,
                                   std::string_view name) {
    const auto trimmed = platform::Text::trimWhitespace(name);
    if (trimmed.empty()) return 0;
    std::int64_t owner = 0;
    if (person) {
        owner = renamePerson(*person, trimmed);
    } else {
        std::optional<std::int64_t> known;
        perform([&] { known = personID(trimmed); });
        if (known)
            owner = *known;
        else
            perform([&] { owner = createPerson(trimmed, {faceID}); });
    }
    // Confirms the face in each case, including one that createPerson has just attached as
    // unconfirmed. A confirmed face keeps its person in writePeople even when a later look yields
    // no embedding.
    if (owner != 0) perform([&] { assignFaces({faceID}, owner, true); });
    return owner;
}

// Records the rejection even if the face has moved on, but detaches it only while it still belongs
// to this person, so a newer assignment is not undone. Repeating the call has no further effect.
void SearchIndex::rejectFace(std::int64_t faceID, std::int64_t person) {
    if (!db_) return;
    execute("BEGIN IMMEDIATE");
    for (const char* sql :
         {"INSERT OR IGNORE INTO face_rejections (face_id, person_id) VALUES (?1,?2)",
          "UPDATE faces SET person_id = NULL, confirmed = 0 WHERE id = ?1 AND person_id = ?2"}) {
        auto s = prepare(sql);
        bindInt(s, 1, faceID);
        bindInt(s, 2, person);
        if (s) s.step();
    }
    execute("COMMIT");
}

// Only the flag changes; faces and name stay. Lists and overlays that filter on it drop the
// person, while lookups by id or by name still work.
void SearchIndex::setHidden(bool hidden, std::int64_t person) {
    auto s = prepare("UPDATE people SET hidden = ? WHERE id = ?");
    bindInt(s, 1, hidden ? 1 : 0);
    bindInt(s, 2, person);
    if (s) s.step();
}

// Stores the wish without checking it. coverFace honours it only while the face belongs to the
// person and its photo is available.
void SearchIndex::setCoverFace(std::int64_t faceID, std::int64_t person) {
    auto s = prepare("UPDATE people SET cover_face_id = ? WHERE id = ?");
    bindInt(s, 1, faceID);
    bindInt(s, 2, person);
    if (s) s.step();
}

// Largest faces first; the id settles equal sizes, so the same limit cuts at the same place each
// time. In SQLite a negative limit means no limit.
std::vector<std::pair<SearchFaceRow, std::string>> SearchIndex::faces(std::int64_t personID,
                                                                      int limit) {
    std::vector<std::pair<SearchFaceRow, std::string>> out;
    auto s = prepare(
        "SELECT f.id, f.image_id, f.x, f.y, f.w, f.h, f.size_px, f.quality, f.embedding, "
        "f.person_id, f.confirmed, i.path\n"
        "FROM faces f\nJOIN images i ON i.id = f.image_id\n"
        "WHERE f.person_id = ?1 AND i.available = 1\n"
        "ORDER BY f.size_px DESC, f.id\nLIMIT ?2");
    bindInt(s, 1, personID);
    bindInt(s, 2, limit);
    while (s && s.step() == SQLITE_ROW) out.emplace_back(faceRow(s), textOrEmpty(s, 11));
    return out;
}

}  // namespace quillmarsh
