// The XMP Data tab's loaded state: the image's XMP model from the memoised
// reader, where its sidecar is (or would be written) and the sidecar's text,
// all read on the global user-initiated queue and kept on the main queue. Each load has a
// generation, so an answer for an earlier selection never replaces a later one. Main thread, except
// the loader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/xmp/XMPMetadata.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct XMPDataLoad {
    std::optional<XMPMetadata> metadata;
    bool sidecarExists = false;
    std::string sidecarPath;
    std::string rawXML;  // empty unless the sidecar exists and is UTF-8
};

class XMPDataModel : public std::enable_shared_from_this<XMPDataModel> {
public:
    using Loader = std::function<XMPDataLoad(const platform::URL&)>;
    static XMPDataLoad loadFromDisk(const platform::URL& imageURL);

    static std::shared_ptr<XMPDataModel> make(Loader loader = loadFromDisk);

    // The selected image file, or none (which clears the state at once).
    void load(std::optional<platform::URL> file);

    const std::optional<platform::URL>& file() const { return file_; }
    const XMPDataLoad& state() const { return state_; }

    // Told on the main thread: after a load applied (`loaded` true) or the
    // file changed.
    std::function<void(bool loaded)> onChange;

private:
    explicit XMPDataModel(Loader loader) : loader_(std::move(loader)) {}
    void changed(bool loaded) const {
        if (onChange) onChange(loaded);
    }

    Loader loader_;
    std::optional<platform::URL> file_;
    XMPDataLoad state_;
    std::uint64_t generation_ = 0;
};

}  // namespace quillmarsh
