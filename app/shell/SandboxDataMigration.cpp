#include "app/shell/SandboxDataMigration.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/log/FileLogger.hpp"
#include "app/shell/ShellDefaults.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

SandboxDataMigration::Folders SandboxDataMigration::defaultFolders() {
    // A sandbox may give the process a home of its own; the user database
    // keeps the real one.
    const fs::path home = platform::Paths::userDatabaseHome().value_or(platform::Paths::home());
    return Folders{home / ".local/share/Mossgardener", platform::Paths::applicationSupport()};
}

void SandboxDataMigration::run() {
    run(isSandboxed(), platform::UserDefaults::standard(), defaultFolders());
}

void SandboxDataMigration::run(bool sandboxed, platform::UserDefaults& defaults,
                               const Folders& folders) {
    if (!sandboxed) return;
    if (defaults.value(ShellDefaults::sandboxDataMigrated)) return;
    if (!folders.target) return;

    const fs::path& source = folders.source;
    const fs::path& target = *folders.target;
    auto setFlag = [&] {
        defaults.set(ShellDefaults::sandboxDataMigrated.key(), true);
        defaults.synchronize();
    };

    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        logLine("📦 Sandbox: niente da migrare (nessuna " + logValue(source.string()) + ")");
        setFlag();
        return;
    }
    if (fs::exists(target / "sync" / "library.sqlite", ec)) {
        logLine("📦 Sandbox: il container ha gia' sync/library.sqlite — migrazione saltata");
        setFlag();
        return;
    }
    fs::create_directories(target, ec);
    if (ec) {
        logLine("⚠️ Sandbox: container non creabile — " + ec.message());
        setFlag();
        return;
    }

    long copied = 0;
    std::vector<std::string> failures;
    copyTree(source, target, "", copied, failures);
    if (failures.empty()) {
        logLine(fmt::format("📦 Sandbox: migrati {} elementi da {} → {}", copied,
                            logValue(source.string()), logValue(target.string())));
    } else {
        std::vector<std::string> first(
            failures.begin(), failures.begin() + std::min<std::size_t>(10, failures.size()));
        logLine(fmt::format("📦 Sandbox: migrati {} elementi; NON copiati {}: {}", copied,
                            failures.size(), logValue(fmt::format("{}", fmt::join(first, ", ")))));
    }
    setFlag();
}

void SandboxDataMigration::copyTree(const fs::path& source, const fs::path& target,
                                    const std::string& relativePath, long& copied,
                                    std::vector<std::string>& failures) {
    auto listing = platform::FileSystem::listDirectory(source);
    if (!listing) {
        failures.push_back(relativePath.empty() ? source.filename().string() : relativePath);
        return;
    }
    for (const auto& entry : *listing) {
        if (entry.name == "staging") continue;
        const std::string relative =
            relativePath.empty() ? entry.name : relativePath + "/" + entry.name;
        const fs::path from = source / entry.name;
        const fs::path to = target / entry.name;
        std::error_code ec;
        if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) {
            if (entry.type == platform::FileType::directory) {
                copyTree(from, to, relative, copied, failures);
            }
            continue;
        }
        if (platform::FileSystem::copyItem(from, to)) {
            ++copied;
        } else {
            failures.push_back(relative);
        }
    }
}

}  // namespace quillmarsh
