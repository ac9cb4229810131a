// What the full-screen viewer holds while it is shown: the navigation list,
// the page memory of a multi-page document, the mask and face switches, the
// zoom bindings and the load log; and the key table's actions applied to
// them. Made when the viewer appears and dropped when it closes. Collaborators
// carry out what leaves the viewer (selection, closing, camera commands, the
// cache's warm-ups). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/viewers/FullscreenCamera.hpp"
#include "app/viewers/FullscreenKeyTable.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SelectionManager;

enum class LogType { ram, disk, error, info };

struct LogEntry {
    platform::UUID id;
    std::string message;
    LogType type = LogType::info;
};

// The viewer's load log: the newest 50 entries, each stamped with the time
// of day to the millisecond.
class FullscreenLog {
public:
    static constexpr std::size_t capacity = 50;
    void append(const std::string& text, LogType type = LogType::info);
    // The text after the time of day in square brackets.
    static std::string stamped(const std::string& text);
    // A time of day to the millisecond in the user's form: hours unpadded
    // and the marker after where the locale's time format (`timeFormat`, a
    // strftime pattern) has a 12-hour clock, else 24 hours of two digits.
    static std::string clockText(int hour, int minute, int second, int millis,
                                 std::string_view timeFormat, std::string_view marker);
    const std::vector<LogEntry>& entries() const { return entries_; }

private:
    std::vector<LogEntry> entries_;
};

class FullscreenImageViewState {
public:
    struct PageMemo {
        platform::URL url;
        int page = 1;  // 0: the sheet of all pages
        int lastSinglePage = 1;
    };

    struct Collaborators {
        std::function<void()> close;
        std::function<void(std::string_view word)> postCameraCommand;
        std::function<void(const platform::URL&)> openRawEditor;
        // False while the shown file cannot be read: Ctrl+E then does nothing.
        std::function<bool()> offersEdit;
        // The 256-pixel level of a neighbour, on the visible lane.
        std::function<void(const platform::URL&)> warmNeighbour;
        // Counts pages off the main thread; the answer comes back on the main queue.
        std::function<void(const platform::URL&, std::function<void(int)>)> countPages;
        // Pages warmed at 1024 pixels; empty pages: stop warming.
        std::function<void(const platform::URL&, std::vector<int> pages)> warmPages;
        // Whether an external page renderer draws the document (then it has a sheet).
        std::function<bool(const platform::URL&)> usesPageSheet;
        std::function<bool()> faceModelsAvailable;
        // Runs a block after the current event (the main queue).
        std::function<void(std::function<void()>)> later;
    };

    // `selection` must outlive the state.
    FullscreenImageViewState(SelectionManager& selection, std::vector<ImageFile> allImages,
                             Collaborators collaborators);

    void setAllImages(std::vector<ImageFile> images) { allImages_ = std::move(images); }
    const std::vector<ImageFile>& allImages() const { return allImages_; }

    std::optional<ImageFile> selectedImage() const;
    std::optional<std::size_t> selectedIndex() const;
    bool usesPageSheet() const;
    int currentPage() const;
    int pageCount() const { return pageCount_; }
    bool selectedImageHasMask() const;

    // When the viewer appears, and on each later change of the selected URL.
    void appear();
    void selectionDidChange();

    // What the key table decides for the event now, without acting on it.
    FullscreenKeyDecision keyDecision(const FullscreenKeyEvent& event) const;
    // Returns whether the event was swallowed.
    bool handleKey(const FullscreenKeyEvent& event);
    void perform(FullscreenAction action);

    void navigateNext();
    void navigatePrevious();
    void setPage(int requested);
    void toggleSheetAndPage();
    void toggleMaskDisplay();
    void toggleFaces();
    void applyPageCount(const platform::URL& url, int count);

    // HUD texts.
    std::string positionText() const;  // "[3/10]"; empty when not listed
    std::string pageBadge() const;     // empty below two pages
    std::string sizeText() const;      // "6000 × 4000"; empty when unknown
    std::vector<std::string> hints() const;

    bool showMask = false;
    bool showFaces = false;
    ViewRect faceImageRect;
    bool isZoomed = false;
    double zoomScale = 1.0;
    std::string currentResolution;
    std::optional<platform::Date> navigationStartTime;
    FullscreenLog log;

private:
    void navigate(int delta, const char* called);
    void warmNeighbours();
    void refreshPageCount();

    SelectionManager& selection_;
    std::vector<ImageFile> allImages_;
    Collaborators collaborators_;
    std::optional<PageMemo> pageMemo_;
    int pageCount_ = 1;
};

}  // namespace quillmarsh
