#include "app/xmp/XMPWriter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPPacketBuilder.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPSidecarMerge.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/Numbers.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

using platform::URL;

namespace {

// One mutex per path that some writer holds or waits for. An entry lives only
// while it has users, so the table holds at most one entry per writing thread.
class PathLocks {
public:
    struct Entry {
        std::mutex mutex;
        std::size_t users = 0;
    };

    Entry* acquire(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto& slot = entries_[key];
        if (!slot) slot = std::make_unique<Entry>();
        ++slot->users;
        return slot.get();
    }
    void release(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end() && --it->second->users == 0) entries_.erase(it);
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

PathLocks& pathLocks() {
    return platform::SharedInstance<PathLocks>::get();
}

// The in-process lock of one file, keyed by the file its path resolves to, so
// that writers through a linked folder or a link to the file meet.
class PathLock {
public:
    explicit PathLock(const URL& url) : key_(lockKey(url)) {
        entry_ = pathLocks().acquire(key_);
        entry_->mutex.lock();
    }
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;
    ~PathLock() {
        entry_->mutex.unlock();
        pathLocks().release(key_);
    }

private:
    static std::string lockKey(const URL& url) {
        auto resolved = platform::FileSystem::resolvedTarget(url.path());
        return resolved ? resolved->string() : url.standardized().path();
    }

    std::string key_;
    PathLocks::Entry* entry_ = nullptr;
};

XMPWriterError writeError(XMPWriteError::Kind kind, std::optional<URL> sidecar = std::nullopt) {
    return XMPWriterError{XMPWriteError{kind, std::move(sidecar)}};
}

std::optional<XMPWriterError> guardRefusal(const URL& image) {
    if (auto checked = XMPWriteGuard::ensureWritable(image); !checked) {
        return XMPWriterError{checked.error()};
    }
    return std::nullopt;
}

// After a write (or a refusal the operation announces): readers re-read.
void announceWrite(const URL& image) {
    XMPSidecarManager::forgetMemo(image);
    XMPSidecarRedirect::notifyDidWriteSidecar(image);
}

bool isBlank(std::string_view text) {
    return platform::Text::trimWhitespace(text).empty();
}

// A text that does not parse is never written: a merge works on text, so it
// can carry a fault elsewhere in the file along, or make one.
bool isWellFormed(std::string_view text) {
    return XMPParser().parse(text).has_value();
}

// Whether the parsed text holds every value set and none of the properties
// removed. A merge that found a property under a form or in a place it cannot
// change leaves the old value where readers see it; such a text is not written.
bool readsBack(std::string_view text, std::span<const XMPSidecarMerge::Attribute> set,
               const std::set<std::string>& removed) {
    auto parsed = XMPParser().parse(text);
    if (!parsed) return false;
    auto split = [](std::string_view name) {
        auto colon = name.find(':');
        return colon == std::string_view::npos
                   ? std::pair<std::string_view, std::string_view>{}
                   : std::pair{name.substr(0, colon), name.substr(colon + 1)};
    };
    for (const auto& attribute : set) {
        auto [prefix, local] = split(attribute.name);
        const std::string value = XMPSidecarMerge::attributeValueAsRead(attribute.value);
        if (prefix == "xmp") {
            if (!parsed->basic) return false;
            BasicXMPMetadata expected = *parsed->basic;
            XMPParser::applyBasicProperty(local, value, expected);
            if (expected != *parsed->basic) return false;
        } else if (prefix == "crs") {
            if (!parsed->cameraRawSettings) return false;
            CameraRawSettings expected = *parsed->cameraRawSettings;
            XMPParser::applyCameraRawProperty(local, value, expected);
            if (expected != *parsed->cameraRawSettings) return false;
        } else if (attribute.name == TIFFProperty::qualifiedOrientation) {
            if (parsed->tiffOrientation != platform::parseInteger(value)) return false;
        }
    }
    const CameraRawSettings fresh;
    for (const std::string& name : removed) {
        if (std::ranges::any_of(set, [&](const auto& a) { return a.name == name; })) continue;
        auto [prefix, local] = split(name);
        if (prefix == "xmp" && parsed->basic) {
            if ((local == "Rating" && parsed->basic->rating) ||
                (local == "Label" && parsed->basic->label))
                return false;
        } else if (prefix == "crs" && parsed->cameraRawSettings) {
            auto field = std::ranges::find(cameraRawTable, local, &CameraRawField::property);
            if (field != cameraRawTable.end() &&
                !std::visit(
                    [&](auto member) {
                        return (*parsed->cameraRawSettings).*member == fresh.*member;
                    },
                    field->member))
                return false;
        } else if (name == TIFFProperty::qualifiedOrientation && parsed->tiffOrientation) {
            return false;
        }
    }
    return true;
}

// The attribute merge, kept only when the merged text reads back as asked.
std::optional<std::string> mergedAttributes(std::string_view existing,
                                            std::span<const XMPSidecarMerge::Attribute> set,
                                            const std::set<std::string>& remove) {
    auto merged =
        XMPSidecarMerge::mergeAttributes(existing, set, remove, XMPSidecarMerge::knownNamespaces());
    if (!merged || !readsBack(*merged, set, remove)) return std::nullopt;
    return merged;
}

constexpr int maximumAttempts = 8;

// Held around each read-merge-write of one sidecar: the in-process lock and
// the folder's advisory lock, which our writers in other processes take too.
// It remembers the file it read, and a store replaces only that file: a writer
// that takes no lock is caught just before the rename, and the caller then
// reads and merges again.
class SidecarLock {
public:
    explicit SidecarLock(const URL& sidecar)
        : sidecar_(sidecar), pathLock_(sidecar), target_(sidecar.path()) {
        // A folder that cannot be locked (a file system without flock, a
        // folder that cannot be opened for reading) is still written; the
        // check before the rename then guards alone.
        auto lock = platform::FolderLock::acquire(target_.parent_path());
        if (!lock) return;
        folderLock_ = std::move(*lock);
    }

