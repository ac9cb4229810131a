/*
 * Turns the catalogue of mirrored folders into JSON text and back, and builds the marker text for
 * one folder. Encoding runs top down: encoded() drives a CatalogWriter, whose nesting state
 * supplies commas and indentation, through writeEntry, writeAsset and writeList. Decoding parses
 * with nlohmann, then walks the tree with a Reader for the root, each folder and each asset; they
 * share one error string, and its first message makes decode() refuse the text. Keys are spelled
 * out on both sides, so a new member needs a line in the writer, at its sorted place, and one in
 * the decoder.
 */
#include "app/sharedfolders/SharedFolderCatalog.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

using nlohmann::json;

std::string uuidText(const platform::UUID& id) {
    return platform::Text::uppercased(id.string());
}

// The replace handler turns invalid UTF-8 into U+FFFD, where nlohmann's default handler would
// throw. The false leaves non-ASCII letters as they are instead of escaping them.
std::string dumped(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Writes the catalogue's JSON text directly, in the layout of nlohmann's
// dump(2) with sorted keys: the members below are written in byte order of
// their keys, and maps keep their own (sorted) order.
class CatalogWriter {
public:
    std::string text;

    // Writes no separator itself: the caller has already placed the value with key() or element(),
    // or is at the root. The parent's first_ can be overwritten, because close() sets it to what
    // the parent needs.
    void open(char bracket) {
        text += bracket;
        ++depth_;
        first_ = true;
    }
    // An empty container closes on the same line, as {} or []; otherwise the bracket gets its own
    // line, at the parent's indentation because depth_ has dropped already. The closed container
    // counts as a member of its parent, so first_ becomes false and the next sibling gets its
    // comma.
    void close(char bracket) {
        --depth_;
        if (!first_) {
            text += '\n';
            indent();
        }
        text += bracket;
        first_ = false;
    }
    void key(std::string_view name) {
        separate();
        string(name);
        text += ": ";
    }
    void element() { separate(); }
    void string(std::string_view value) {
        if (!platform::Text::isValidUTF8(value)) {
            text += json(std::string(value)).dump(-1, ' ', false, json::error_handler_t::replace);
            return;
        }
        text += '"';
        // Runs of characters that need no escape go in whole.
        std::size_t run = 0;
        // run marks the start of the text not yet copied. For a"b the quote at i = 1 copies a,
        // sets run to 2 and writes \", and the append after the loop adds b. The cast matters
        // where char is signed: the bytes of è would be negative, compare below 0x20 and be
        // escaped.
        for (std::size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
            text.append(value.substr(run, i - run));
            run = i + 1;
            switch (c) {
                case '"':
                    text += "\\\"";
                    break;
                case '\\':
                    text += "\\\\";
                    break;
                case '\b':
                    text += "\\b";
                    break;
                case '\f':
                    text += "\\f";
                    break;
                case '\n':
                    text += "\\n";
                    break;
                case '\r':
                    text += "\\r";
                    break;
                case '\t':
                    text += "\\t";
                    break;
                default: {
                    static constexpr char hex[] = "0123456789abcdef";
                    text += "\\u00";
                    text += hex[(c >> 4) & 0xF];
                    text += hex[c & 0xF];
                }
            }
        }
        text.append(value.substr(run));
        text += '"';
    }
    void boolean(bool value) { text += value ? "true" : "false"; }
    void integer(std::int64_t value) { text += std::to_string(value); }
    // nlohmann prints digits that read back as the same double, so the number survives a round
    // trip; std::to_string would cut it to six decimals.
    void number(double value) { text += json(value).dump(); }

    // Pass a std::string as the value: a string literal would choose the bool overload below,
    // because pointer to bool is a standard conversion, and come out as true.
    void field(std::string_view name, const std::string& value) { key(name), string(value); }
    void field(std::string_view name, bool value) { key(name), boolean(value); }
    // Unset values leave no key at all, rather than a null, which Reader would refuse. The bool
    // branch has to stand before the integer one: true would otherwise be written as 1 and be
    // refused when read back.
    template <typename T>
    void optional(std::string_view name, const std::optional<T>& value) {
        if (!value) return;
        key(name);
        if constexpr (std::is_same_v<T, std::string>)
            string(*value);
        else if constexpr (std::is_same_v<T, bool>)
            boolean(*value);
        else
            integer(std::int64_t(*value));
    }

private:
    void separate() {
        if (!first_) text += ',';
        text += '\n';
        indent();
        first_ = false;
    }
    void indent() { text.append(std::size_t(depth_) * 2, ' '); }
    int depth_ = 0;
    // True until the innermost open container gets its first member. One flag does for all nesting
    // levels, since a container that closes leaves its parent non-empty.
    bool first_ = true;
};

void writeAsset(CatalogWriter& w, const SharedFolderAssetEntry& asset) {
    w.open('{');
    w.optional("byteSize", asset.byteSize);
    w.optional("changeTag", asset.changeTag);
    if (asset.fileModifiedAt) {
        w.key("fileModifiedAt");
        w.number(asset.fileModifiedAt->secondsSinceReferenceDate);
    }
    w.field("fileName", asset.fileName);
    w.field("hasProxy", asset.hasProxy);
    w.field("localName", asset.localName);
    w.optional("localSource", asset.localSource);
    w.optional("maskDigest", asset.maskDigest);
    w.field("proxyDownloaded", asset.proxyDownloaded);
    w.field("xmpDigest", asset.xmpDigest);
    w.close('}');
}

// Upper-case letters sort before lower-case ones, hence deviceDirectory, deviceID, deviceName,
// devicePath, and ownerDisplayName before ownerName. The assets object is written even when empty,
// because decodeEntry requires the key.
void writeEntry(CatalogWriter& w, const SharedFolderEntry& entry) {
    w.open('{');
    w.key("assets");
    w.open('{');
    for (const auto& [key, asset] : entry.assets) {
        w.key(key);
        writeAsset(w, asset);
    }
    w.close('}');
    w.field("canEdit", entry.canEdit);
    w.optional("declaredPhotoCount", entry.declaredPhotoCount);
    w.optional("declaredTotalBytes", entry.declaredTotalBytes);
    w.optional("deviceDirectory", entry.deviceDirectory);
    w.optional("deviceID", entry.deviceID);
    w.optional("deviceName", entry.deviceName);
    w.optional("devicePath", entry.devicePath);
    w.field("directoryName", entry.directoryName);
    w.optional("dismissed", entry.dismissed);
    w.field("displayName", entry.displayName);
    w.field("displayPath", entry.displayPath);
    w.field("folderID", uuidText(entry.folderID));
    w.optional("isFavorite", entry.isFavorite);
    w.optional("libraryID", entry.libraryID);
    w.optional("libraryName", entry.libraryName);
    w.optional("ownerDisplayName", entry.ownerDisplayName);
    w.field("ownerName", entry.ownerName);
    w.field("permissionKnown", entry.permissionKnown);
    w.field("rootName", entry.rootName);
    w.optional("shareRecordName", entry.shareRecordName);
    w.field("zoneName", entry.zoneName);
    w.close('}');
}

// Takes the list by value so that sorting leaves the caller's untouched. The stored order is
// therefore lost: b, a is written and read back as a, b, while duplicates stay.
void writeList(CatalogWriter& w, std::string_view name, std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    w.key(name);
    w.open('[');
    for (const auto& item : list) {
        w.element();
        w.string(item);
    }
    w.close(']');
}

// Reads one object's members by key, remembering the first problem.
class Reader {
public:
    Reader(const json& object, std::string where, std::string& error)
        : object_(object), where_(std::move(where)), error_(error) {}

    // On a missing key or a wrong type a default value comes back and reading goes on, so the
    // result means nothing until error has been found empty.
    template <typename T>
    T required(const char* key) {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            fail(std::string("missing \"") + key + "\"");
            return T{};
        }
        return value<T>(*it, key);
    }

    template <typename T>
    std::optional<T> optional(const char* key) {
        const auto it = object_.find(key);
        if (it == object_.end()) return std::nullopt;
        return value<T>(*it, key);
    }

    std::optional<platform::Date> optionalDate(const char* key) {
        const auto it = object_.find(key);
        if (it == object_.end()) return std::nullopt;
        if (!it->is_number()) {
            fail(std::string("\"") + key + "\" is not a number");
            return std::nullopt;
        }
        return platform::Date::fromReference(it->get<double>());
    }

    // Keeps the first message only, so failures that follow from default values do not hide the
    // cause.
    void fail(const std::string& what) {
        if (error_.empty()) error_ = where_ + ": " + what;
    }

private:
    template <typename T>
    T value(const json& v, const char* key) {
        // ok stays false for a T without a branch, so a new type needs its own check here before
        // it can be read.
        bool ok = false;
        if constexpr (std::is_same_v<T, bool>)
            ok = v.is_boolean();
        else if constexpr (std::is_same_v<T, std::string>)
            ok = v.is_string();
        else if constexpr (std::is_integral_v<T>) {
            // nlohmann parses non-negative integers as unsigned and negative ones as signed, and
            // is_number_integer is true for both, so each is compared in its own type. For int,
            // 3000000000 exceeds 2147483647 and is refused instead of wrapping; 1.0 is refused as
            // a float.
            ok = v.is_number_integer();
            if (ok && v.is_number_unsigned())
                ok = v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<T>::max());
            else if (ok)
                ok = v.get<std::int64_t>() >= std::int64_t(std::numeric_limits<T>::min()) &&
                     v.get<std::int64_t>() <= std::int64_t(std::numeric_limits<T>::max());
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            ok = v.is_array() &&
                 std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
        } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
            ok = v.is_object() &&
                 std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
        }
        if (!ok) {
            fail(std::string("\"") + key + "\" has the wrong type");
            return T{};
        }
        return v.get<T>();
    }

    const json& object_;
    std::string where_;
    std::string& error_;
};

