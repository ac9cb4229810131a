/*
 * Checks the pure listing functions that turn maps of folders and photos into sorted libraries,
 * folder trees and photo lists, with no store or cache involved. Small helpers build the records
 * and flatten a tree into one line of text for comparison. A listing::Keys memo is passed into the
 * calls that compare names, and has its own test because callers hold references into it. The last
 * test covers a photo order that can contain cycles, and the merge sort that copes with it.
 */
#include <gtest/gtest.h>

#include "library-kit/remote/BTLibraryListing.hpp"
#include "platform/Text.hpp"

namespace librarykit {
namespace {

namespace listing = BTLibraryListing;

// Each call draws a new random id, so two folders with the same path are still two separate
// records. Leaving out modified leaves the folder undated.
BTRemoteFolder listingFolder(std::string path, std::string device = "D1",
                             std::string root = "Photos", std::string deviceName = "Mac",
                             std::optional<double> modified = {}) {
    BTRemoteFolder folder;
    folder.id = platform::UUID::random();
    folder.displayPath = std::move(path);
    folder.deviceID = std::move(device);
    folder.rootName = std::move(root);
    folder.deviceName = std::move(deviceName);
    if (modified) folder.modifiedAt = platform::Date::fromReference(*modified);
    return folder;
}

// Keyed by random UUIDs, so the folders reach the code under test in a different order on each run
// and no expectation can lean on the order they were written in.
std::map<platform::UUID, BTRemoteFolder> listingMap(const std::vector<BTRemoteFolder>& folders) {
    std::map<platform::UUID, BTRemoteFolder> map;
    for (const auto& folder : folders) map.emplace(folder.id, folder);
    return map;
}

// name, then its folder's path or "-", then the children in brackets.
std::string listingTreeText(const std::vector<BTRemoteTreeNode>& nodes) {
    // The separator depends on this call's own text being non-empty, and each nested call starts
    // afresh, so no blank follows a bracket: "Trips:Trips[2024:Trips/2024]".
    std::string text;
    for (const auto& node : nodes) {
        if (!text.empty()) text += ' ';
        text += node.name + ":" + (node.folder ? node.folder->displayPath : "-");
        if (!node.children.empty()) text += "[" + listingTreeText(node.children) + "]";
    }
    return text;
}

TEST(BTLibraryListing, FoldersInDepthOrderMakeATreeInFileBrowserOrder) {
    listing::Keys keys;
    const auto libraries = listing::libraries(
        listingMap({listingFolder("Trips/2024"), listingFolder("Trips"), listingFolder("Archive"),
                    listingFolder("/"), listingFolder("Deep/IMG 10/x"), listingFolder("Deep/img 9"),
                    listingFolder("beta"), listingFolder("Beta")}),
        {}, keys);
    ASSERT_EQ(libraries.size(), 1u);
    std::vector<std::string> paths;
    for (const auto& folder : libraries[0].folders) paths.push_back(folder.displayPath);
    // Depth decides first, then plain character order within a depth. "Deep/img 9" therefore
    // follows "beta" although D sorts before b, and the three-part "Deep/IMG 10/x" comes last.
    // Parents thus precede their children when the tree is built.
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "Archive", "Beta", "Trips", "beta",
                                               "Deep/img 9", "Trips/2024", "Deep/IMG 10/x"}));
    // Siblings in the tree sort as a file browser would, with 9 before 10 and case not deciding
    // first, unlike the path list above. Either order of "beta" and "Beta" is accepted. Deep and
    // "IMG 10" show "-" because no folder was given for them; they exist only to hold their
    // children.
    const auto tree = listingTreeText(libraries[0].tree);
    // "Beta" and "beta" are two nodes; the lone "/" has none.
    EXPECT_TRUE(tree ==
                    "Archive:Archive beta:beta Beta:Beta Deep:-[img 9:Deep/img 9 IMG "
                    "10:-[x:Deep/IMG 10/x]] Trips:Trips[2024:Trips/2024]" ||
                tree ==
                    "Archive:Archive Beta:Beta beta:beta Deep:-[img 9:Deep/img 9 IMG "
                    "10:-[x:Deep/IMG 10/x]] Trips:Trips[2024:Trips/2024]")
        << tree;
    // Index 3 is Deep whichever way round the two betas fall, since they occupy 1 and 2.
    EXPECT_EQ(libraries[0].tree.at(3).children.at(0).children.empty(), true);
    EXPECT_EQ(libraries[0].tree.at(3).children.at(1).children.at(0).id(), "Deep/IMG 10/x");
}