    // The sidecar's current text (through a link, its target's): none when
    // there is no file; an error when a file is there but cannot be read as
    // UTF-8 text within the parser's limit.
    XMPWriterResult<std::optional<std::string>> read() {
        platform::FileInfo info;
        auto text = platform::FileSystem::readUTF8(
            target_, {.maximumSize = XMPParser::maximumPacketSize, .followLinks = true}, &info);
        readDone_ = true;
        if (!text) {
            const auto& error = text.error();
            if (error.kind == platform::FileError::Kind::system && error.code == ENOENT) {
                read_.reset();
                return std::optional<std::string>();
            }
            return std::unexpected(writeError(XMPWriteError::Kind::sidecarNotReadable, sidecar_));
        }
        read_ = platform::FileIdentity::of(info);
        return std::optional<std::string>(std::move(*text));
    }

    // Replaces the sidecar with `text`: a symbolic link in its place becomes
    // the file, its target left as it was. After a read, only while the file
    // is still the one read.
    XMPWriterResult<void> store(std::string_view text) {
        changed_ = false;
        platform::WriteOptions options{.requireUnchanged = readDone_,
                                       .expected = read_,
                                       .durable = true,
                                       .throughLinks = false};
        auto written = platform::FileSystem::writeAtomically(target_, text, options);
        if (!written) {
            changed_ = written.error().kind == platform::FileError::Kind::changed;
            return std::unexpected(XMPWriterError{written.error()});
        }
        return {};
    }

    // Removes the sidecar's own name (a link, not its target); a missing one
    // is no error.
    platform::FileResult<void> remove() {
        if (!platform::FileSystem::stat(sidecar_.path(), false)) return {};
        return platform::FileSystem::removeItem(sidecar_.path());
    }

