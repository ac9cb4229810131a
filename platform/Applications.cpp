/*
 * Finds installed desktop applications and starts them, partly through GIO and partly by reading
 * entry files and mimeapps.list directly. An identifier is turned into candidate paths in the
 * applications folders, with the user's own folder first. From there urlForApplication accepts
 * only what GIO can load, while urlsForApplication asks readEntry, which keeps parsed entries in a
 * cache behind a mutex. To open files, the entry's Exec line goes through commandLines, and each
 * argument list that comes out is handed to Workspace::launch.
 */
#include "platform/Applications.hpp"

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Paths.hpp"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Declared early because applicationFolders needs it, while its body relies on splitList further
// down.
std::vector<fs::path> pathList(const char* variable, std::string_view fallback);

// The order is the precedence: lookups that stop at the first match let an entry in the user's
// folder win over a system one.
std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders{Paths::dataHome() / "applications"};
    for (const fs::path& dir : pathList("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/"))
        folders.push_back(dir / "applications");
    return folders;
}

struct AppInfoDeleter {
    void operator()(GDesktopAppInfo* info) const { g_object_unref(info); }
};
using AppInfo = std::unique_ptr<GDesktopAppInfo, AppInfoDeleter>;

// A valid application entry whose program exists (GIO refuses the others),
// not hidden.
AppInfo loadEntry(const fs::path& file) {
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing.
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return nullptr;
    AppInfo info(g_desktop_app_info_new_from_filename(file.c_str()));
    if (info && g_desktop_app_info_get_is_hidden(info.get())) return nullptr;
    return info;
}

// The entry files an identifier may name in one applications folder.
std::vector<fs::path> entryCandidates(const fs::path& folder, std::string_view identifier) {
    std::string name(identifier);
    if (!name.ends_with(".desktop")) name += ".desktop";
    std::vector<fs::path> candidates{folder / name};
    // "vendor-app.desktop" may stand for "vendor/app.desktop".
    for (std::size_t dash = name.find('-'); dash != std::string::npos;
         dash = name.find('-', dash + 1)) {
        // Each candidate turns a single dash into a folder: "a-b-c" yields "a-b-c.desktop",
        // "a/b-c.desktop" and "a-b/c.desktop", tried in that order.
        std::string nested = name;
        nested[dash] = '/';
        candidates.push_back(folder / nested);
    }
    return candidates;
}

