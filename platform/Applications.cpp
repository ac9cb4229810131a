#include "platform/Applications.hpp"

#include <gio/gdesktopappinfo.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/Paths.hpp"

namespace platform {

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders{Paths::dataHome() / "applications"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list = dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/";
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view dir = list.substr(0, colon);
        if (!dir.empty()) folders.push_back(fs::path(dir) / "applications");
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    return folders;
}

struct AppInfoDeleter {
    void operator()(GDesktopAppInfo* info) const { g_object_unref(info); }
};
using AppInfo = std::unique_ptr<GDesktopAppInfo, AppInfoDeleter>;

// A valid application entry whose program exists (GIO refuses the others),
// not hidden.
AppInfo loadEntry(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return nullptr;
    AppInfo info(g_desktop_app_info_new_from_filename(file.c_str()));
    if (info && g_desktop_app_info_get_is_hidden(info.get())) return nullptr;
    return info;
}

std::string fileArgument(const URL& url) {
    return url.isFileURL() ? url.path() : url.absoluteString();
}

std::string uriArgument(const URL& url) {
    return url.isFileURL() ? URL::fileURL(url.path()).absoluteString() : url.absoluteString();
}

}  // namespace

void Applications::observeInstalledChanges(std::function<void()> changed) {
    // The monitor lives for the process, as does the callback it carries.
    GAppInfoMonitor* monitor = g_app_info_monitor_get();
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

std::optional<URL> Applications::urlForApplication(std::string_view identifier) {
    if (identifier.empty() || identifier.find('/') != std::string_view::npos) return std::nullopt;
    std::string name(identifier);
    if (!name.ends_with(".desktop")) name += ".desktop";
    for (const fs::path& folder : applicationFolders()) {
        std::vector<fs::path> candidates{folder / name};
        // "vendor-app.desktop" may stand for "vendor/app.desktop".
        for (std::size_t dash = name.find('-'); dash != std::string::npos;
             dash = name.find('-', dash + 1)) {
            std::string nested = name;
            nested[dash] = '/';
            candidates.push_back(folder / nested);
        }
        for (const fs::path& candidate : candidates)
            if (loadEntry(candidate)) return URL::fileURL(candidate.string());
    }
    return std::nullopt;
}

std::optional<std::vector<std::vector<std::string>>> Applications::commandLines(
    std::string_view exec, const std::vector<URL>& files, std::string_view name,
    std::string_view entryPath) {
    if (exec.empty()) return std::nullopt;
    const std::string line(exec);
    gint count = 0;
    gchar** parsed = nullptr;
    if (!g_shell_parse_argv(line.c_str(), &count, &parsed, nullptr)) return std::nullopt;
    std::vector<std::string> words(parsed, parsed + count);
    g_strfreev(parsed);

    // Which field code takes the files, and so how many starts there are.
    enum class Takes { none, one, all } takes = Takes::none;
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
            if (word == "%F" || word == "%U") {
                for (const URL& url : these)
                    argv.push_back(word == "%F" ? fileArgument(url) : uriArgument(url));
                continue;
            }
            if (word == "%i") continue;  // no icon to pass
            std::string out;
            bool dropped = false;
            for (std::size_t i = 0; i < word.size(); ++i) {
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
    if (takes == Takes::one && files.size() > 1) {
        for (const URL& file : files) lines.push_back(expand({file}));
    } else {
        lines.push_back(expand(takes == Takes::none ? std::vector<URL>{} : files));
    }
    for (const auto& argv : lines)
        if (argv.empty() || argv.front().empty()) return std::nullopt;
    return lines;
}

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
        if (!started) return started;
    }
    return {};
}

}  // namespace platform
