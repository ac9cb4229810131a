// A recording delegate (also the grid's commands and picture source),
// synthetic items and fixed-width fonts for the grid's tests.
#pragma once

#include <string>
#include <vector>

#include "app/grid/GridCommands.hpp"
#include "app/grid/GridDrawList.hpp"
#include "app/grid/GridPictureSource.hpp"
#include "app/grid/MGGridItem.hpp"

namespace quillmarsh::testing {

// One object plays all three roles, so calls keeps their events in the order they happened, across
// the interfaces. Picture requests and multiple selections have lists of their own and their order
// relative to calls is lost.
struct RecordingGridDelegate : MGSkiaGridViewDelegate, GridCommands, GridPictureSource {
    // All bits set: the delegate claims every callback unless a test clears some.
    unsigned mask = ~0u;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::int64_t>> requests;
    std::vector<std::vector<std::string>> multi;
    // The answers of handleKeyDown and handleKey respectively; while false, the key counts as not
    // handled.
    bool consumeKeys = false;
    bool commandKeys = false;

    unsigned implements() const override { return mask; }
    // The sink is dropped, so a request is recorded but never answered with a picture.
    void requestPicture(const MGGridItem& item, int px, const ThumbnailStore::Sink&) override {
        requests.emplace_back(item.url.path(), px);
    }
    void selectionChanged(const MGGridItem& item) override {
        calls.push_back("select " + item.itemID);
    }
    void openItem(const MGGridItem& item, GridModifiers) override {
        calls.push_back("open " + item.itemID);
    }
    void didPressSpace(const MGGridItem& item) override { calls.push_back("space " + item.itemID); }
    void altClickItem(const MGGridItem& item) override { calls.push_back("alt " + item.itemID); }
    bool handleKey(const GridKeyPress&) override { return commandKeys; }
    // One entry per image, in the form image() gives its IDs: a rating of 3 for img0.jpg logs
    // "rate image-/p/img0.jpg 3". An empty list logs nothing.
    void setRating(int rating, std::vector<platform::URL> images) override {
        for (const platform::URL& url : images)
            calls.push_back("rate image-" + url.path() + " " + std::to_string(rating));
    }
    void setColorLabel(std::optional<XMPColorLabel>, std::vector<platform::URL>) override {}
    // The cast drops the fraction, so 150.9 is logged as 150.
    void thumbnailSizeChanged(double points) override {
        calls.push_back("size " + std::to_string(static_cast<int>(points)));
    }
    void scrollOffsetChanged(double) override {}
    void layoutChanged(double, double, std::int64_t) override {}
    bool handleKeyDown(const GridKeyPress&) override { return consumeKeys; }
    void menuForItem(const MGGridItem& item, GridPoint) override {
        calls.push_back("menu " + item.itemID);
    }
    void multiSelectionChanged(const std::vector<std::string>& ids) override {
        multi.push_back(ids);
    }
    void visibleRangeChanged(std::int64_t a, std::int64_t b) override {
        calls.push_back("visible " + std::to_string(a) + "-" + std::to_string(b));
    }
    void dropXMPFile(const platform::URL& url, const MGGridItem& item) override {
        calls.push_back("xmp " + url.lastPathComponent() + " " + item.itemID);
    }
    void dropFinderURLs(const std::vector<platform::URL>& urls) override {
        calls.push_back("files " + std::to_string(urls.size()));
    }
};

// Every byte advances 0.5 × size; ascent -0.8 × size, descent 0.2 × size.
struct FixedFonts : GridFontMetrics {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so the width counts
    // code points: a two-byte é at size 10 advances 5, not 10.
    double advance(std::string_view utf8, GridFontRole, double size) const override {
        double units = 0;
        for (unsigned char c : utf8)
            if ((c & 0xC0) != 0x80) units += 1;
        return units * 0.5 * size;
    }
    GridFontExtents extents(GridFontRole, double size) const override {
        // Ascent is negative, as y grows downwards from the baseline. At size 10 a line runs from
        // -8 to 2, its height equal to the size.
        return {-0.8 * size, 0.2 * size};
    }
};

inline GridModifiers held(bool shift, bool control, bool alt) {
    GridModifiers m;
    m.shift = shift;
    m.control = control;
    m.alt = alt;
    return m;
}

// The ID comes from the full path, so equal names in different folders stay distinct. Pass a
// scratch folder to point the item at a real file.
inline MGGridItem image(const std::string& name, const std::string& folder = "/p") {
    MGGridItem item;
    item.url = platform::URL::fileURL(folder + "/" + name);
    item.itemID = "image-" + item.url.path();
    item.name = name;
    item.fileType = "JPG";
    item.fileTypeColor = 0xFF3366CC;
    return item;
}

// The folder- prefix keeps its ID apart from that of an image with the same path.
inline MGGridItem folderItem(const std::string& name) {
    MGGridItem item;
    item.url = platform::URL::fileURL("/p/" + name, true);
    item.itemID = "folder-" + item.url.path();
    item.name = name;
    item.isFolder = true;
    return item;
}

// Names count from img0.jpg without padding, so IDs are unique but img10 sorts before img2 as
// text. Zero or a negative n gives an empty list.
inline std::vector<MGGridItem> images(int n) {
    std::vector<MGGridItem> list;
    for (int i = 0; i < n; ++i) list.push_back(image("img" + std::to_string(i) + ".jpg"));
    return list;
}

}  // namespace quillmarsh::testing
