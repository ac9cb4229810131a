#include "app/sync/IncomingSidecar.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/browser/BrowserItem.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
using librarykit::BTXMPDocument;
using Outcome = XMPSyncApplier::Outcome;

namespace {

std::string lowercased(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool liesBelow(const fs::path& file, const fs::path& folder) {
    const auto f = file.lexically_normal().string();
    auto d = folder.lexically_normal().string();
    if (d.size() > 1 && d.ends_with('/')) d.pop_back();
    return f == d || f.starts_with(d + "/");
}

// Why the program must not write this photo's sidecar from a received
// record: a read-only share, a file the browser does not show, or a place
// inside the program's own data; none when it may.
std::optional<std::string> writeRefusal(const platform::URL& imageURL, const platform::URL& target) {
    for (const auto& url : {imageURL, target})
        if (auto writable = XMPWriteGuard::ensureWritable(url); !writable)
            return writable.error().description();
    if (!isBrowsableImageFile(imageURL)) return std::string("non e' un'immagine sfogliabile");
    const auto real = fs::path(imageURL.resolvingSymlinksInPath().path());
    for (const auto& own : {platform::Paths::applicationSupport(), platform::Paths::caches()})
        if (liesBelow(real, own) || liesBelow(fs::path(imageURL.path()), own))
            return std::string("si trova nei dati del programma");
    return std::nullopt;
}

// Where a volume keeps no hard links (FAT, exFAT cards): the text written
// under a name that must not exist yet. False with errno set otherwise.
bool createExclusively(const fs::path& target, std::string_view text) {
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return false;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool complete = done == text.size() && ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (complete) return true;
    ::unlink(target.c_str());
    errno = code == EEXIST ? EIO : code;
    return false;
}

std::string dateText(const std::optional<platform::Date>& date) {
    return date ? date->iso8601() : std::string("assente");
}

}  // namespace

IncomingSidecar::IncomingSidecar(XMPSidecarManager& sidecars,
                                 std::function<bool(const platform::URL&)> isOpenInEditor,
                                 ParticipantEdits::Ports participants)
    : sidecars_(sidecars),
      isOpenInEditor_(std::move(isOpenInEditor)),
      participants_(std::move(participants)) {}

std::int64_t IncomingSidecar::rating(std::string_view packet) {
    const auto value = BTXMPDocument::attribute("xmp:Rating", packet);
    if (!value) return 0;
    std::string_view text = *value;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return 0;
    std::int64_t result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return result;
}

std::optional<platform::URL> IncomingSidecar::rawTwinURL(const platform::URL& imageURL) {
    const fs::path image(imageURL.path());
    if (platform::FileFacts::isCameraRawExtension(platform::FileFacts::lowercasedExtension(imageURL)))
        return std::nullopt;
    const auto stem = lowercased(image.stem().string());
    if (stem.empty()) return std::nullopt;
    std::error_code error;
    std::vector<fs::path> twins;
    for (const auto& entry : fs::directory_iterator(image.parent_path(), error)) {
        const auto& path = entry.path();
        const auto extension = path.extension().string();
        if (extension.size() < 2 || lowercased(path.stem().string()) != stem) continue;
        if (!platform::FileFacts::isCameraRawExtension(extension.substr(1))) continue;
        if (entry.is_regular_file(error)) twins.push_back(path);
    }
    if (twins.empty()) return std::nullopt;
    std::ranges::sort(twins);
    return platform::URL::fileURL(twins.front().string());
}

std::optional<platform::URL> IncomingSidecar::saveConflictCopy(std::string_view text,
                                                               const platform::URL& imageURL) {
    const fs::path image(imageURL.path());
    const fs::path folder = image.parent_path();
    const auto prefix = image.stem().string() + ".xmp.conflict-";
    const auto digest = BTXMPDocument::digest(text);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with('.') || !name.starts_with(prefix)) continue;
        const auto existing = BTXMPDocument::readPacket(entry.path());
        if (existing && BTXMPDocument::digest(*existing) == digest) return std::nullopt;
    }

    const auto fail = [&](const std::string& why) -> std::optional<platform::URL> {
        BufferedLogger::log("☁️ Sync ↓: copia di conflitto non salvata per " +
                            logValue(image.filename().string()) + " — " + logValue(why));
        return std::nullopt;
    };
    auto stamp = platform::Clock::shared().now().iso8601();
    std::ranges::replace(stamp, ':', '-');
    // Written whole under a hidden name, then linked to a name no other copy
    // holds, so two conflicts within one second both stay.
    const auto hidden = folder / ("." + prefix + stamp + ".partial-" +
                                  platform::UUID::random().string());
    if (auto written = platform::FileSystem::writeAtomically(hidden, text); !written)
        return fail(written.error().description());
    std::optional<platform::URL> placed;
    std::string failure;
    for (int n = 1; n < 1000 && !placed && failure.empty(); ++n) {
        std::string copyName = prefix + stamp;
        if (n > 1) copyName.append("-").append(std::to_string(n));
        const auto target = folder / copyName;
        if (::link(hidden.c_str(), target.c_str()) == 0 || createExclusively(target, text)) {
            placed = platform::URL::fileURL(target.string());
        } else if (errno != EEXIST) {
            failure = std::strerror(errno);
        }
    }
    fs::remove(hidden, error);
    if (!placed) return fail(failure.empty() ? std::string("nessun nome libero") : failure);
    return placed;
}

