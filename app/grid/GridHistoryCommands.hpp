// The History submenu's commands: revert a photo to a stored version of its
// develop settings (the current state is kept as a version first), or make a
// new alias file of the photo that carries the version. Started on the main
// thread; the work runs on the given queues.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/grid/MGGridItem.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class GridHistoryCommands {
public:
    struct Services {
        std::function<bool(const platform::URL& image)> isOpenInEditor;
        // An informational alert with "OK".
        std::function<void(const std::string& message, const std::string& text)> inform;
        // A warning alert; true for the first button.
        std::function<bool(const std::string& message, const std::string& text,
                           const std::string& accept, const std::string& cancel)>
            ask;
        // The image cache's 256-pixel picture of the image as PNG; any thread.
        std::function<std::optional<platform::Data>(const platform::URL& image)> currentPicture;
        // Whether a command given now still applies once its work starts.
        std::function<std::function<bool()>(const std::string& action, const platform::URL&)> scope;
        std::function<void()> refreshFolder;
        std::function<void(const std::string&)> log;
        GridReadOnlyShareCheck readOnlyShare;
    };

    explicit GridHistoryCommands(Services services,
                                 platform::DispatchQueue revertQueue =
                                     platform::DispatchQueue::global(platform::QoS::utility),
                                 platform::DispatchQueue branchQueue =
                                     platform::DispatchQueue::global(platform::QoS::userInitiated));

    void revert(const platform::URL& image, const platform::URL& versionFile);
    void branch(const platform::URL& image, const platform::URL& versionFile);

    // "Revert to the version of <date>[ by <origin>]?"
    static std::string revertQuestion(const cameraraw::RawEditHistory::StoredVersion& version);

private:
    std::optional<cameraraw::RawEditHistory::StoredVersion> read(const platform::URL& file) const;

    Services services_;
    platform::DispatchQueue revertQueue_;
    platform::DispatchQueue branchQueue_;
};

}  // namespace quillmarsh
