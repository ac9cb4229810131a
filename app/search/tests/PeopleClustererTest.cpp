#include <gtest/gtest.h>

#include <cmath>

#include "app/search/PeopleClusterer.hpp"
#include "app/search/SearchIndex.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// A face whose embedding is a unit vector at `degrees`: two faces are
// 1 - cos(angle between them) apart.
PeopleFace faceAt(double degrees, double x) {
    const double r = degrees * M_PI / 180;
    PeopleFace f;
    f.x = x;
    f.width = 0.05;
    f.height = 0.05;
    f.embedding =
        std::vector<float>{static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r))};
    return f;
}

double degreesFor(double distance) {
    return std::acos(1 - distance) * 180 / M_PI;
}

// Distances as fractions of the assignment threshold (0.9 = just nearer than it).
double scaled(double fraction) {
    return fraction * PeopleClusterer::assignThreshold;
}

struct Library {
    explicit Library(const std::string& name)
        : index(std::make_unique<SearchIndex>(platform::testing::makeScratchFolder(name) /
                                              "search.sqlite")) {
        PeopleClusterer::Collaborators c;
        c.index = [this]() -> SearchIndex& { return *index; };
        c.invalidateVocabulary = [this] { ++invalidations; };
        c.uploadSearchFields = [this](const std::vector<std::string>& paths) {
            uploaded.insert(uploaded.end(), paths.begin(), paths.end());
        };
        clusterer = std::make_unique<PeopleClusterer>(c);
    }
    std::string pathOf(std::int64_t face) {
        std::string path;
        index->perform([&] { path = index->paths(std::vector<std::int64_t>{face}).front(); });
        return path;
    }
    // One photo per face; returns the face ids in order.
    std::vector<std::int64_t> add(const std::vector<PeopleFace>& faces) {
        std::vector<std::int64_t> ids;
        for (const auto& f : faces) {
            const auto path = "/p/" + std::to_string(next++) + ".jpg";
            index->upsertTouched({{path, "/p", 1, 0}});
            index->writePeople({{path, {{f}, 1024, 1}}}, 2);
            index->perform([&] { ids.push_back(index->faces(path).front().id); });
        }
        return ids;
    }
    std::int64_t person(const std::vector<std::int64_t>& faces, const std::string& name = "") {
        std::int64_t id = 0;
        index->perform([&] { id = index->createPerson(name, faces); });
        return id;
    }
    std::optional<std::int64_t> owner(std::int64_t face) {
        std::optional<std::int64_t> owner;
        index->perform([&] {
            for (const auto& f : index->facesWithEmbeddings())
                if (f.id == face) owner = f.personID;
        });
        return owner;
    }
    std::unique_ptr<SearchIndex> index;
    std::unique_ptr<PeopleClusterer> clusterer;
    int next = 0;
    int invalidations = 0;
    std::vector<std::string> uploaded;  // main queue
};

TEST(PeopleClustererTest, AFaceJoinsThePersonItClearlyResembles) {
    struct Case {
        double nearest;
        double second;
        bool assigned;
    };
    // The second nearest is not needed to be far when the nearest is clearly
    // nearer (below 0.8 of it).
    for (const auto& c : {Case{0.40 / 0.45, 0.48 / 0.45, true}, Case{0.30 / 0.45, 0.36 / 0.45, false},
                          Case{0.30 / 0.45, 0.40 / 0.45, true}, Case{1.01, 1.5 / 0.45, false}}) {
        SCOPED_TRACE(c.nearest);
        Library lib("assign");
        const double face = degreesFor(scaled(c.nearest));
        const auto ids = lib.add(
            {faceAt(0, 0), faceAt(face + degreesFor(scaled(c.second)), 0.1), faceAt(face, 0.2)});
        const auto a = lib.person({ids[0]});
        lib.person({ids[1]});
        const auto counts = lib.clusterer->performRound();
        EXPECT_EQ(counts.assigned, c.assigned ? 1 : 0);
        EXPECT_EQ(lib.owner(ids[2]) == a, c.assigned);
        EXPECT_EQ(counts.unassigned, c.assigned ? 0 : 1);
    }
}