    // Whether the last store found the sidecar replaced and may be tried again.
    bool retry(int attempt) const { return changed_ && attempt < maximumAttempts; }

private:
    URL sidecar_;
    PathLock pathLock_;
    std::filesystem::path target_;
    platform::FolderLock folderLock_;
    bool readDone_ = false;
    std::optional<platform::FileIdentity> read_;
    bool changed_ = false;
};

// The text the list merges start from: the sidecar's, or the bare template
// when there is no sidecar or only a blank one.
struct BaseText {
    std::string text;
    bool existing = false;
};

// One read-merge-store of the sidecar under its lock, `attempt(lock)`, run
// again while its store found the sidecar replaced by a writer that took no
// lock, up to maximumAttempts; the last attempt's outcome.
template <class Attempt>
std::invoke_result_t<Attempt&, SidecarLock&> withSidecarLock(const URL& sidecar,
                                                             Attempt&& attempt) {
    for (int count = 1;; ++count) {
        SidecarLock lock(sidecar);
        auto outcome = attempt(lock);
        if (!lock.retry(count)) return outcome;
    }
}

XMPWriterResult<BaseText> listBase(SidecarLock& lock) {
    auto existing = lock.read();
    if (!existing) return std::unexpected(existing.error());
    if (*existing && !isBlank(**existing)) return BaseText{std::move(**existing), true};
    return BaseText{XMPPacketBuilder::packet({}), false};
}

}  // namespace

std::string XMPWriteError::description() const {
    std::string name = sidecarURL ? sidecarURL->lastPathComponent() : std::string();
    switch (kind) {
        case Kind::sidecarNotReadable:
            return "Il sidecar " + name + " esiste ma non e' leggibile: " +
                   "non lo sostituisco, per non perdere quello che contiene.";
        case Kind::sidecarNotMergeable:
            return "Il sidecar " + name + " ha una struttura che non so " +
                   "modificare senza riscriverlo: lo lascio com'e'.";
        case Kind::failedToWrite:
            return "Non e' stato possibile scrivere i metadati XMP.";
        case Kind::invalidMetadata:
            return "I metadati XMP non sono validi.";
    }
    return {};
}

std::string XMPWriterError::description() const {
    return std::visit([](const auto& e) { return e.description(); }, error);
}

const std::set<std::string>& XMPWriter::ownedCameraRawProperties() {
    static const std::set<std::string> names = [] {
        constexpr std::string_view neverRemoved[] = {"crs:Highlights", "crs:Highlights2012",
                                                     "crs:Whites",     "crs:Whites2012",
                                                     "crs:Blacks",     "crs:Blacks2012"};
        static_assert(std::ranges::all_of(neverRemoved,
                                          [](std::string_view name) {
                                              return std::ranges::find(
                                                         XMPPacketBuilder::cameraRawProperties,
                                                         name) !=
                                                     XMPPacketBuilder::cameraRawProperties.end();
                                          }),
                      "a kept name the builder does not write");
        std::set<std::string> owned;
        for (std::string_view name : XMPPacketBuilder::cameraRawProperties) {
            if (std::ranges::find(neverRemoved, name) != std::end(neverRemoved)) continue;
            if (isModelProperty(name)) owned.emplace(name);
        }
        return owned;
    }();
    return names;
}

const std::set<std::string>& XMPWriter::ownedBasicProperties() {
    static const std::set<std::string> names = [] {
        std::set<std::string> owned;
        for (std::string_view name : {"xmp:Rating", "xmp:Label"}) {
            if (isModelProperty(name)) owned.emplace(name);
        }
        return owned;
    }();
    return names;
}

URL XMPWriter::defaultSidecarURL(const URL& image) {
    if (auto redirected = XMPSidecarRedirect::resolvedSidecarURL(image)) return *redirected;
    return image.deletingLastPathComponent()
        .appendingPathComponent(sidecarBaseName(image))
        .appendingPathExtension("xmp");
}

URL XMPWriter::sidecarURL(const URL& image) {
    URL preferred = defaultSidecarURL(image);
    if (platform::FileSystem::exists(preferred.path())) return preferred;
    XMPSidecarManager lookup;
    if (auto found = lookup.sidecarURL(image)) {
        if (platform::FileFacts::lowercasedExtension(*found) == "xmp") return *found;
    }
    return preferred;
}

std::string XMPWriter::sidecarBaseName(const URL& image) {
    return XMPSidecarManager::sidecarBaseName(image);
}

bool XMPWriter::keepsExtension(const URL& image) {
    return rawSibling(image).has_value();
}

std::optional<URL> XMPWriter::rawSibling(const URL& image) {
    if (platform::FileFacts::isCameraRawExtension(image.pathExtension())) return std::nullopt;
    const std::string stem = rawStemKey(image.deletingPathExtension().lastPathComponent());
    if (stem.empty()) return std::nullopt;
    const auto index = rawStemIndex(image.deletingLastPathComponent());
    const auto it = index->find(stem);
    if (it == index->end()) return std::nullopt;
    return it->second;
}

namespace {

struct RawStemMemo {
    struct Entry {
        std::optional<FileStamp> stamp;
        bool settled = false;  // listed once the folder's time had settled
        std::shared_ptr<const XMPWriter::RawStemIndex> index;
    };
    std::mutex lock;
    std::unordered_map<URL, Entry> folders;  // by standardized folder URL
};

RawStemMemo& rawStemMemo() {
    return platform::SharedInstance<RawStemMemo>::get();
}

}  // namespace

std::string XMPWriter::rawStemKey(std::string_view stem) {
    return platform::Text::lowercased(stem);
}

std::shared_ptr<const XMPWriter::RawStemIndex> XMPWriter::rawStemIndex(const URL& folderURL) {
    const URL folder = folderURL.standardized();
    const auto stamp = FileStamp::of(folder);
    auto& memo = rawStemMemo();
    {
        std::lock_guard hold(memo.lock);
        if (auto it = memo.folders.find(folder);
            it != memo.folders.end() && FileStamp::sameDate(it->second.stamp, stamp) &&
            (it->second.settled || !(stamp && stamp->settled())))
            return it->second.index;
    }
    // Listed outside the lock: two threads may list one folder, the last stores.
    auto index = std::make_shared<RawStemIndex>();
    const auto entries = platform::FileSystem::listDirectory(folder.path());
    if (entries) {
        for (const auto& entry : *entries) {
            if (entry.name.starts_with('.')) continue;
            const URL url = folder.appendingPathComponent(entry.name);
            if (!platform::FileFacts::isCameraRawExtension(url.pathExtension())) continue;
            index->try_emplace(rawStemKey(url.deletingPathExtension().lastPathComponent()), url);
        }
    }
    std::lock_guard hold(memo.lock);
    if (memo.folders.size() > rawStemMemoLimit) memo.folders.clear();
    memo.folders.insert_or_assign(
        folder, RawStemMemo::Entry{stamp, entries.has_value() && stamp && stamp->settled(), index});
    return index;
}

void XMPWriter::forgetRawStemIndex(const URL& folder) {
    auto& memo = rawStemMemo();
    std::lock_guard hold(memo.lock);
    memo.folders.erase(folder.standardized());
}

namespace {

// The guard, then under the sidecar's lock: `freshPacket()` where there is no
// (or a blank) sidecar, else `merge(existing)`; nothing is written that does not
// parse. Every outcome is announced.
XMPWriterResult<void> writeLocked(
    const URL& image, const std::function<std::string()>& freshPacket,
    const std::function<std::optional<std::string>(std::string_view)>& merge) {
    if (auto refusal = guardRefusal(image)) return std::unexpected(*refusal);
    const URL sidecar = XMPWriter::sidecarURL(image);
    auto result = withSidecarLock(sidecar, [&](SidecarLock& lock) -> XMPWriterResult<void> {
        auto existing = lock.read();
        if (!existing) return std::unexpected(existing.error());
        if (!*existing || isBlank(**existing)) {
            std::string packet = freshPacket();
            if (!isWellFormed(packet)) {
                return std::unexpected(writeError(XMPWriteError::Kind::invalidMetadata));
            }
            return lock.store(packet);
        }
        auto merged = merge(**existing);
        if (!merged || !isWellFormed(*merged)) {
            return std::unexpected(writeError(XMPWriteError::Kind::sidecarNotMergeable, sidecar));
        }
        return lock.store(*merged);
    });
    announceWrite(image);
    return result;
}

// What a list merge (keywords, people) makes of the sidecar's text: the text
// to store and the names it added, or `unchanged` where there is nothing to
// write.
struct ListMerge {
    std::string text;
    std::vector<std::string> names;
    bool unchanged = false;
};

// Under the sidecar's lock, `merge(base)` over listBase, stored when it parses;
// none from `merge` means the sidecar cannot take it. The added names come
// back; the write is announced when the last attempt stored.
template <class Merge>
XMPWriterResult<std::vector<std::string>> writeListMerge(const URL& image, Merge&& merge) {
    const URL sidecar = XMPWriter::sidecarURL(image);
    bool stored = false;
    auto result = withSidecarLock(
        sidecar, [&](SidecarLock& lock) -> XMPWriterResult<std::vector<std::string>> {
            stored = false;
            auto base = listBase(lock);
            if (!base) return std::unexpected(base.error());
            std::optional<ListMerge> merged = merge(std::as_const(*base));
            if (!merged) {
                return std::unexpected(
                    writeError(XMPWriteError::Kind::sidecarNotMergeable, sidecar));
            }
            if (merged->unchanged) return std::vector<std::string>{};
            if (!isWellFormed(merged->text)) {
                return std::unexpected(
                    base->existing ? writeError(XMPWriteError::Kind::sidecarNotMergeable, sidecar)
                                   : writeError(XMPWriteError::Kind::invalidMetadata));
            }
            stored = true;
            if (auto written = lock.store(merged->text); !written)
                return std::unexpected(written.error());
            return std::move(merged->names);
        });
    if (stored) announceWrite(image);
    return result;
}

}  // namespace

XMPWriterResult<void> XMPWriter::writeSidecar(const XMPMetadata& metadata, const URL& image) {
    const std::string packet = makePacket(metadata);
    return writeLocked(
        image, [&] { return packet; },
        [&](std::string_view existing) { return mergePacket(metadata, packet, existing); });
}

XMPWriterResult<void> XMPWriter::updateSidecarProperties(
    const URL& image, std::span<const XMPSidecarMerge::Attribute> set,
    const std::set<std::string>& remove, const std::function<XMPMetadata()>& freshModel) {
    return writeLocked(
        image, [&] { return makePacket(freshModel()); },
        [&](std::string_view existing) { return mergedAttributes(existing, set, remove); });
}

std::optional<std::string> XMPWriter::mergePacket(const XMPMetadata& metadata,
                                                  std::string_view packet,
                                                  std::string_view existing) {
    auto isOrientation = [](std::string_view name) {
        return std::ranges::find(orientationProperties, name) != std::end(orientationProperties);
    };
    std::vector<XMPSidecarMerge::Attribute> attributes;
    if (auto tag = XMPSidecarMerge::descriptionTag(packet)) {
        for (const auto& attribute : tag->attributes) {
            if (attribute.name.starts_with("xmlns:") || attribute.name == "rdf:about" ||
                isOrientation(attribute.name)) {
                continue;
            }
            attributes.push_back(attribute);
        }
    }
    std::set<std::string> removals;
    if (metadata.cameraRawSettings) {
        removals.insert(ownedCameraRawProperties().begin(), ownedCameraRawProperties().end());
    }
    if (metadata.basic) {
        removals.insert(ownedBasicProperties().begin(), ownedBasicProperties().end());
    }
    for (const auto& attribute : attributes) removals.erase(attribute.name);
    for (std::string_view name : orientationProperties) removals.erase(std::string(name));
    return mergedAttributes(existing, attributes, removals);
}

bool XMPWriter::isModelProperty(std::string_view qualifiedName) {
    std::size_t colon = qualifiedName.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == qualifiedName.size()) {
        return false;
    }
    std::string_view prefix = qualifiedName.substr(0, colon);
    std::string_view local = qualifiedName.substr(colon + 1);
    if (prefix == "crs") return XMPParser::isKnownCameraRawProperty(local);
    if (prefix == "xmp") {
        BasicXMPMetadata scratch;
        return XMPParser::applyBasicProperty(local, {}, scratch);
    }
    return false;
}