TEST(BTLibraryListing, CanonicallyEqualComponentsMeetAndTheLaterFolderIsKept) {
    // The same visible name in two encodings: one code point (C3 A9), and a plain e followed by a
    // combining accent (CC 81). The bytes differ, but the two are canonically equal and must share
    // one node.
    const auto composed = listingFolder("Caf\xc3\xa9/A");
    const auto decomposed = listingFolder("Cafe\xcc\x81/B");
    auto first = listingFolder("X");
    first.displayName = "first";
    auto second = listingFolder("X");
    second.displayName = "second";
    listing::Keys keys;
    // Passed as a vector, so "later" has a fixed meaning here: the second X replaces the first on
    // the same node.
    const auto tree = listing::buildTree({composed, decomposed, first, second}, keys);
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].children.size(), 2u);
    EXPECT_EQ(tree[1].folder->displayName, "second");
}

TEST(BTLibraryListing, KeysKeepEveryTextAsTheTableGrows) {
    listing::Keys keys;
    const auto name = [](int i) { return "Cafe\xcc\x81 " + std::to_string(i); };
    // Addresses are stored, not copies, so the test notices if growth of the table moves a text
    // that a caller still refers to.
    std::vector<const std::string*> first;
    for (int i = 0; i < 1000; ++i) first.push_back(&keys.collation(name(i)));
    // Steps of 37 sample 28 entries from 0 to 999, the first and last included.
    for (int i = 0; i < 1000; i += 37) {
        EXPECT_EQ(&keys.collation(name(i)), first[i]) << i;
        EXPECT_EQ(*first[i], platform::Text::collationKey(name(i))) << i;
        EXPECT_EQ(keys.composed(name(i)), "Caf\xc3\xa9 " + std::to_string(i)) << i;
    }
    // Has to be a named string: for ASCII, composed() returns the caller's own characters, so the
    // result is valid only as long as its argument.
    const std::string plain = "Trips/2024";
    EXPECT_EQ(keys.composed(plain).data(), plain.data());  // ASCII is its own form
    // The addresses gathered above are not used past this point. The emptied memo stays usable and
    // works the key out again.
    keys.clear();
    EXPECT_EQ(keys.size(), 0u);
    EXPECT_EQ(keys.collation(name(5)), platform::Text::collationKey(name(5)));
}

