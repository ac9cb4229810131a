/*
 * Sorts a file into a family by its extension, reads that family's stored choice and turns it into
 * a menu title, an edit target or a launch. An application choice passes through
 * `resolvedApplicationURL`, which may find nothing, so the titles, the edit target and `open` each
 * have a system-default branch for that case. Two memos keep the results of application lookups
 * per family: `setChoice` drops one family's resolved entry, `applicationsChanged` empties both.
 * The opener, the lookup and each memo have their own mutex, and it is released before an opener,
 * a lookup or the desktop is called.
 */
#include "app/preferences/OpenWithPreferences.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "app/log/FileLogger.hpp"
#include "app/preferences/PreferencesDefaults.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/Applications.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"

namespace quillmarsh {

namespace {

using platform::URL;

// The table's `rawValue` is part of the key on disk, so renaming one there would leave users'
// stored choices unread under the old key. For `pdf` the key is the prefix followed by "pdf", and
// `pathKey` adds ".path" to that.
std::string mainKey(OpenWithFamily family) {
    return std::string(PreferencesDefaults::openWithPrefix) +
           std::string(openWithFamilyInfo(family).rawValue);
}
std::string pathKey(OpenWithFamily family) {
    return mainKey(family) + ".path";
}

// Guards the function returned by `installedOpener`; touch that reference only while holding this.
// The mutex is constant-initialised and the function is built on first use, so an opener can be
// installed even while other files' statics are being set up.
std::mutex openerLock;
OpenWithPreferences::RawEditorOpener& installedOpener() {
    static OpenWithPreferences::RawEditorOpener opener;
    return opener;
}

// `rawEditorOpener` hands back a copy and has released its lock by the time the opener runs. An
// opener that calls `setRawEditorOpener` therefore does not deadlock on the non-recursive mutex.
void openInRawEditorNow(const URL& url) {
    if (auto opener = OpenWithPreferences::rawEditorOpener()) opener(url);
}

// The desktop's answer is not looked at.
void openWithSystemDefault(const URL& url) {
    platform::Workspace::openURLs({url}, std::nullopt, [](auto) {});
}

// One memo table with its own lock, never held while the desktop is asked.
template <class Value>
struct FamilyMemo {
    // Users lock this to read, unlock, compute, then lock again to store. Two threads that miss
    // together both do the lookup, and the later store replaces the earlier one.
    std::mutex lock;
    std::map<OpenWithFamily, Value> entries;
};
// The value is itself optional: no entry means the family was not looked up yet, while an entry
// holding none means it was and no application was found.
FamilyMemo<std::optional<URL>>& resolvedMemo() {
    static FamilyMemo<std::optional<URL>> memo;
    return memo;
}
// Holds what `defaultChoice` found. It does not depend on the stored choices, so `setChoice`
// leaves it alone.
FamilyMemo<OpenWithChoice>& defaultMemo() {
    static FamilyMemo<OpenWithChoice> memo;
    return memo;
}

std::mutex lookupLock;
OpenWithPreferences::ApplicationLookup& installedLookup() {
    static OpenWithPreferences::ApplicationLookup lookup;
    return lookup;
}
// Copies the installed lookup under the lock and calls the copy outside it, so a lookup may itself
// replace the lookup. An empty function means the desktop's own entries are searched.
std::optional<URL> lookUpApplication(std::string_view identifier) {
    OpenWithPreferences::ApplicationLookup lookup;
    {
        std::lock_guard lock(lookupLock);
        lookup = installedLookup();
    }
    return lookup ? lookup(identifier) : platform::Applications::urlForApplication(identifier);
}

// The applications a family prefers when nothing is chosen, in order. The
// sibling programs' identifiers are settings of the build; none of them has a
// desktop entry on this system unless installed under that name.
std::vector<std::string_view> preferredApplications(OpenWithFamily family) {
    // The first identifier that is installed wins in `defaultChoice`. Families in the default
    // branch get an empty list and so end at the system's default application.
    switch (family) {
        case OpenWithFamily::vector: return {"penw.edit.com", "penw.edit.com.direct"};
        case OpenWithFamily::pdf: return {"marrowleaf.pdf.com", "marrowleaf.pdf.com.direct"};
        case OpenWithFamily::layered:
            return {"kestrelgrain.pro.com", "kestrelgrain.pro.com.direct", "com.adobe.Photoshop"};
        default: return {};
    }
}

std::optional<URL> defaultApplication(const URL& file) {
    if (auto application = platform::Applications::defaultApplicationForFile(file))
        return application->entry;
    return std::nullopt;
}

}  // namespace

// Indexes the table by the enumerator's value, with no bounds check. A new family needs its row at
// the same position as in the enumeration, or every key and title after it belongs to the wrong
// family.
const OpenWithFamilyInfo& openWithFamilyInfo(OpenWithFamily family) {
    return openWithFamilies[static_cast<std::size_t>(family)];
}

// The first match decides, by lowercased extension alone; the file is not read. "Scan.PDF" gives
// `pdf`, and the PDF test comes before the vector set so that it holds whatever that set lists.
// Anything unmatched, including a name with no extension, is `images`.
OpenWithFamily OpenWithPreferences::family(const URL& url) {
    using platform::FileTypes;
    const std::string ext = platform::FileFacts::lowercasedExtension(url);
    if (platform::FileFacts::cameraRawExtensions.contains(ext) ||
        FileTypes::x3fRawExtensions.contains(ext))
        return OpenWithFamily::raw;
    if (ext == "psd" || ext == "psb") return OpenWithFamily::layered;
    if (ext == "idml" || ext == "indd") return OpenWithFamily::indesign;
    if (ext == "pdf") return OpenWithFamily::pdf;
    if (FileTypes::vectorDocumentExtensions.contains(ext)) return OpenWithFamily::vector;
    return OpenWithFamily::images;
}

// Reads the main key as one of four things: nothing, the system marker, this program's marker, or
// an application. An empty string counts as nothing stored.
OpenWithChoice OpenWithPreferences::choice(OpenWithFamily family) {
    auto& defaults = platform::UserDefaults::standard();
    const auto stored = defaults.stringForKey(mainKey(family));
    if (!stored || stored->empty()) {
        // With nothing stored, only the families in the default branch search for installed
        // applications. For `images` the answer here is the system default, although `editTarget`
        // sends an unset `images` file to this program.
        switch (family) {
            case OpenWithFamily::images:
            case OpenWithFamily::indesign:
                return OpenWithSystemDefault{};
            case OpenWithFamily::raw:
                return OpenWithQuillmarsh{};
            default:
                return defaultChoice(family);
        }
    }
    if (*stored == openWithSystemMarker) return OpenWithSystemDefault{};
    if (*stored == openWithThisApplicationMarker) {
        // The marker for this program counts only where the table offers it. Stored under `pdf`,
        // it reads as the system default.
        if (openWithFamilyInfo(family).offersThisApplication) return OpenWithQuillmarsh{};
        return OpenWithSystemDefault{};
    }
    const auto path = defaults.stringForKey(pathKey(family));
    OpenWithApplication application;
    // The main key holds an identifier, or a path when the application has none; a leading slash
    // tells them apart. "/opt/tool" gives no identifier and that path, while "org.example.Tool"
    // becomes the identifier, with its path taken from the second key.
    if (!stored->starts_with('/')) application.bundleID = *stored;
    application.path = path && !path->empty() ? *path : *stored;
    return application;
}

// Finds the first preferred application installed and remembers the answer, the system default
// included. An application installed later is therefore not noticed until `applicationsChanged`
// empties the memo.
OpenWithChoice OpenWithPreferences::defaultChoice(OpenWithFamily family) {
    auto& memo = defaultMemo();
    {
        std::lock_guard lock(memo.lock);
        if (auto found = memo.entries.find(family); found != memo.entries.end())
            return found->second;
    }
    OpenWithChoice answer = OpenWithSystemDefault{};
    for (std::string_view identifier : preferredApplications(family)) {
        if (auto entry = lookUpApplication(identifier)) {
            answer = OpenWithApplication{std::string(identifier), entry->path()};
            break;
        }
    }
    std::lock_guard lock(memo.lock);
    memo.entries[family] = answer;
    return answer;
}

// Tells a system default the user picked, stored as a marker, from one that `choice` returns
// because nothing is stored. `editTarget` treats the two differently for `images`.
bool OpenWithPreferences::hasExplicitChoice(OpenWithFamily family) {
    const auto stored = platform::UserDefaults::standard().stringForKey(mainKey(family));
    return stored && !stored->empty();
}

void OpenWithPreferences::setChoice(const OpenWithChoice& choice, OpenWithFamily family) {
    {
        auto& memo = resolvedMemo();
        std::lock_guard lock(memo.lock);
        // Without this the family would go on resolving to the application chosen before, since
        // `resolvedApplicationURL` answers from its memo without reading the defaults.
        memo.entries.erase(family);
    }
    auto& defaults = platform::UserDefaults::standard();
    if (const auto* application = std::get_if<OpenWithApplication>(&choice)) {
        // The main key takes the identifier if there is one, else the path; the path key takes the
        // path in both cases, so `choice` can rebuild the pair.
        defaults.set(mainKey(family),
                     platform::Value(application->bundleID.value_or(application->path)));
        defaults.set(pathKey(family), platform::Value(application->path));
    } else {
        const bool here = std::holds_alternative<OpenWithQuillmarsh>(choice);
        defaults.set(mainKey(family),
                     platform::Value(
                         std::string(here ? openWithThisApplicationMarker : openWithSystemMarker)));
        defaults.removeObject(pathKey(family));
    }
}

std::optional<URL> OpenWithPreferences::resolvedApplicationURL(OpenWithFamily family) {
    auto& memo = resolvedMemo();
    {
        std::lock_guard lock(memo.lock);
        if (auto found = memo.entries.find(family); found != memo.entries.end())
            return found->second;
    }
    std::optional<URL> answer;
    const auto chosen = choice(family);
    if (const auto* application = std::get_if<OpenWithApplication>(&chosen)) {
        // The identifier is tried first, so an application that has moved is still found at its
        // new entry. The stored path serves only when that finds nothing, and only if something
        // exists there.
        if (application->bundleID && !application->bundleID->empty())
            answer = lookUpApplication(*application->bundleID);
        if (!answer && !application->path.empty() && platform::FileSystem::exists(application->path))
            answer = URL::fileURL(application->path);
    }
    std::lock_guard lock(memo.lock);
    memo.entries[family] = answer;
    return answer;
}

void OpenWithPreferences::setApplicationLookupForTesting(ApplicationLookup lookup) {
    {
        std::lock_guard lock(lookupLock);
        installedLookup() = std::move(lookup);
    }
    // Runs after the new lookup is in place and its lock released, so the next question goes to
    // the new lookup and not to answers remembered from the old one.
    applicationsChanged();
}

void OpenWithPreferences::applicationsChanged() {
    {
        // The inner scope releases this memo's lock before the other is taken. No thread ever
        // holds both, so there is no lock order to keep.
        auto& resolved = resolvedMemo();
        std::lock_guard lock(resolved.lock);
        resolved.entries.clear();
    }
    auto& defaults = defaultMemo();
    std::lock_guard lock(defaults.lock);
    defaults.entries.clear();
}

std::vector<std::string_view> OpenWithPreferences::mimeTypes(OpenWithFamily family) {
    switch (family) {
        case OpenWithFamily::images:
            return {"image/jpeg", "image/png", "image/tiff", "image/heic", "image/heif"};
        case OpenWithFamily::raw:
            return {"image/x-dcraw",        "image/x-canon-cr2",   "image/x-canon-cr3",
                    "image/x-nikon-nef",    "image/x-sony-arw",    "image/x-fuji-raf",
                    "image/x-adobe-dng",    "image/x-olympus-orf", "image/x-panasonic-rw2",
                    "image/x-pentax-pef",   "image/x-samsung-srw", "image/x-kodak-kdc",
                    "image/x-sigma-x3f"};
        case OpenWithFamily::vector:
            return {"image/svg+xml", "application/illustrator", "image/x-eps",
                    "application/postscript"};
        case OpenWithFamily::pdf:
            return {"application/pdf"};
        case OpenWithFamily::indesign:
            return {"application/x-idml", "application/x-indesign"};
        case OpenWithFamily::layered:
            return {"image/vnd.adobe.photoshop", "image/x-psd", "image/x-psb"};
    }
    // Every enumerator returns above; this is reached only by a value cast from outside the
    // enumeration.
    return {};
}

std::vector<OpenWithPreferences::Candidate> OpenWithPreferences::candidates(
    OpenWithFamily family) {
    std::vector<Candidate> found;
    for (std::string_view type : mimeTypes(family)) {
        for (auto& application : platform::Applications::applicationsForType(type)) {
            if (application.identifier == ownApplicationID) continue;
            const std::string path = application.entry.path();
            // An application that opens several of the family's types is reported once for each.
            // One that handles both image/jpeg and image/png is kept from the first type and
            // skipped at the second.
            if (std::ranges::any_of(found, [&](const Candidate& c) { return c.url.path() == path; }))
                continue;
            found.push_back({application.entry, application.identifier, application.name});
        }
    }
    sortByName(found);
    return found;
}

void OpenWithPreferences::sortByName(std::vector<Candidate>& candidates) {
    // The sort is stable, so applications whose names compare equal stay in the order in which the
    // types turned them up.
    std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
        return platform::Text::localizedStandardCompare(a.name, b.name) < 0;
    });
}