SharedFolderAssetEntry decodeAsset(const json& object, const std::string& where,
                                   std::string& error) {
    SharedFolderAssetEntry asset;
    if (!object.is_object()) {
        if (error.empty()) error = where + ": not an object";
        return asset;
    }
    Reader r(object, where, error);
    asset.fileName = r.required<std::string>("fileName");
    asset.localName = r.required<std::string>("localName");
    asset.xmpDigest = r.required<std::string>("xmpDigest");
    asset.changeTag = r.optional<std::string>("changeTag");
    asset.hasProxy = r.required<bool>("hasProxy");
    asset.proxyDownloaded = r.required<bool>("proxyDownloaded");
    asset.localSource = r.optional<std::string>("localSource");
    asset.maskDigest = r.optional<std::string>("maskDigest");
    asset.fileModifiedAt = r.optionalDate("fileModifiedAt");
    asset.byteSize = r.optional<std::int64_t>("byteSize");
    return asset;
}

SharedFolderEntry decodeEntry(const json& object, const std::string& where, std::string& error) {
    SharedFolderEntry entry;
    if (!object.is_object()) {
        if (error.empty()) error = where + ": not an object";
        return entry;
    }
    Reader r(object, where, error);
    // A missing or mistyped folderID has been reported by required() already; the UUID message is
    // left for a string that is there but does not parse.
    const std::string id = r.required<std::string>("folderID");
    if (const auto parsed = platform::UUID::parse(id))
        entry.folderID = *parsed;
    else if (error.empty())
        r.fail("\"folderID\" is not a UUID");
    entry.zoneName = r.required<std::string>("zoneName");
    entry.ownerName = r.required<std::string>("ownerName");
    entry.directoryName = r.required<std::string>("directoryName");
    entry.displayName = r.required<std::string>("displayName");
    entry.displayPath = r.required<std::string>("displayPath");
    entry.rootName = r.required<std::string>("rootName");
    entry.ownerDisplayName = r.optional<std::string>("ownerDisplayName");
    entry.canEdit = r.required<bool>("canEdit");
    entry.permissionKnown = r.required<bool>("permissionKnown");
    entry.shareRecordName = r.optional<std::string>("shareRecordName");
    // Read outside Reader because each value needs decodeAsset. An empty object is fine, a missing
    // one is an error, and one bad asset refuses the whole catalogue with a message that names the
    // folder's index and the asset's key.
    const auto assets = object.find("assets");
    if (assets == object.end())
        r.fail("missing \"assets\"");
    else if (!assets->is_object())
        r.fail("\"assets\" has the wrong type");
    else
        for (const auto& [key, value] : assets->items())
            entry.assets.emplace(key, decodeAsset(value, where + " asset " + key, error));
    entry.devicePath = r.optional<std::string>("devicePath");
    entry.deviceID = r.optional<std::string>("deviceID");
    entry.deviceName = r.optional<std::string>("deviceName");
    entry.deviceDirectory = r.optional<std::string>("deviceDirectory");
    entry.declaredPhotoCount = r.optional<int>("declaredPhotoCount");
    entry.declaredTotalBytes = r.optional<std::int64_t>("declaredTotalBytes");
    entry.dismissed = r.optional<bool>("dismissed");
    entry.libraryID = r.optional<std::string>("libraryID");
    entry.libraryName = r.optional<std::string>("libraryName");
    entry.isFavorite = r.optional<bool>("isFavorite");
    return entry;
}

}  // namespace

