// What a shared gallery's window shows and does: accepting the link and
// reading the gallery off the main thread, then the grid's photos; full-size
// images fetched on demand, never twice at once for one photo; saving a
// fetched image without risking the file it replaces. Main thread only; the
// window draws `state()` and `downloading()` whenever `onChange` fires.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/publishing/SharedGalleryService.hpp"

namespace quillmarsh {

class SharedGalleryViewModel {
public:
    struct State {
        enum class Kind { loading, loaded, failed };
        Kind kind = Kind::loading;
        std::string message;                 // loading and failed: shown verbatim
        std::optional<SharedGallery> gallery;  // loaded
        bool operator==(const State&) const = default;
    };

    using Alert = std::function<void(const std::string& message, const std::string& informative)>;
    struct Ports {
        // A modal alert with one "OK" button.
        Alert alert;
        // Whether failure texts carry the development hint.
        bool developmentEnvironment = false;
    };

    SharedGalleryViewModel(platform::cloud::CKShareMetadata metadata, SharedGalleryService& service,
                           Ports ports);

    // (Re)opens the gallery: accepts the link again and reads the whole zone.
    void start();
    // Fetches the photo's full-size image and hands its file to `then`;
    // dropped while that photo is already being fetched.
    void fetchImage(const SharedPhoto& photo, std::function<void(const std::filesystem::path&)> then);
    // Copies a fetched image to where the user chose, off the main thread; a
    // failure is logged and alerted on the main queue.
    // A copy of `ports().alert` serves after the window closed.
    static void save(const std::filesystem::path& fetched, const std::filesystem::path& destination,
                     const std::string& filename, Alert alert);
    const Ports& ports() const { return ports_; }

    const State& state() const { return state_; }
    const std::set<std::string>& downloading() const { return downloading_; }
    CKDatabaseScope scope() const { return scope_; }
    std::function<void()> onChange;

    // Texts of the window.
    static std::string windowTitle(const platform::cloud::CKShareMetadata& metadata);
    static std::string photoCountText(std::size_t count);
    // `formatDate` writes the capture date in the user's locale.
    static std::string toolTip(const SharedPhoto& photo,
                               const std::function<std::string(platform::Date)>& formatDate);

    // The grid's columns over `width` pixels: as many as fit at 140 pixels
    // or more with 10 between them, each as wide as they share, at most 220.
    struct GridColumns {
        int count = 1;
        int width = 0;
        bool operator==(const GridColumns&) const = default;
    };
    static constexpr int minColumnWidth = 140;
    static constexpr int maxColumnWidth = 220;
    static constexpr int columnSpacing = 10;
    static GridColumns gridColumns(int width);

private:
    void setState(State state);
    void changed() const {
        if (onChange) onChange();
    }

    platform::cloud::CKShareMetadata metadata_;
    SharedGalleryService& service_;
    Ports ports_;
    State state_;
    std::set<std::string> downloading_;
    std::optional<platform::cloud::RecordZoneID> zoneID_;
    CKDatabaseScope scope_ = CKDatabaseScope::sharedScope;
    std::uint64_t attempt_ = 0;
    // Work coming back to the main thread after the model is gone does nothing.
    std::shared_ptr<SharedGalleryViewModel*> self_;
};

}  // namespace quillmarsh