OpenWithPreferences::EditTarget OpenWithPreferences::editTarget(const URL& url) {
    const OpenWithFamily f = family(url);
    const auto chosen = choice(f);
    if (std::holds_alternative<OpenWithApplication>(chosen)) {
        // A chosen application that cannot be found falls back to the system default, as in
        // `open`.
        if (auto resolved = resolvedApplicationURL(f)) return EditInApplication{*resolved};
        return EditInSystemDefault{defaultApplication(url)};
    }
    if (std::holds_alternative<OpenWithQuillmarsh>(chosen)) return EditInQuillmarsh{};
    // An `images` file with nothing stored is edited here, even though `choice` says system
    // default. Once the user picks the system default the marker is stored, this test fails and
    // the file goes to the system's application.
    if ((f == OpenWithFamily::images || f == OpenWithFamily::raw) && !hasExplicitChoice(f))
        return EditInQuillmarsh{};
    return EditInSystemDefault{defaultApplication(url)};
}

std::string OpenWithPreferences::displayName(const URL& application) {
    // A desktop entry supplies its own name. If it cannot be read or its name is empty, the file
    // name is used, ".desktop" ending included.
    if (application.pathExtension() == "desktop")
        if (const auto entry = platform::Applications::readEntry(application.path());
            entry && !entry->name.empty())
            return entry->name;
    std::string name = application.lastPathComponent();
    for (auto at = name.find(".app"); at != std::string::npos; at = name.find(".app"))
        name.erase(at, 4);
    return name;
}

