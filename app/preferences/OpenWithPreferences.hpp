// Which program opens and edits each family of files: a chosen application,
// the system's default application, or this program's RAW editor. The choice
// of a family lives in the user defaults; everything else is computed on each
// call. Any thread; edits reach the RAW editor on the main thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

enum class OpenWithFamily { images, raw, vector, pdf, indesign, layered };

struct OpenWithFamilyInfo {
    OpenWithFamily family;
    std::string_view rawValue;  // also the word in the defaults keys
    std::string_view title;     // English, also the localisation key
    std::string_view subtitle;
    bool offersThisApplication;
};

// clang-format off
// Every family in enumeration order.
inline constexpr std::array<OpenWithFamilyInfo, 6> openWithFamilies{{
    {OpenWithFamily::images, "images", "Images",
     "JPEG, PNG, TIFF, HEIC and every other photo the grid shows", true},
    {OpenWithFamily::raw, "raw", "RAW images", "Camera RAW files (CR2, CR3, NEF, ARW, DNG…)", true},
    {OpenWithFamily::vector, "vector", "Vector documents", "SVG, Illustrator, EPS and PostScript", false},
    {OpenWithFamily::pdf, "pdf", "PDF", "PDF documents", false},
    {OpenWithFamily::indesign, "indesign", "InDesign",
     "IDML and INDD — support for these files is coming later", false},
    {OpenWithFamily::layered, "layered", "Layered images",
     "PSD and PSB — edited in Orvel or another image editor, never here", false},
}};
// clang-format on

inline constexpr std::string_view openWithSystemMarker = "__system__";
inline constexpr std::string_view openWithThisApplicationMarker = "__quillmarsh__";

const OpenWithFamilyInfo& openWithFamilyInfo(OpenWithFamily family);

// An application the user chose: its identifier (none for an application
// known only by its path) and its path.
struct OpenWithApplication {
    std::optional<std::string> bundleID;
    std::string path;
    bool operator==(const OpenWithApplication&) const = default;
};
struct OpenWithSystemDefault {
    bool operator==(const OpenWithSystemDefault&) const = default;
};
struct OpenWithQuillmarsh {
    bool operator==(const OpenWithQuillmarsh&) const = default;
};
using OpenWithChoice = std::variant<OpenWithApplication, OpenWithSystemDefault, OpenWithQuillmarsh>;

class OpenWithPreferences {
public:
    // Where an edit of one file goes.
    struct EditInApplication {
        platform::URL url;
        bool operator==(const EditInApplication&) const = default;
    };
    struct EditInSystemDefault {
        std::optional<platform::URL> application;  // none: the system names none
        bool operator==(const EditInSystemDefault&) const = default;
    };
    struct EditInQuillmarsh {
        bool operator==(const EditInQuillmarsh&) const = default;
    };
    using EditTarget = std::variant<EditInApplication, EditInSystemDefault, EditInQuillmarsh>;

    // One installed application that can open a family: its desktop entry,
    // identifier and name. Identity: the entry's path.
    struct Candidate {
        platform::URL url;
        std::optional<std::string> bundleID;
        std::string name;
        bool operator==(const Candidate&) const = default;
    };
    // By name as a file browser orders them, case and accents aside.
    static void sortByName(std::vector<Candidate>& candidates);

    // Opens a file in this program's RAW editor; main thread.
    using RawEditorOpener = std::function<void(const platform::URL&)>;

    OpenWithPreferences() = delete;

    static OpenWithFamily family(const platform::URL& url);
    static OpenWithChoice choice(OpenWithFamily family);
    static OpenWithChoice defaultChoice(OpenWithFamily family);
    static bool hasExplicitChoice(OpenWithFamily family);
    static void setChoice(const OpenWithChoice& choice, OpenWithFamily family);
    // The chosen application found on disk; none for the other choices.
    // Remembered per family (a miss too) until its choice is set or the
    // installed applications change.
    static std::optional<platform::URL> resolvedApplicationURL(OpenWithFamily family);

    // The applications that open the family's types, this program left out,
    // each entry once, sorted by name (localised, case-insensitive).
    static std::vector<Candidate> candidates(OpenWithFamily family);
    // The desktop's types of a family, in the order they are asked.
    static std::vector<std::string_view> mimeTypes(OpenWithFamily family);
    // This program's own desktop identifier.
    static constexpr std::string_view ownApplicationID = "com.mossgardener.Quillmarsh.desktop";

    static EditTarget editTarget(const platform::URL& url);
    // "Edit in %@", "Open in Default App" or "Edit".
    static std::string editMenuTitle(const platform::URL& url);
    // "Open With %@" or "Open in Default App".
    static std::string openMenuTitle(const platform::URL& url);
    // The application's name: its file name without every ".app".
    static std::string displayName(const platform::URL& application);

    // Opens the files, grouped by family, as each family's choice says.
    static void open(const std::vector<platform::URL>& urls);
    // Opens the file in the RAW editor (hops to the main queue from elsewhere).
    static void edit(const platform::URL& url);

    // Finds an installed application's entry by its identifier; the
    // desktop's entries unless a test replaces it (empty: the desktop again).
    using ApplicationLookup = std::function<std::optional<platform::URL>(std::string_view)>;
    static void setApplicationLookupForTesting(ApplicationLookup lookup);
    // Forgets what the memos found (the stored choices stay). Nothing calls
    // it while the program runs: an application installed, moved or removed
    // meanwhile is seen after `setChoice` for its family or a restart; tests
    // start from empty memos with it.
    static void applicationsChanged();

    // Installed by the RAW editor; until then edits are only logged.
    static RawEditorOpener rawEditorOpener();
    static void setRawEditorOpener(RawEditorOpener opener);
    static bool hasRawEditorOpener();
};

}  // namespace quillmarsh