XMPWriterResult<void> XMPWriter::writeSidecarText(std::string_view text, const URL& sidecar,
                                                  const URL& image) {
    XMPWriterResult<void> result;
    {
        SidecarLock lock(sidecar);
        result = lock.store(text);
    }
    announceWrite(image);
    return result;
}

XMPWriterResult<void> XMPWriter::writeSidecarText(std::string_view text, const URL& image) {
    return writeSidecarText(text, sidecarURL(image), image);
}

XMPWriterResult<bool> XMPWriter::replaceSidecarIfUnchanged(const URL& sidecar, const URL& image,
                                                           std::optional<std::string_view> text,
                                                           const std::function<bool()>& unchanged) {
    XMPWriterResult<void> result;
    {
        SidecarLock lock(sidecar);
        if (!unchanged()) return false;
        if (text) {
            result = lock.store(*text);
        } else if (auto removed = lock.remove(); !removed) {
            result = std::unexpected(XMPWriterError{removed.error()});
        }
    }
    announceWrite(image);
    if (!result) return std::unexpected(result.error());
    return true;
}

XMPWriterResult<std::vector<std::string>> XMPWriter::addKeywords(
    const std::vector<std::string>& keywords, const URL& image) {
    if (auto refusal = guardRefusal(image)) return std::unexpected(*refusal);
    if (keywords.empty()) return std::vector<std::string>{};
    return writeListMerge(image, [&](const BaseText& base) -> std::optional<ListMerge> {
        auto merged = XMPSidecarMerge::mergeSubjects(keywords, "dc:subject", "dc",
                                                     XMPNamespace::dublinCore, base.text);
        if (!merged) return std::nullopt;
        if (merged->added.empty()) return ListMerge{{}, {}, true};
        return ListMerge{std::move(merged->text), std::move(merged->added)};
    });
}

