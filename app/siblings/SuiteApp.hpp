// The fixed table of the suite's sibling applications: key, display name,
// URL scheme, known application identifiers and symbol; the links to their
// documents and the opening of a document in its application. The table is
// constant data for any thread; opening runs on the main thread.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "app/folders/SuiteDocumentCatalog.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct SuiteApp {
    std::string_view key;                         // identity, also the appKey of its documents
    std::string_view name;                        // display name
    std::string_view scheme;                      // lower case
    std::span<const std::string_view> bundleIDs;  // in order of preference
    std::string_view systemImage;

    // The row whose key equals `key` exactly (case-sensitive), or none.
    static std::optional<SuiteApp> forKey(std::string_view key);

    // SCHEME://suite-doc?id=UUID, the identifier in upper case.
    std::optional<platform::URL> documentLink(const platform::UUID& id) const;
    // The desktop entry of the first of its identifiers installed here;
    // none when it is not installed.
    std::optional<platform::URL> lookup() const;
    // Hands the document's link to its application; false (and a log line
    // when the application is missing) when nothing was opened.
    static bool open(const SuiteCatalogEntry& entry);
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
