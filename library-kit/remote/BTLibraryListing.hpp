// The remote library's listings from the browser's maps: folders grouped
// into libraries by device and root, each with its folder tree, and the
// photos of a folder, in their fixed orders. Names shown to users sort in the
// file browser's order (platform::Text), identity-like names in plain order
// of their composed code points. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "library-kit/remote/BTRemoteLibraryValues.hpp"

namespace librarykit::BTLibraryListing {

// Composed (NFC) texts compared by code point; "Beta" before "alpha".
bool plainBefore(std::string_view a, std::string_view b);

// By capture date when both have one and they differ, else by file name in
// the file browser's order. Not transitive once dated and undated photos
// mix, so it is only ever given to mergeSort.
bool photoBefore(const BTRemotePhoto& a, const BTRemotePhoto& b);

// A stable merge sort that only asks `before` about pairs it compares, so an
// order that is no strict weak ordering still gives a permutation.
template <class T, class Before>
void mergeSort(std::vector<T>& values, Before before) {
    std::vector<T> buffer(values.size());
    for (std::size_t width = 1; width < values.size(); width *= 2) {
        for (std::size_t lo = 0; lo < values.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, values.size());
            const std::size_t hi = std::min(lo + 2 * width, values.size());
            std::size_t i = lo, j = mid, out = lo;
            while (i < mid && j < hi) {
                if (before(values[j], values[i]))
                    buffer[out++] = std::move(values[j++]);
                else
                    buffer[out++] = std::move(values[i++]);
            }
            while (i < mid) buffer[out++] = std::move(values[i++]);
            while (j < hi) buffer[out++] = std::move(values[j++]);
        }
        values.swap(buffer);
    }
}

// The composed forms and collation keys of names, made once per text within
// one listing (names repeat: path components, device and root names). Not
// thread-safe.
class Keys {
public:
    // An ASCII text is its own composed form: the view is the text's own,
    // valid while the text lives.
    std::string_view composed(std::string_view text);
    const std::string& collation(std::string_view text);
    std::size_t size() const { return composed_.size() + collation_.size(); }
    void clear();

private:
    // Texts and what they map to: a stable list found through an
    // open-addressed table of hashes and places, at most half full.
    class Memo {
    public:
        const std::string& get(std::string_view text, std::string (*make)(std::string_view));
        std::size_t size() const { return entries_.size(); }
        void clear();

    private:
        struct Entry {
            std::string text, value;
        };
        void place(std::size_t hash, std::uint32_t index);
        std::deque<Entry> entries_;
        std::vector<std::pair<std::size_t, std::uint32_t>> slots_;  // hash, place + 1 (0: free)
    };
    Memo composed_, collation_;
};

// The top-level nodes of the tree of `folders` (given in folder order);
// folders without path components have no node.
std::vector<BTRemoteTreeNode> buildTree(const std::vector<BTRemoteFolder>& folders, Keys& keys);

// The libraries of every folder whose device is not excluded (grouped by
// deviceID + "|" + rootName), in library order.
std::vector<BTRemoteLibrary> libraries(const std::map<platform::UUID, BTRemoteFolder>& folders,
                                       const std::set<std::string>& excludedDeviceIDs, Keys& keys);

// The photos of one folder in photo order.
std::vector<BTRemotePhoto> photosIn(const std::map<platform::UUID, BTRemotePhoto>& photos,
                                    const platform::UUID& folderID, Keys& keys);

}  // namespace librarykit::BTLibraryListing