TEST(PeopleClustererTest, SimilarUnownedFacesBecomeAPersonAndNearGroupsMerge) {
    Library lib("groups");
    const auto ids = lib.add({faceAt(200, 0), faceAt(200 + degreesFor(scaled(0.44 / 0.45)), 0.1),
                              faceAt(0, 0.2), faceAt(degreesFor(scaled(0.46 / 0.45)), 0.3)});
    const auto counts = lib.clusterer->performRound();
    EXPECT_EQ(counts.newGroups, 1);
    EXPECT_EQ(counts.unassigned, 2);
    EXPECT_TRUE(lib.owner(ids[0]) && lib.owner(ids[0]) == lib.owner(ids[1]));
    EXPECT_FALSE(lib.owner(ids[2]));

    // Two unnamed people just nearer than the merge threshold (farther than
    // the assignment's) merge into the larger; a named and an unnamed one
    // merge into the named; two named ones never do.
    Library merge("merge");
    const auto m = merge.add({faceAt(0, 0), faceAt(0, 0.1),
                              faceAt(degreesFor(PeopleClusterer::mergeThreshold * 0.98), 0.2)});
    const auto big = merge.person({m[0], m[1]});
    merge.person({m[2]});
    EXPECT_EQ(merge.clusterer->recomposePeople(), 1);
    EXPECT_EQ(merge.owner(m[2]), big);

    Library named("named");
    const auto n = named.add({faceAt(0, 0), faceAt(5, 0.1), faceAt(3, 0.2)});
    const auto anna = named.person({n[0]}, "Anna");
    named.person({n[1]}, "Bea");
    named.person({n[2]});
    EXPECT_EQ(named.clusterer->recomposePeople(), 1);
    EXPECT_EQ(named.owner(n[0]), anna);
    EXPECT_NE(named.owner(n[1]), anna);
    EXPECT_EQ(named.owner(n[2]), named.owner(n[1]));  // nearest named one
}

TEST(PeopleClustererTest, PhotosThatNowShowANameGoToLibrarySyncAgain) {
    platform::testing::TestTimeScope time;
    // A face that joins a named person: its photo is sent again; one that
    // joins an unnamed person is not.
    Library lib("resend");
    const auto ids = lib.add({faceAt(0, 0), faceAt(2, 0.1), faceAt(180, 0.2), faceAt(182, 0.3)});
    lib.person({ids[0]}, "Anna");
    lib.person({ids[2]});
    EXPECT_EQ(lib.clusterer->performRound().assigned, 2);
    time.runUntilIdle();
    EXPECT_EQ(lib.uploaded, (std::vector<std::string>{lib.pathOf(ids[1])}));
    EXPECT_EQ(lib.invalidations, 0);

    // An unnamed person merged into a named one: its photos are sent again
    // and the query grammar reads the people anew; two unnamed ones merging
    // send nothing.
    Library merge("resend-merge");
    const auto m = merge.add({faceAt(0, 0), faceAt(3, 0.1), faceAt(180, 0.2), faceAt(183, 0.3)});
    merge.person({m[0]}, "Anna");
    merge.person({m[1]});
    merge.person({m[2]});
    merge.person({m[3]});
    EXPECT_EQ(merge.clusterer->recomposePeople(), 2);
    time.runUntilIdle();
    EXPECT_EQ(merge.uploaded, (std::vector<std::string>{merge.pathOf(m[1])}));
    EXPECT_EQ(merge.invalidations, 1);
}

TEST(PeopleClustererTest, ARoundWithoutFacesChangesNothing) {
    Library lib("empty");
    EXPECT_EQ(lib.clusterer->performRound(), PeopleRoundCounts{});
    lib.clusterer->scheduleRound(false);
    EXPECT_FALSE(lib.clusterer->isRunning());  // nothing pending
}

}  // namespace
}  // namespace quillmarsh