std::string OpenWithPreferences::editMenuTitle(const URL& url) {
    // The title comes from the same `editTarget` that names the destination, so the two agree. An
    // unset JPEG reads "Edit"; after the system default is picked it reads "Open in Default App".
    const auto target = editTarget(url);
    if (const auto* application = std::get_if<EditInApplication>(&target))
        return platform::L10n::format(platform::L10n::text("Edit in %@", "Edit in %@"),
                                      displayName(application->url));
    if (std::holds_alternative<EditInSystemDefault>(target))
        return platform::L10n::text("Open in Default App", "Open in Default App");
    return platform::L10n::text("Edit", "Edit");
}

std::string OpenWithPreferences::openMenuTitle(const URL& url) {
    const OpenWithFamily f = family(url);
    const auto chosen = choice(f);
    const auto openWith = [](std::string_view name) {
        return platform::L10n::format(platform::L10n::text("Open With %@", "Open With %@"), name);
    };
    if (std::holds_alternative<OpenWithQuillmarsh>(chosen)) return openWith("Quillmarsh");
    if (std::holds_alternative<OpenWithApplication>(chosen)) {
        if (auto resolved = resolvedApplicationURL(f)) return openWith(displayName(*resolved));
    }
    // Reached for the system default and also for a chosen application that is not found, which
    // `open` hands to the system as well.
    return platform::L10n::text("Open in Default App", "Open in Default App");
}