// The root's keys follow byte order too, while folders keep their stored order. Lists and maps
// that are set but empty are written as [] or {}, so decode() can tell them from unset ones.
std::string SharedFolderCatalogFile::encoded() const {
    CatalogWriter w;
    w.open('{');
    w.key("folders");
    w.open('[');
    for (const auto& entry : folders) {
        w.element();
        writeEntry(w, entry);
    }
    w.close(']');
    w.optional("localNamesAligned", localNamesAligned);
    if (ownerNames) {
        w.key("ownerNames");
        w.open('{');
        for (const auto& [zone, name] : *ownerNames) w.field(zone, name);
        w.close('}');
    }
    if (surfacedDevices) writeList(w, "surfacedDevices", *surfacedDevices);
    if (surfacedTrees) writeList(w, "surfacedTrees", *surfacedTrees);
    w.key("version");
    w.integer(version);
    w.close('}');
    w.text += '\n';
    return std::move(w.text);
}

std::expected<SharedFolderCatalogFile, std::string> SharedFolderCatalogFile::decode(
    std::string_view text) {
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) return std::unexpected("not JSON");
    if (!root.is_object()) return std::unexpected("not a JSON object");
    std::string error;
    Reader r(root, "catalogue", error);
    SharedFolderCatalogFile file;
    file.version = r.required<int>("version");
    // The loop stops at the first folder with an error, and does not start when version has
    // failed, so the message names the first problem met. The index counts from 0: folder 2 is the
    // third.
    const auto folders = root.find("folders");
    if (folders == root.end())
        r.fail("missing \"folders\"");
    else if (!folders->is_array())
        r.fail("\"folders\" has the wrong type");
    else
        for (std::size_t i = 0; i < folders->size() && error.empty(); ++i)
            file.folders.push_back(
                decodeEntry((*folders)[i], "folder " + std::to_string(i), error));
    file.surfacedTrees = r.optional<std::vector<std::string>>("surfacedTrees");
    file.surfacedDevices = r.optional<std::vector<std::string>>("surfacedDevices");
    file.localNamesAligned = r.optional<bool>("localNamesAligned");
    file.ownerNames = r.optional<std::map<std::string, std::string>>("ownerNames");
    if (!error.empty()) return std::unexpected(error);
    return file;
}