// The identifier is joined to a folder path, so a slash in it would lead to files other than the
// ones meant.
bool validIdentifier(std::string_view identifier) {
    return !identifier.empty() && identifier.find('/') == std::string_view::npos &&
           identifier != "." && identifier != "..";
}

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// A missing key and an empty value both come back as an empty string. With `localized`, the
// translation for the current locale is preferred.
std::string keyString(GKeyFile* file, const char* key, bool localized = false) {
    constexpr const char* group = G_KEY_FILE_DESKTOP_GROUP;
    gchar* value = localized ? g_key_file_get_locale_string(file, group, key, nullptr, nullptr)
                             : g_key_file_get_string(file, group, key, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

// The non-empty pieces of a list between `separator`s.
std::vector<std::string> splitList(std::string_view list, char separator = ';') {
    std::vector<std::string> out;
    while (!list.empty()) {
        const auto at = list.find(separator);
        // A separator at the very start means an empty piece, which is skipped: "a;;b;" gives "a"
        // and "b". Without a separator left, the rest of the list is the last piece.
        if (at != 0) out.emplace_back(list.substr(0, at));
        list = at == std::string_view::npos ? std::string_view{} : list.substr(at + 1);
    }
    return out;
}

std::vector<fs::path> pathList(const char* variable, std::string_view fallback) {
    const char* value = std::getenv(variable);
    std::vector<fs::path> out;
    // A variable that is set but empty counts as unset and takes the fallback.
    for (const std::string& dir : splitList(value && *value ? value : fallback, ':'))
        out.emplace_back(dir);
    return out;
}

// For the field codes that want a path; an address that is no file has none, so it is passed
// whole.
std::string fileArgument(const URL& url) {
    return url.isFileURL() ? url.path() : url.absoluteString();
}

// A file URL is built anew from its path, so nothing but the path is carried into the argument.
std::string uriArgument(const URL& url) {
    return url.isFileURL() ? URL::fileURL(url.path()).absoluteString() : url.absoluteString();
}

}  // namespace

void Applications::observeInstalledChanges(std::function<void()> changed) {
    // The monitor lives for the process, as does the callback it carries.
    GAppInfoMonitor* monitor = g_app_info_monitor_get();
    // Each call connects one more callback, and none is ever disconnected. GIO emits the signal
    // from the main context, so a main loop has to be running for it to arrive.
    auto* callback = new std::function<void()>(std::move(changed));
    g_signal_connect(monitor, "changed",
                     G_CALLBACK(+[](GAppInfoMonitor*, gpointer data) {
                         (*static_cast<std::function<void()>*>(data))();
                     }),
                     callback);
}

std::optional<InstalledApplication> Applications::defaultApplicationForFile(const URL& file) {
    if (!file.isFileURL()) return std::nullopt;
    const std::string path = file.path();
    gboolean uncertain = FALSE;
    // Guesses from the name alone, as no data is passed: the file is not opened and need not
    // exist.
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    if (!type) return std::nullopt;
    GAppInfo* info = g_app_info_get_default_for_type(type, FALSE);
    g_free(type);
    if (!info) return std::nullopt;
    std::optional<InstalledApplication> found;
    if (G_IS_DESKTOP_APP_INFO(info)) {
        const char* entry = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
        const char* id = g_app_info_get_id(info);
        const char* name = g_app_info_get_display_name(info);
        // An application without an entry file cannot be given as a URL, so it counts as no
        // result. The strings belong to `info` and are copied here, before it is released.
        if (entry)
            found = InstalledApplication{id ? id : fs::path(entry).filename().string(),
                                         URL::fileURL(entry), name ? name : ""};
    }
    g_object_unref(info);
    return found;
}

std::optional<std::string> Applications::iconName(const URL& desktopEntry) {
    const AppInfo info = loadEntry(desktopEntry.path());
    if (!info) return std::nullopt;
    gchar* icon = g_desktop_app_info_get_string(info.get(), "Icon");
    std::optional<std::string> name;
    // Passed on as the entry has it, which may be a theme icon's name or a path; an empty value
    // counts as no icon.
    if (icon && *icon) name = icon;
    g_free(icon);
    return name;
}

std::vector<InstalledApplication> Applications::applicationsForType(std::string_view mimeType) {
    std::vector<InstalledApplication> found;
    const std::string type(mimeType);
    GList* all = g_app_info_get_all_for_type(type.c_str());
    for (GList* item = all; item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        // Skipping needs no release here, as the list is freed together with all its references
        // after the loop.
        if (!G_IS_DESKTOP_APP_INFO(info)) continue;
        const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
        const char* id = g_app_info_get_id(info);
        const char* name = g_app_info_get_display_name(info);
        if (!file || g_desktop_app_info_get_is_hidden(G_DESKTOP_APP_INFO(info))) continue;
        found.push_back({id ? id : fs::path(file).filename().string(), URL::fileURL(file),
                         name ? name : ""});
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

// Returns the first candidate that loadEntry accepts, so an entry whose program is missing is
// passed over in favour of one in a later folder.
std::optional<URL> Applications::urlForApplication(std::string_view identifier) {
    if (!validIdentifier(identifier)) return std::nullopt;
    for (const fs::path& folder : applicationFolders())
        for (const fs::path& candidate : entryCandidates(folder, identifier))
            if (loadEntry(candidate)) return URL::fileURL(candidate.string());
    return std::nullopt;
}

// Less strict than urlForApplication: entries that cannot be parsed or whose program is missing
// are included, and only those marked hidden are left out. Earlier folders come first.
std::vector<URL> Applications::urlsForApplication(std::string_view identifier) {
    std::vector<URL> urls;
    if (!validIdentifier(identifier)) return urls;
    for (const fs::path& folder : applicationFolders())
        for (const fs::path& candidate : entryCandidates(folder, identifier)) {
            std::error_code error;
            if (!fs::is_regular_file(candidate, error)) continue;
            const auto entry = readEntry(candidate);
            if (entry && entry->hidden) continue;
            urls.push_back(URL::fileURL(candidate.string()));
        }
    return urls;
}

namespace {

// What an entry file says, parsed once per state of the file (its size and
// modification time): lookups on the main thread then only stat the files.
struct ParsedEntry {
    // An empty `entry` is kept as well, so a file that failed to parse is not read again until its
    // size or time changes.
    std::int64_t size = 0, modified = 0;
    std::optional<Applications::DesktopEntry> entry;
};

// Leaves `program` unset, because the result is cached and the program's whereabouts may change;
// readEntry fills it in.
std::optional<Applications::DesktopEntry> parseEntry(const fs::path& file) {
    KeyFile keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    if (keyString(keys.get(), "Type") != "Application") return std::nullopt;
    const std::string exec = keyString(keys.get(), "Exec");
    gint count = 0;
    gchar** words = nullptr;
    // Fails on unbalanced quotes as well as on a line without words.
    if (exec.empty() || !g_shell_parse_argv(exec.c_str(), &count, &words, nullptr))
        return std::nullopt;
    Applications::DesktopEntry entry;
    entry.programName = count > 0 ? words[0] : "";
    g_strfreev(words);
    // TryExec wins over the first word of Exec, which may be a mere launcher: "env A=1 app" alone
    // would give "env".
    if (const std::string tryExec = keyString(keys.get(), "TryExec"); !tryExec.empty())
        entry.programName = tryExec;
    entry.name = keyString(keys.get(), "Name", true);
    entry.icon = keyString(keys.get(), "Icon");
    entry.hidden = keyString(keys.get(), "Hidden") == "true";
    constexpr std::string_view prefix = "x-scheme-handler/";
    // The length test drops a bare prefix with no scheme after it; "x-scheme-handler/mailto"
    // yields "mailto".
    for (const std::string& type : splitList(keyString(keys.get(), "MimeType")))
        if (type.size() > prefix.size() && type.starts_with(prefix))
            entry.schemes.push_back(type.substr(prefix.size()));
    return entry;
}

}  // namespace

std::optional<Applications::DesktopEntry> Applications::readEntry(const fs::path& file) {
    struct stat info {};
    // Entries are small; a huge file, a folder or a FIFO is no entry and is not read.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (1 << 20))
        return std::nullopt;
    // Nanoseconds, so that two changes within the same second are still told apart.
    const std::int64_t modified =
        std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    static std::mutex lock;
    static std::map<std::string, ParsedEntry> parsed;
    std::optional<DesktopEntry> entry;
    bool known = false;
    {
        // Held for the lookup only, not while parsing. Two threads may then parse the same file at
        // once, which costs time but does no harm, as the later result replaces the earlier.
        std::lock_guard guard(lock);
        if (auto it = parsed.find(file.string()); it != parsed.end() &&
                                                  it->second.size == info.st_size &&
                                                  it->second.modified == modified) {
            entry = it->second.entry;
            known = true;
        }
    }
    if (!known) {
        entry = parseEntry(file);
        std::lock_guard guard(lock);
        // Stored before the program is looked up, so the cached copy never carries a program path.
        parsed.insert_or_assign(file.string(), ParsedEntry{info.st_size, modified, entry});
    }
    // The program is looked up each time: it may come or go without the entry changing.
    if (entry)
        if (gchar* found = g_find_program_in_path(entry->programName.c_str())) {
            // When nothing is found `program` stays empty, but the entry is still returned.
            entry->program = fs::path(found);
            g_free(found);
        }
    return entry;
}

std::optional<URL> Applications::urlForScheme(std::string_view scheme) {
    if (scheme.empty()) return std::nullopt;
    // Searched in this order: the user's configuration, the system's configuration folders, then
    // the applications folders. The first list that leads to an existing entry decides.
    std::vector<fs::path> lists{Paths::configHome() / "mimeapps.list"};
    for (const fs::path& dir : pathList("XDG_CONFIG_DIRS", "/etc/xdg"))
        lists.push_back(dir / "mimeapps.list");
    for (const fs::path& folder : applicationFolders()) lists.push_back(folder / "mimeapps.list");
    const std::string type = "x-scheme-handler/" + std::string(scheme);
    for (const fs::path& list : lists) {
        KeyFile keys(g_key_file_new());
        if (!g_key_file_load_from_file(keys.get(), list.c_str(), G_KEY_FILE_NONE, nullptr))
            continue;
        gchar* value =
            g_key_file_get_string(keys.get(), "Default Applications", type.c_str(), nullptr);
        const std::string ids = value ? value : "";
        g_free(value);
        for (const std::string& id : splitList(ids)) {
            if (!validIdentifier(id)) continue;
            // An identifier whose entry is gone or hidden gives no URLs, and the search moves on
            // to the next identifier, then to the next list.
            const auto urls = urlsForApplication(id);
            if (!urls.empty()) return urls.front();
        }
    }
    return std::nullopt;
}

// Yields one argument list for each start of the program, or nothing when the line is empty, badly
// quoted or names no program.
std::optional<std::vector<std::vector<std::string>>> Applications::commandLines(
    std::string_view exec, const std::vector<URL>& files, std::string_view name,
    std::string_view entryPath) {
    if (exec.empty()) return std::nullopt;
    const std::string line(exec);
    gint count = 0;
    gchar** parsed = nullptr;
    // The line is split before any field code is expanded, so a path with spaces stays one
    // argument and quotes in file names have no effect.
    if (!g_shell_parse_argv(line.c_str(), &count, &parsed, nullptr)) return std::nullopt;
    std::vector<std::string> words(parsed, parsed + count);
    g_strfreev(parsed);

    // Which field code takes the files, and so how many starts there are.
    enum class Takes { none, one, all } takes = Takes::none;
    // A code for many files wins over one for a single file, whichever comes first. Stepping past
    // the code letter keeps "%%f" from being taken for "%f": it stands for a percent sign and an
    // f.
    for (const std::string& word : words)
        for (std::size_t i = 0; i + 1 < word.size(); ++i)
            if (word[i] == '%') {
                const char code = word[i + 1];
                if (code == 'F' || code == 'U') takes = Takes::all;
                if ((code == 'f' || code == 'u') && takes == Takes::none) takes = Takes::one;
                ++i;
            }

    const auto expand = [&](const std::vector<URL>& these) {
        std::vector<std::string> argv;
        for (const std::string& word : words) {
            // Only as a word of its own does a list code become one argument per file; with no
            // files it leaves no argument.
            if (word == "%F" || word == "%U") {
                for (const URL& url : these)
                    argv.push_back(word == "%F" ? fileArgument(url) : uriArgument(url));
                continue;
            }
            if (word == "%i") continue;  // no icon to pass
            std::string out;
            // Set when the word was nothing but "%f" or "%u" and there is no file, so that no
            // empty argument is passed. "--file=%f" is kept as "--file=".
            bool dropped = false;
            for (std::size_t i = 0; i < word.size(); ++i) {
                // A percent sign at the end of a word has no code after it and is copied as it is.
                if (word[i] != '%' || i + 1 == word.size()) {
                    out += word[i];
                    continue;
                }
                switch (const char code = word[++i]) {
                    case '%':
                        out += '%';
                        break;
                    case 'f':
                    case 'u':
                        if (these.empty()) {
                            dropped = out.empty() && i + 1 == word.size();
                        } else {
                            out += code == 'f' ? fileArgument(these[0]) : uriArgument(these[0]);
                        }
                        break;
                    case 'c':
                        out += name;
                        break;
                    case 'k':
                        out += entryPath;
                        break;
                    default:  // deprecated and unknown codes expand to nothing
                        break;
                }
            }
            if (!dropped) argv.push_back(std::move(out));
        }
        return argv;
    };

    std::vector<std::vector<std::string>> lines;
    // Three files with "app %f" make three starts; with "app %F" they make one start with three
    // arguments. No files still make one start.
    if (takes == Takes::one && files.size() > 1) {
        for (const URL& file : files) lines.push_back(expand({file}));
    } else {
        // A line without file codes is started once, and the files are not passed to it.
        lines.push_back(expand(takes == Takes::none ? std::vector<URL>{} : files));
    }
    // Callers take the first argument as the program and the rest from begin() + 1, so an empty
    // list must not get out.
    for (const auto& argv : lines)
        if (argv.empty() || argv.front().empty()) return std::nullopt;
    return lines;
}

// ENOENT means the entry could not be loaded, which includes hidden entries and missing programs;
// EINVAL means its Exec line gave no usable command.
std::expected<void, WorkspaceError> Applications::open(const std::vector<URL>& files,
                                                       const URL& desktopEntry) {
    const AppInfo info = loadEntry(desktopEntry.path());
    if (!info) return std::unexpected(WorkspaceError{ENOENT, desktopEntry.path()});
    gchar* exec = g_desktop_app_info_get_string(info.get(), "Exec");
    const std::string line = exec ? exec : "";
    g_free(exec);
    const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
    const auto lines = commandLines(line, files, name ? name : "", desktopEntry.path());
    if (!lines) return std::unexpected(WorkspaceError{EINVAL, desktopEntry.path()});
    for (const auto& argv : *lines) {
        auto started = Workspace::launch(argv.front(), {argv.begin() + 1, argv.end()});
        // Stops at the first start that fails; programs started before it keep running.
        if (!started) return started;
    }
    return {};
}

}  // namespace platform