TEST(BTLibraryListing, LibrariesGroupByDeviceAndRootAndSortPlainly) {
    struct Case {
        std::string name;
        std::vector<BTRemoteFolder> folders;
        std::set<std::string> excluded;
        std::vector<std::string> expected;  // id and device name of each library
    };
    // How the device name is chosen: date 20 beats 10, and an undated folder loses to a dated one.
    // With no dates, or equal ones, folder order decides, so Y comes before the deeper Z/deep, and
    // A before B even though B is written first.
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"all excluded", {listingFolder("A", "D1")}, {"D1"}, {}},
        {"same root on two devices, two roots on one",
         {listingFolder("A", "D1", "Photos", "Alpha"), listingFolder("A", "D2", "Photos", "Beta"),
          listingFolder("A", "D1", "Other", "Alpha")},
         {},
         {"D1|Other Alpha", "D1|Photos Alpha", "D2|Photos Beta"}},
        {"plain order puts upper case first",
         {listingFolder("A", "D1", "B", "alpha"), listingFolder("A", "D2", "A", "Beta")},
         {},
         {"D2|A Beta", "D1|B alpha"}},
        {"latest folder names the device",
         {listingFolder("A", "D1", "P", "Old Mac", 10),
          listingFolder("B", "D1", "P", "New Mac", 20),
          listingFolder("C", "D1", "P", "Undated Mac")},
         {},
         {"D1|P New Mac"}},
        {"no dates: the first folder in folder order",
         {listingFolder("Z/deep", "D1", "P", "Deep Mac"),
          listingFolder("Y", "D1", "P", "Shallow Mac")},
         {},
         {"D1|P Shallow Mac"}},
        {"equal dates: the first in folder order",
         {listingFolder("B", "D1", "P", "Second", 5), listingFolder("A", "D1", "P", "First", 5)},
         {},
         {"D1|P First"}},
    };
    listing::Keys keys;  // one memo for every case, as a browser keeps it
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& library : listing::libraries(listingMap(c.folders), c.excluded, keys))
            got.push_back(library.id() + " " + library.deviceName);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(BTLibraryListing, PhotoOrderMixesDatesAndNamesWithoutUndefinedSorting) {
    auto photo = [](std::string name, std::optional<double> captured) {
        BTRemotePhoto p;
        p.id = platform::UUID::random();
        p.fileName = std::move(name);
        if (captured) p.captureDate = platform::Date::fromReference(*captured);
        return p;
    };
    // Seconds from the platform's reference date; only their order matters.
    const auto may1 = 1.0, may2 = 2.0;
    // Two dated photos compare by date, and by name when the dates are equal. If either has no
    // date, the names alone decide.
    EXPECT_TRUE(listing::photoBefore(photo("B.jpg", may1), photo("A.jpg", may2)));
    EXPECT_TRUE(listing::photoBefore(photo("A.jpg", {}), photo("B.jpg", may1)));
    EXPECT_FALSE(listing::photoBefore(photo("B.jpg", may1), photo("A.jpg", {})));
    EXPECT_TRUE(listing::photoBefore(photo("A.jpg", may1), photo("B.jpg", may1)));
    EXPECT_TRUE(listing::photoBefore(photo("img 9", {}), photo("IMG 10", {})));

    // A cycle: C(1) < A(3) by date, A < B(none) by name, B < C by name.
    const platform::UUID folder = platform::UUID::random();
    std::map<platform::UUID, BTRemotePhoto> photos;
    for (auto p : {photo("A", 3), photo("B", {}), photo("C", 1), photo("D", 2), photo("E", {})}) {
        p.folderID = folder;
        photos.emplace(p.id, p);
    }
    // Its folderID is never set to the folder asked for, so Z must not be listed.
    BTRemotePhoto elsewhere = photo("Z", {});
    photos.emplace(elsewhere.id, elsewhere);
    listing::Keys keys;
    const auto listed = listing::photosIn(photos, folder, keys);
    std::string names;
    for (const auto& p : listed) names += p.fileName;
    // Only membership is checked: in a cycle no order is the right one, and the outcome depends on
    // where the random ids place the photos. Sorting the letters shows that each photo appears
    // once, none lost or doubled.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, "ABCDE");

    // The merge sort is stable and uses nothing but the given test.
    std::vector<std::pair<int, char>> values{{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {0, 'e'}};
    // The test looks at the numbers only, so the letters reveal the original order: b stays before
    // d among the 1s, and a before c among the 2s. A std::sort given the cyclic photo order would
    // have undefined behaviour.
    listing::mergeSort(values, [](const auto& x, const auto& y) { return x.first < y.first; });
    EXPECT_EQ(values, (std::vector<std::pair<int, char>>{
                          {0, 'e'}, {1, 'b'}, {1, 'd'}, {2, 'a'}, {2, 'c'}}));
}

}  // namespace
}  // namespace librarykit