std::string sharedFolderMarkerNote(const std::optional<std::string>& ownerDisplayName) {
    static constexpr std::string_view fixed =
        "Copia locale di una cartella condivisa con te (Quillmarsh). I file sono le ANTEPRIME "
        "512px inviate da chi condivide, con il suo sviluppo gia' applicato — non gli originali, "
        "che restano sul suo computer. Portano il nome dell'originale: un .tif/.jpg/.png qui "
        "dentro contiene un'anteprima HEIC finche' l'originale non e' stato scaricato (Request "
        "Original), e allora viene sostituito dal file vero. Accanto a ognuna c'e' il suo "
        "sidecar .xmp verbatim: modificarlo lo rimanda indietro. (Le condivisioni fatte prima di "
        "settembre 2026 possono avere anteprime ~4096px a base neutra.)";
    std::string note;
    if (ownerDisplayName && !ownerDisplayName->empty())
        note = "Cartella condivisa con te da " + *ownerDisplayName + ". ";
    note += fixed;
    return note;
}

// nlohmann reads the list of pairs as an object because each pair starts with a string, and its
// default object type sorts the keys. ownerDisplayName is added only when non-empty, the same test
// the note uses.
std::string sharedFolderMarkerText(const SharedFolderEntry& entry) {
    json object = {{"folderID", uuidText(entry.folderID)},
                   {"zoneName", entry.zoneName},
                   {"ownerName", entry.ownerName},
                   {"displayPath", entry.displayPath},
                   {"note", sharedFolderMarkerNote(entry.ownerDisplayName)}};
    if (entry.ownerDisplayName && !entry.ownerDisplayName->empty())
        object["ownerDisplayName"] = *entry.ownerDisplayName;
    return dumped(object);
}

}  // namespace quillmarsh