XMPWriterResult<std::vector<std::string>> XMPWriter::addPeople(
    const std::vector<XMPFaceRegion>& regions, std::int64_t width, std::int64_t height,
    bool addKeywords, const URL& image) {
    if (auto refusal = guardRefusal(image)) return std::unexpected(*refusal);
    if (regions.empty() || width < 1 || height < 1) return std::vector<std::string>{};
    return writeListMerge(image, [&](const BaseText& base) -> std::optional<ListMerge> {
        auto mwg = XMPSidecarMerge::mergeMWGRegions(regions, width, height, base.text);
        if (!mwg) return std::nullopt;
        auto microsoft = XMPSidecarMerge::mergeMicrosoftRegions(regions, mwg->text);
        if (!microsoft) return std::nullopt;
        std::vector<std::string> names = mwg->added;
        for (const std::string& name : microsoft->added) {
            if (std::ranges::find(names, name) == names.end()) names.push_back(name);
        }
        std::string text = std::move(microsoft->text);
        if (addKeywords) {
            std::vector<std::string> people;
            for (const XMPFaceRegion& region : regions) people.push_back(region.name);
            if (auto subjects = XMPSidecarMerge::mergeSubjects(people, "dc:subject", "dc",
                                                               XMPNamespace::dublinCore, text)) {
                text = std::move(subjects->text);
            }
            std::vector<std::string> hierarchical;
            for (const std::string& name : people) hierarchical.push_back("People|" + name);
            if (auto subjects = XMPSidecarMerge::mergeSubjects(
                    hierarchical, "lr:hierarchicalSubject", "lr", XMPNamespace::lightroom, text)) {
                text = std::move(subjects->text);
            }
        }
        if (text == (base.existing ? base.text : std::string()))
            return ListMerge{{}, {}, true};
        return ListMerge{std::move(text), std::move(names)};
    });
}