void OpenWithPreferences::open(const std::vector<URL>& urls) {
    // A list of pairs keeps families in order of first appearance and files in their given order.
    // For a.jpg, b.cr2, c.png it holds `images` with a.jpg and c.png, then `raw` with b.cr2.
    std::vector<std::pair<OpenWithFamily, std::vector<URL>>> groups;
    for (const auto& url : urls) {
        const URL standardized = url.standardized();
        const OpenWithFamily f = family(standardized);
        auto group =
            std::ranges::find(groups, f, &std::pair<OpenWithFamily, std::vector<URL>>::first);
        // `insert` returns an iterator into the list as it is after any reallocation, so `group`
        // is valid on the next line.
        if (group == groups.end()) group = groups.insert(groups.end(), {f, {}});
        group->second.push_back(standardized);
    }
    for (const auto& [f, files] : groups) {
        const auto chosen = choice(f);
        if (std::holds_alternative<OpenWithQuillmarsh>(chosen)) {
            for (const auto& file : files) edit(file);
        } else if (std::holds_alternative<OpenWithSystemDefault>(chosen)) {
            for (const auto& file : files) openWithSystemDefault(file);
        } else if (auto application = resolvedApplicationURL(f)) {
            // Owns a copy of the name and is itself copied into the callback below, which may run
            // after `application` and this loop pass are gone. A failed launch is only logged; the
            // system default is not tried.
            const auto failed =
                [name = application->lastPathComponent()](const platform::WorkspaceError& error) {
                    logLine("❌ OPEN WITH: " + logValue(name) +
                            " non ha aperto i file: " + logValue(error.description()));
                };
            // A desktop entry is launched through `Applications::open`, whose result is checked at
            // once; any other path goes to the workspace, which reports through the callback.
            if (!application->path().ends_with(".desktop"))
                platform::Workspace::openURLs(files, application, [failed](auto opened) {
                    if (!opened) failed(opened.error());
                });
            else if (auto opened = platform::Applications::open(files, *application); !opened)
                failed(opened.error());
        } else {
            logLine("⚠️ OPEN WITH: l'app scelta per " +
                    std::string(openWithFamilyInfo(f).rawValue) +
                    " non è installata — uso il default di sistema");
            for (const auto& file : files) openWithSystemDefault(file);
        }
    }
}

void OpenWithPreferences::edit(const URL& url) {
    if (platform::DispatchQueue::isMainThread()) {
        openInRawEditorNow(url);
    } else {
        // The URL is captured by copy because the caller's may be gone when the main queue gets to
        // it. The opener is fetched at that moment too, so one installed in between is used.
        platform::DispatchQueue::main().async([url] { openInRawEditorNow(url); });
    }
}

OpenWithPreferences::RawEditorOpener OpenWithPreferences::rawEditorOpener() {
    std::lock_guard lock(openerLock);
    return installedOpener();
}

void OpenWithPreferences::setRawEditorOpener(RawEditorOpener opener) {
    std::lock_guard lock(openerLock);
    installedOpener() = std::move(opener);
}

bool OpenWithPreferences::hasRawEditorOpener() {
    std::lock_guard lock(openerLock);
    return static_cast<bool>(installedOpener());
}

}  // namespace quillmarsh