IncomingSidecar::Lite::Result<Outcome> IncomingSidecar::decide(
    const XMPSyncApplier::Incoming& in, const platform::URL& imageURL,
    const std::optional<Lite::AssetRow>& row, Lite& store) {
    const auto name = imageURL.lastPathComponent();
    const auto shown = logValue(name);  // as the log lines give it

    std::optional<Lite::AssetRow> fresh;
    if (row) {
        auto read = store.asset(row->assetID);
        if (!read) return std::unexpected(read.error());
        fresh = std::move(*read);
    }

    auto localSidecar = sidecars_.sidecarURL(imageURL);
    if (localSidecar && platform::FileFacts::lowercasedExtension(*localSidecar) != "xmp")
        localSidecar.reset();
    const auto target = localSidecar ? *localSidecar : XMPWriter::defaultSidecarURL(imageURL);
    std::optional<std::string> localText;
    if (localSidecar)
        if (auto read = BTXMPDocument::readPacket(localSidecar->path()); read)
            localText = std::move(*read);

    const std::string rowDigest = fresh ? fresh->xmpDigest : std::string();
    const std::string localDigest = localText ? BTXMPDocument::digest(*localText) : std::string();
    const bool localUnchanged = rowDigest == localDigest;
    const auto remoteDigest = BTXMPDocument::digest(in.xml);

    if (!rowDigest.empty() && rowDigest == remoteDigest) {
        BufferedLogger::log("↩️ sync echo skipped: " + shown);
        return XMPSyncApplier::Identical{};
    }
    if (!localText)
        if (const auto twin = rawTwinURL(imageURL))
            if (const auto twinSidecar = sidecars_.sidecarURL(*twin)) {
                const auto text = BTXMPDocument::readPacket(twinSidecar->path());
                if (text && BTXMPDocument::digest(*text) == remoteDigest) {
                    BufferedLogger::log("↩️ sync echo skipped: " + shown +
                                        " — quel documento e' del RAW gemello " +
                                        logValue(twin->lastPathComponent()) + ", non suo");
                    return XMPSyncApplier::Identical{};
                }
            }

    const auto person = participants_.otherPerson(in.zoneName, in.modifiedBy);
    const auto folderName = imageURL.deletingLastPathComponent().lastPathComponent();
    const auto tombstone = XMPSyncApplier::resetTombstone(imageURL);
    const auto remoteDate = BTXMPDocument::modifyDate(in.xml);

    // A place the program must not write: no sidecar and no conflict copy.
    const auto refusal = writeRefusal(imageURL, target);
    const auto setAside = [&](std::string_view text) -> std::optional<platform::URL> {
        if (refusal) return std::nullopt;
        return saveConflictCopy(text, imageURL);
    };
    const auto keep = [&](std::optional<platform::URL> conflict) -> Outcome {
        if (person) participants_.setAsideEdit(imageURL, name, folderName, *person, in.xml, conflict);
        return XMPSyncApplier::KeptLocal{name, std::move(conflict)};
    };
    const auto write = [&](std::optional<platform::URL> conflict) -> Lite::Result<Outcome> {
        if (refusal)
            return XMPSyncApplier::Failed{shown + ": sidecar non scritto — " + logValue(*refusal)};
        if (person)
            participants_.appliedEdit(imageURL, name, folderName, *person, localText, in.xml);
        if (!fresh) {
            BufferedLogger::log(
                "☁️ Sync ↓: " + shown + " non ha una riga nel database locale " +
                "(cartella mai iscritta): scrivo il sidecar, niente da rimandare su");
        } else {
            auto updated = *fresh;
            updated.xmpDigest = remoteDigest;
            updated.xmpModifiedAt = remoteDate;
            updated.recordChangeTag = in.changeTag;
            updated.pendingMask |= 1 | 2;
            updated.thumbTiersUploaded = 0;
            if (auto stored = store.upsertAsset(updated); !stored)
                return std::unexpected(stored.error());
        }
        if (isOpenInEditor_ && isOpenInEditor_(imageURL))
            BufferedLogger::log("☁️ Sync ↓: " + shown +
                                " e' aperto nell'editor RAW — scrivo lo stesso, " +
                                "il prossimo commit dell'editor avra' l'ultima parola");
        if (auto written = XMPWriter::writeSidecarText(in.xml, target, imageURL); !written) {
            if (fresh) (void)store.upsertAsset(*fresh);
            return XMPSyncApplier::Failed{shown + ": sidecar non scritto — " +
                                          logValue(written.error().description())};
        }
        XMPSyncApplier::clearResetTombstone(imageURL);
        const auto stars = rating(in.xml);
        const auto writer = person                              ? *person
                            : in.writerDevice && !in.writerDevice->empty()
                                ? in.writerDevice->substr(0, 8)
                                : std::string("sconosciuto");
        BufferedLogger::log("☁️ Sync ↓: " + shown + " — sidecar aggiornato dal cloud" +
                            " (rating " + std::to_string(stars) + ", xmp:ModifyDate " +
                            dateText(remoteDate) + ", scritto da " + logValue(writer) + ")" +
                            "; digest " + remoteDigest.substr(0, 12) +
                            " registrato PRIMA della scrittura, " +
                            "l'evento del filesystem non fara' ripartire l'upload");
        std::optional<platform::UUID> assetID;
        if (fresh) assetID = fresh->assetID;
        return XMPSyncApplier::Wrote{imageURL, stars, assetID, std::move(conflict)};
    };

    if (localText) {
        switch (BTXMPDocument::resolve(*localText, in.xml)) {
            case BTXMPDocument::Resolution::identical:
                return XMPSyncApplier::Identical{};
            case BTXMPDocument::Resolution::takeRemote:
                return write(localUnchanged ? std::nullopt : setAside(*localText));
            case BTXMPDocument::Resolution::keepLocal:
                return keep(localUnchanged ? std::nullopt : setAside(in.xml));
        }
    }
    if (!tombstone && localUnchanged) {
        if (fresh && (fresh->pendingMask & 8) != 0) return keep(std::nullopt);
        return write(std::nullopt);
    }
    if (tombstone && remoteDate && *remoteDate > *tombstone) return write(std::nullopt);
    BufferedLogger::log("🧹 Sync ↓: " + shown + " — il sidecar l'abbiamo cancellato noi" +
                        (tombstone ? " (" + tombstone->iso8601() + ")" : std::string()) +
                        ", il documento arrivato dal cloud non lo resuscita");
    return keep(std::nullopt);
}

}  // namespace quillmarsh