XMPWriterResult<void> XMPWriter::writeOrientation(
    std::optional<int> value, const URL& image,
    std::span<const XMPSidecarMerge::Attribute> alongside) {
    if (auto refusal = guardRefusal(image)) return std::unexpected(*refusal);
    auto result =
        withSidecarLock(sidecarURL(image), [&](SidecarLock& lock) -> XMPWriterResult<void> {
            auto existing = lock.read();
            if (!existing) return std::unexpected(existing.error());
            const std::string name(TIFFProperty::qualifiedOrientation);
            if (*existing && !isBlank(**existing)) {
                std::vector<XMPSidecarMerge::Attribute> set(alongside.begin(), alongside.end());
                std::set<std::string> remove;
                if (value) {
                    set.push_back(
                        XMPSidecarMerge::Attribute{"", name, '"', platform::formatInteger(*value)});
                } else {
                    remove.insert(name);
                }
                auto merged = mergedAttributes(**existing, set, remove);
                if (!merged) {
                    return std::unexpected(writeError(XMPWriteError::Kind::failedToWrite));
                }
                return lock.store(*merged);
            }
            if (!value) return {};
            std::string line =
                XMPPacketBuilder::propertyLine(name, platform::formatInteger(*value));
            return lock.store(XMPPacketBuilder::packet({&line, 1}));
        });
    announceWrite(image);
    return result;
}

