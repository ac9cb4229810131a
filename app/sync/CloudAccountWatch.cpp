/*
 * Turns events on a folder into notices about one file, by comparing the file's stamp with the
 * last one seen and dropping events that leave it equal. The remembered stamp is shared with the
 * event handler, while the returned subscription holds the event source.
 */
#include "app/sync/CloudAccountWatch.hpp"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <system_error>
#include <tuple>

#include "app/log/BufferedLogger.hpp"
#include "platform/FileEventSource.hpp"

namespace quillmarsh {

namespace {

using Stamp = std::optional<std::tuple<off_t, std::int64_t, ino_t>>;

Stamp stampOf(const std::filesystem::path& file) {
    struct stat info {};
    // Any stat failure counts as absence, so two failures in a row compare equal and report
    // nothing.
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    // The inode tells a replacement by rename apart even when size and date match.
    return std::tuple{info.st_size,
                      std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                      info.st_ino};
}

}  // namespace

platform::Subscription watchCloudAccountSettings(const std::filesystem::path& file,
                                                 std::function<void()> changed) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    // Taken before the watch starts, so a change in between still differs at the next event.
    auto last = std::make_shared<Stamp>(stampOf(file));
    auto source = platform::FileEventSource::watch(
        file.parent_path().string(), platform::FileEvent::write | platform::FileEvent::attrib,
        platform::DispatchQueue("com.mossgardener.librarysync.account"),
        [file, last, changed = std::move(changed)](platform::FileEvent) {
            auto now = stampOf(file);
            if (now == *last) return;
            *last = std::move(now);
            changed();
        });
    if (!source) {
        BufferedLogger::log("☁️ Sync: le impostazioni dell'account non sono osservabili (" +
                            file.parent_path().string() + ": " + source.error().message() +
                            ") — un nuovo accesso vale dal prossimo avvio");
        // Without a watch the caller gets an empty subscription and `changed` is never called.
        return {};
    }
    auto held = std::make_shared<platform::FileEventSource>(std::move(*source));
    return platform::Subscription([held] { held->cancel(); });
}

}  // namespace quillmarsh
