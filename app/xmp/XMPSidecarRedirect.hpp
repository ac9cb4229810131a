// The two process-wide hooks through which another component takes over the
// sidecars of some images (the offline disk shadow, installed at launch).
// Any thread; both hooks are empty until installed and then only read.
#pragma once

#include <functional>
#include <optional>

#include "platform/URL.hpp"

namespace quillmarsh {

class XMPSidecarRedirect {
public:
    // Image URL -> the file that holds its sidecar instead of the image's folder,
    // or none when the redirect does not apply to that image.
    using Resolve = std::function<std::optional<platform::URL>(const platform::URL& imageURL)>;
    // Told the image URL after each attempt to write its sidecar.
    using DidWriteSidecar = std::function<void(const platform::URL& imageURL)>;

    XMPSidecarRedirect() = delete;

    static Resolve resolve();
    static void setResolve(Resolve hook);
    static bool hasResolve();
    static DidWriteSidecar didWriteSidecar();
    static void setDidWriteSidecar(DidWriteSidecar hook);
    static bool hasDidWriteSidecar();

    // The installed resolve's answer; none without a hook.
    static std::optional<platform::URL> resolvedSidecarURL(const platform::URL& imageURL);
    // Calls the installed didWriteSidecar, if any.
    static void notifyDidWriteSidecar(const platform::URL& imageURL);
};

}  // namespace quillmarsh
