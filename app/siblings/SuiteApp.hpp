// The fixed table of the suite's sibling applications (key, display name,
// URL scheme, known desktop-entry identifiers, symbol), the links to their
// documents and the choice of the installed copy that receives a link. The
// table is constant data for any thread; lookups run on the main thread.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/siblings/SuiteAppWorkspace.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct SuiteAppRejectedCopy {
    platform::URL url;
    std::string why;

    bool operator==(const SuiteAppRejectedCopy&) const = default;
};

struct SuiteAppLocation {
    platform::URL url;  // the chosen copy's desktop entry
    std::optional<RunningApplication> running;
    std::string reason;
    std::vector<RunningApplication> unsuitableRunning;
    std::vector<SuiteAppRejectedCopy> rejected;
};

enum class SuiteAppAvailability { available, tooOld, notInstalled };

struct SuiteAppLookup {
    struct TooOld {
        std::vector<SuiteAppRejectedCopy> rejected;
    };
    struct NotInstalled {};
    std::variant<SuiteAppLocation, TooOld, NotInstalled> result;

    const SuiteAppLocation* found() const { return std::get_if<SuiteAppLocation>(&result); }
    SuiteAppAvailability availability() const {
        return static_cast<SuiteAppAvailability>(result.index());
    }
};

struct SuiteApp {
    std::string_view key;                         // identity, also the appKey of its documents
    std::string_view name;                        // display name
    std::string_view scheme;                      // lower case
    std::span<const std::string_view> bundleIDs;  // in order of preference
    std::string_view systemImage;

    bool operator==(const SuiteApp& other) const {
        return key == other.key && name == other.name && scheme == other.scheme &&
               std::ranges::equal(bundleIDs, other.bundleIDs) && systemImage == other.systemImage;
    }

    // The row whose key equals `key` exactly (case-sensitive), or none.
    static std::optional<SuiteApp> forKey(std::string_view key);
    // The first row that lists the identifier, or none.
    static std::optional<SuiteApp> forBundleID(std::string_view bundleID);

    // SCHEME://suite-doc?id=UUID, the identifier in upper case.
    std::optional<platform::URL> documentLink(const platform::UUID& id) const;

    // The copy that should receive this application's links: a suitable
    // running copy, else the best installed copy per identifier, else the
    // program the desktop opens the scheme with, when it declares the scheme.
    SuiteAppLookup lookup() const;
    SuiteAppLookup lookup(SuiteAppWorkspace& workspace) const;
    // True when the copy is rejected; each real path enters `rejected` once.
    bool checkCopy(const platform::URL& copy, std::vector<SuiteAppRejectedCopy>& rejected) const;
    // The newest suitable copy of one identifier, or the remembered last-run
    // copy, with the reason.
    std::optional<std::pair<platform::URL, std::string>> bestCopy(
        SuiteAppWorkspace& workspace, std::string_view bundleID,
        std::vector<SuiteAppRejectedCopy>& rejected) const;

    // The later of the entry's and its program's modification dates; the
    // distant past when neither can be read.
    static platform::Date buildDate(const platform::URL& copy);
    // 2025-03-14T09:26:53 (UTC).
    static std::string dateStamp(platform::Date date);
    // Below the user's trash or in a ".Trash" / ".Trash-<uid>" folder.
    static bool isInTrash(const platform::URL& copy);
};

namespace suiteappids {
// The identifiers under which each sibling application is published.
inline constexpr std::array<std::string_view, 2> penwhistle{"penw.edit.com",
                                                            "penw.edit.com.direct"};
inline constexpr std::array<std::string_view, 1> tamberly{"tamberly.editor.com"};
inline constexpr std::array<std::string_view, 1> orvel{"orvel.editor.com"};
inline constexpr std::array<std::string_view, 1> zelko{"zelko.app.com"};
inline constexpr std::array<std::string_view, 2> marrowleaf{"marrowleaf.app.com",
                                                            "marrowleaf.app.com.direct"};
}  // namespace suiteappids

// clang-format off
inline constexpr std::array<SuiteApp, 5> suiteApps{{
    {"penwhistle", "Penwhistle", "penwedit", suiteappids::penwhistle, "pencil.and.outline"},
    {"tamberly", "Tamberly", "tamberly", suiteappids::tamberly, "doc.richtext"},
    {"orvel", "Orvel", "orvelapp", suiteappids::orvel, "camera.filters"},
    {"zelko", "Zelko", "zelkoapp", suiteappids::zelko, "camera.aperture"},
    {"marrowleaf", "Marrowleaf", "marrowleafapp", suiteappids::marrowleaf, "doc.text.magnifyingglass"},
}};
// clang-format on

}  // namespace quillmarsh