namespace {

// The packet to embed: the model's packet merged into the image's own packet,
// which keeps whatever else other programs put there, or a fresh wrapped packet
// where it has none. None when the image's packet cannot take the changes.
std::optional<std::string> embeddedText(const XMPMetadata& metadata, const URL& image) {
    auto source = platform::ImageSource::open(image.path());
    if (!source) return std::nullopt;
    const std::string packet = makePacket(metadata);
    std::string text;
    if (auto existing = source->xmpPacket(); existing && !isBlank(*existing)) {
        auto merged = XMPWriter::mergePacket(metadata, packet, *existing);
        if (!merged) return std::nullopt;
        text = std::move(*merged);
    } else {
        text = XMPPacketBuilder::wrappedPacket(packet);
    }
    if (!isWellFormed(text)) return std::nullopt;
    return text;
}

}  // namespace

XMPWriterResult<void> XMPWriter::embedPacket(const XMPMetadata& metadata, const URL& image) {
    XMPWriterResult<void> result;
    {
        PathLock lock(image);
        auto packet = embeddedText(metadata, image);
        auto embedded = packet ? platform::ImageDestination::embedXMP(image.path(), *packet)
                               : std::expected<void, platform::ImageWriteError>();
        if (!packet) {
            result = std::unexpected(writeError(XMPWriteError::Kind::failedToWrite));
        } else if (!embedded) {
            const auto& failure = embedded.error();
            if (failure.kind == platform::ImageWriteError::Kind::replaceFailed &&
                failure.fileError) {
                result = std::unexpected(XMPWriterError{*failure.fileError});
            } else {
                result = std::unexpected(writeError(XMPWriteError::Kind::failedToWrite));
            }
        }
    }
    XMPSidecarManager::forgetMemo(image);
    return result;
}

XMPWriterResult<void> XMPWriter::writeSidecarAndEmbed(const XMPMetadata& metadata,
                                                      const URL& image) {
    if (auto written = writeSidecar(metadata, image); !written) return written;
    if (auto embedded = embedPacket(metadata, image); !embedded) {
        fmt::print(stdout, "⚠️ XMP sidecar written but failed to embed: {}\n",
                   embedded.error().description());
    } else {
        fmt::print(stdout, "✅ XMP written to both sidecar and embedded\n");
    }
    std::fflush(stdout);
    return {};
}

std::string XMPWriter::xmlEscaped(std::string_view text) {
    return XMPPacketBuilder::xmlEscaped(text);
}

std::optional<std::string> XMPWriter::numberText(double value) {
    return XMPPacketBuilder::numberText(value);
}

std::size_t XMPWriter::lockedPathCountForTesting() {
    return pathLocks().count();
}

}  // namespace quillmarsh
