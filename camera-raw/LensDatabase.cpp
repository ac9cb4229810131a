/*
 * Loads lens calibration XML, reads camera and lens facts from picture files and matches the two
 * by name. MGLensDatabase locates the files once, after copying the system's data into the
 * application's folder; the records are parsed on the first query that needs them, under the
 * database's mutex. MGLensExifForPath supplies the facts and MGLensAutoProfileName scores them
 * against the records. Facts and default names are remembered in two memos with mutexes of their
 * own. Without a call of MGLensDatabase or MGLensDatabaseSetFiles there are no files to load, and
 * the queries see empty lists.
 */
#include "camera-raw/LensDatabase.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/ImageSource.hpp"
#include "platform/Paths.hpp"

namespace cameraraw {

namespace {

// 64 MiB; load() skips a larger file before reading it.
constexpr std::uint64_t maxFileBytes = 64ull << 20;

// Wider than isSpace, as it takes in all control characters up to 0x20. It serves to trim values,
// while isSpace separates the parts of a tag.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}
// An empty prefix counts as no match, unlike the usual convention; otherwise a record without a
// maker would be related to every maker in prefixRelated.
bool beginsWith(std::string_view text, std::string_view prefix) {
    if (prefix.empty() || text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}
// Either text may be the longer one: "Acme" and "ACME CORPORATION" are related in both orders.
bool prefixRelated(std::string_view a, std::string_view b) {
    return beginsWith(a, b) || beginsWith(b, a);
}

// The C library's strtod in the C locale: decimal point ".", whatever the
// process locale.
std::optional<float> number(std::string_view text) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod needs a terminating zero, which a view into the document lacks. Text after the number
    // is ignored, so "1.5x" gives 1.5, and text without a number at its start gives none.
    std::string s(text);
    char* end = nullptr;
    const double v = strtod_l(s.c_str(), &end, cLocale);
    if (end == s.c_str()) return std::nullopt;
    return static_cast<float>(v);
}

// Replaces the five named XML entities and numeric ones in the ASCII range. An entity it does not
// handle is copied through unchanged, so no text is lost.
std::string decodeEntities(std::string_view s) {
    if (s.find('&') == std::string_view::npos) return std::string(s);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const std::size_t semi = s.find(';', i + 1);
        // A semicolon more than 10 characters away does not belong to this ampersand, which is
        // then kept as plain text.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        const std::string_view name = s.substr(i + 1, semi - i - 1);
        std::optional<char> c;
        if (name == "lt")
            c = '<';
        else if (name == "gt")
            c = '>';
        else if (name == "amp")
            c = '&';
        else if (name == "quot")
            c = '"';
        else if (name == "apos")
            c = '\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            bool ok = !digits.empty();
            long value = 0;
            for (char d : digits) {
                int v = d >= '0' && d <= '9'
                            ? d - '0'
                            : (hex && d >= 'a' && d <= 'f'
                                   ? d - 'a' + 10
                                   : (hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1));
                if (v < 0) {
                    ok = false;
                    break;
                }
                value = value * (hex ? 16 : 10) + v;
                // The cap keeps a long run of digits from overflowing and still lies above 127, so
                // such a value is refused below. "&#38;" gives 38, an ampersand, while "&#233;"
                // stays as written.
                if (value > 1000) value = 1000;
            }
            if (ok && value >= 1 && value <= 127) c = static_cast<char>(value);
        }
        if (c) {
            out += *c;
        } else {
            out.append(s.substr(i, semi - i + 1));
        }
        // Continues behind the semicolon; the decoded character is not examined again, so
        // "&amp;lt;" becomes "&lt;" and not "<".
        i = semi;
    }
    return out;
}

// The name and the attribute keys are views into the document, which must outlive the tag; the
// values are strings of their own because decoding can change them.
struct Tag {
    std::string_view name;
    bool closing = false, selfClosing = false;
    std::vector<std::pair<std::string_view, std::string>> attributes;
    // The first of repeated attributes wins. The pointer is good only while the tag exists.
    const std::string* attribute(std::string_view key) const {
        for (const auto& [k, v] : attributes)
            if (k == key) return &v;
        return nullptr;
    }
};

// A missing attribute and one without a readable number both give the fallback.
float attributeNumber(const Tag& tag, std::string_view key, float fallback) {
    const std::string* v = tag.attribute(key);
    if (!v) return fallback;
    return number(*v).value_or(fallback);
}

}  // namespace

// A single forward scan that keeps at most one camera and one lens open, fills them from child
// tags and appends each at its closing tag. Existing list contents stay, so several files can be
// parsed into the same lists. Unknown tags are passed over, and input that breaks off keeps the
// records completed so far.
void MGLensParseDocument(std::string_view text, std::vector<MGLensCameraRecord>& cameras,
                         std::vector<MGLensRecord>& lenses) {
    std::size_t p = 0;
    const std::size_t n = text.size();
    MGLensCameraRecord camera;
    MGLensRecord lens;
    bool cameraOpen = false, lensOpen = false;
    while (p < n) {
        if (text[p] != '<') {
            const std::size_t next = text.find('<', p);
            p = next == std::string_view::npos ? n : next;
            continue;
        }
        // Must come before the test for "<!": a comment can contain ">", and the general rule
        // would end it there and read its remaining text as tags.
        if (text.substr(p, 4) == "<!--") {
            const std::size_t end = text.find("-->", p + 4);
            if (end == std::string_view::npos) return;
            p = end + 3;
            continue;
        }
        if (text.substr(p, 2) == "<!" || text.substr(p, 2) == "<?") {
            const std::size_t end = text.find('>', p);
            if (end == std::string_view::npos) return;
            p = end + 1;
            continue;
        }
        Tag tag;
        std::size_t q = p + 1;
        if (q < n && text[q] == '/') {
            tag.closing = true;
            ++q;
        }
        const std::size_t nameStart = q;
        while (q < n && !isSpace(text[q]) && text[q] != '/' && text[q] != '>') ++q;
        tag.name = text.substr(nameStart, q - nameStart);
        // Each turn moves q forward, even on a stray "=", whose value is read and then dropped for
        // want of a name; so broken tags cannot stall the loop.
        while (q < n && text[q] != '>') {
            if (isSpace(text[q])) {
                ++q;
                continue;
            }
            if (text[q] == '/') {
                tag.selfClosing = true;
                ++q;
                continue;
            }
            const std::size_t attrStart = q;
            while (q < n && text[q] != '=' && text[q] != '>' && !isSpace(text[q])) ++q;
            const std::string_view attrName = text.substr(attrStart, q - attrStart);
            while (q < n && isSpace(text[q])) ++q;
            std::string value;
            if (q < n && text[q] == '=') {
                ++q;
                while (q < n && isSpace(text[q])) ++q;
                if (q < n && (text[q] == '"' || text[q] == '\'')) {
                    const char quote = text[q++];
                    // A quoted value may contain ">" or "/", so only the same quote ends it.
                    // Without a closing quote the value takes the rest of the text.
                    const std::size_t end = text.find(quote, q);
                    const std::size_t stop = end == std::string_view::npos ? n : end;
                    value = decodeEntities(text.substr(q, stop - q));
                    q = stop == n ? n : stop + 1;
                } else {
                    const std::size_t valueStart = q;
                    while (q < n && !isSpace(text[q]) && text[q] != '>') ++q;
                    value = decodeEntities(text.substr(valueStart, q - valueStart));
                }
            }
            if (!attrName.empty()) tag.attributes.emplace_back(attrName, std::move(value));
        }
        // From here p stands behind the tag, where the text of an element begins.
        p = q < n ? q + 1 : n;

        const std::string_view name = tag.name;
        if (name == "camera") {
            if (tag.closing) {
                // A record without a model is dropped, as nothing could be matched to it by name.
                if (cameraOpen && !camera.model.empty()) cameras.push_back(camera);
                cameraOpen = false;
            } else if (!tag.selfClosing) {
                // A fresh record, so that values of the previous camera do not carry over into one
                // that lacks them.
                camera = MGLensCameraRecord{};
                cameraOpen = true;
            }
            continue;
        }
        if (name == "lens") {
            if (tag.closing) {
                if (lensOpen && !lens.model.empty()) lenses.push_back(lens);
                lensOpen = false;
            } else if (!tag.selfClosing) {
                lens = MGLensRecord{};
                lensOpen = true;
            }
            continue;
        }
        if (tag.closing || (!cameraOpen && !lensOpen)) continue;
        if (name == "maker" || name == "model" || name == "cropfactor" || name == "mount") {
            std::string elementText;
            if (!tag.selfClosing) {
                // The text ends at the next tag, and p is moved there so that the main loop reads
                // that tag next. Trimming comes before decoding, so blanks written as entities
                // survive.
                const std::size_t end = text.find('<', p);
                const std::size_t stop = end == std::string_view::npos ? n : end;
                elementText = decodeEntities(trim(text.substr(p, stop - p)));
                p = stop;
            }
            const std::string* lang = tag.attribute("lang");
            const bool english = lang && *lang == "en";
            // These references choose the record to fill; the lens goes first should both be open.
            std::string& maker = lensOpen ? lens.maker : camera.maker;
            std::string& model = lensOpen ? lens.model : camera.model;
            std::string& modelEn = lensOpen ? lens.modelEn : camera.modelEn;
            if (name == "maker") {
                // An English maker replaces an earlier one, while models are kept apart: a plain
                // "X100" and an English "fixed lens" end up in model and modelEn. Of several texts
                // for the same model field the first stays.
                if (english || maker.empty()) maker = elementText;
            } else if (name == "model") {
                if (english) {
                    if (modelEn.empty()) modelEn = elementText;
                } else if (model.empty()) {
                    model = elementText;
                }
            } else if (name == "cropfactor") {
                (lensOpen ? lens.cropFactor : camera.cropFactor) = number(elementText).value_or(0);
            } else if (!elementText.empty()) {
                // A lens collects all its mounts, a camera keeps the last one named.
                if (lensOpen)
                    lens.mounts.push_back(elementText);
                else
                    camera.mount = elementText;
            }
            continue;
        }
        if (!lensOpen) continue;
        if (name == "distortion") {
            const std::string* model = tag.attribute("model");
            // The coefficients mean nothing without their model, so an entry with no model or an
            // unknown one is left out.
            if (!model) continue;
            MGLensDistortionEntry e;
            if (*model == "poly3") {
                // The numbers 0, 1 and 2 are those that distortionFactor in LensCorrection.cpp
                // tests; both places must change together.
                e.model = 0;
                e.k1 = attributeNumber(tag, "k1", 0);
            } else if (*model == "poly5") {
                e.model = 1;
                e.k1 = attributeNumber(tag, "k1", 0);
                e.k2 = attributeNumber(tag, "k2", 0);
            } else if (*model == "ptlens") {
                e.model = 2;
                // a, b and c become the factors of the cubic, square and linear terms, in this
                // order.
                e.k1 = attributeNumber(tag, "a", 0);
                e.k2 = attributeNumber(tag, "b", 0);
                e.k3 = attributeNumber(tag, "c", 0);
            } else {
                continue;
            }
            e.focal = attributeNumber(tag, "focal", 0);
            lens.distortion.push_back(e);
        } else if (name == "tca") {
            MGLensTCAEntry e;
            // The terms of the third-order model, whatever model the entry names.
            e.focal = attributeNumber(tag, "focal", 0);
            // The constant terms default to 1 and the others to 0, which leaves red and blue at
            // the same scale as green.
            e.vr = attributeNumber(tag, "vr", 1);
            e.vb = attributeNumber(tag, "vb", 1);
            e.cr = attributeNumber(tag, "cr", 0);
            e.cb = attributeNumber(tag, "cb", 0);
            e.br = attributeNumber(tag, "br", 0);
            e.bb = attributeNumber(tag, "bb", 0);
            lens.tca.push_back(e);
        } else if (name == "vignetting") {
            MGLensVignettingEntry e;
            e.focal = attributeNumber(tag, "focal", 0);
            e.aperture = attributeNumber(tag, "aperture", 0);
            // An entry without a distance counts as 1000, the distance MGLensCorrectionForProfile
            // prefers.
            e.distance = attributeNumber(tag, "distance", 1000);
            e.k1 = attributeNumber(tag, "k1", 0);
            e.k2 = attributeNumber(tag, "k2", 0);
            e.k3 = attributeNumber(tag, "k3", 0);
            lens.vignetting.push_back(e);
        }
    }
}

namespace {

struct Database {
    std::mutex mutex;
    std::vector<MGLensCameraRecord> cameras;
    std::vector<MGLensRecord> lenses;
    // loadAttempted stays set when the files gave no lens, so that later queries do not read them
    // again.
    bool hasLenses = false, loadAttempted = false;
    std::string directory;
    std::vector<std::string> files;
    std::optional<std::filesystem::path> root, systemData;
    // A once_flag cannot be reset or assigned, so it sits behind a pointer that
    // MGLensDatabaseResetForTesting can replace.
    std::unique_ptr<std::once_flag> located = std::make_unique<std::once_flag>();
    // Written inside the call_once that MGLensDatabase passes before it reads the value, which
    // makes the write visible to each caller.
    bool filesFound = false;

    // Drops the records but not the file list, so the next query parses the listed files anew.
    void empty() {
        cameras.clear();
        lenses.clear();
        hasLenses = loadAttempted = false;
    }
    // The caller must hold the mutex. Files that are empty, too large or unreadable are skipped,
    // and the others still count.
    void load() {
        if (hasLenses || loadAttempted) return;
        loadAttempted = true;
        for (const auto& path : files) {
            auto info = platform::FileSystem::stat(path);
            if (!info || info->size == 0 || info->size > maxFileBytes) continue;
            auto bytes = platform::FileSystem::readFile(path);
            if (!bytes || bytes->empty()) continue;
            MGLensParseDocument(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                cameras, lenses);
        }
        hasLenses = !lenses.empty();
    }
};

// Allocated once and not destroyed, so it remains valid for code still running while the process
// exits.
Database& database() {
    static auto* instance = new Database;
    return *instance;
}

const std::filesystem::path defaultSystemData = "/usr/share/lensfun/version_1";

// Runs inside call_once without the mutex held: MGLensDatabaseSetDirectory and
// MGLensDatabaseSetFiles lock it themselves, and locking it here would deadlock.
void locateFiles(Database& db) {
    const auto root = db.root.value_or(platform::Paths::applicationSupport());
    MGLensInstallSystemData(db.systemData.value_or(defaultSystemData), root / "LensDB");
    std::vector<std::string> xml;
    // The first folder with an .xml file wins, and the later ones are not looked at; the empty
    // name is the root itself. Copies installed above therefore come before files placed
    // elsewhere.
    for (const char* folder : {"LensDB", "Resources/LensDB", "DaveRod/LensDB", ""}) {
        auto listing = platform::FileSystem::listDirectory(root / folder);
        if (!listing) continue;
        for (const auto& entry : *listing) {
            const std::filesystem::path path = root / folder / entry.name;
            if (path.extension() == ".xml") xml.push_back(path.string());
        }
        if (!xml.empty()) break;
    }
    std::vector<std::string> kept;
    for (const auto& path : xml)
        if (std::filesystem::path(path).filename().string().starts_with("lensfun-"))
            kept.push_back(path);
    // The message appears once, since call_once does not repeat the search. filesFound stays
    // false, which turns lens correction and default profiles off.
    if (kept.empty()) {
        std::fputs(
            "[MGLensExif] nessun lensfun-*.xml nel bundle: le correzioni obiettivo restano spente "
            "(v. "
            "LensDB/README-lensfun.md)\n",
            stderr);
        return;
    }
    MGLensDatabaseSetDirectory(std::filesystem::path(kept.front()).parent_path().string());
    MGLensDatabaseSetFiles(kept);
    db.filesFound = true;
}

// Guards the facts remembered per path. It is separate from the database's mutex, so reading facts
// does not wait for the XML to be parsed.
std::mutex factsMutex;
std::map<std::string, MGLensExif>& factsMemo() {
    static auto* memo = new std::map<std::string, MGLensExif>;
    return *memo;
}
// Guards the default profile names, remembered per camera and lens rather than per path.
std::mutex defaultMutex;
std::map<std::string, std::string>& defaultMemo() {
    static auto* memo = new std::map<std::string, std::string>;
    return *memo;
}

}  // namespace

// Returns the number of entries in the folder afterwards, whether copied now, copied earlier or
// placed there by other means. Without system data the folder is still created, and a file that
// cannot be read or written does not stop the rest.
std::size_t MGLensInstallSystemData(const std::filesystem::path& systemData,
                                    const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    auto listing = platform::FileSystem::listDirectory(systemData);
    if (listing) {
        for (const auto& entry : *listing) {
            const std::filesystem::path from = systemData / entry.name;
            if (from.extension() != ".xml") continue;
            // "slr.xml" becomes "lensfun-slr.xml", the form of name that locateFiles accepts.
            const std::filesystem::path to = folder / ("lensfun-" + entry.name);
            // A copy carries its source's modification time, so that a
            // changed source (another size or time) is copied again.
            auto source = platform::FileSystem::stat(from);
            auto target = platform::FileSystem::stat(to);
            if (!source || (target && target->size == source->size &&
                            target->modificationTime.tv_sec == source->modificationTime.tv_sec &&
                            target->modificationTime.tv_nsec == source->modificationTime.tv_nsec))
                continue;
            platform::FileInfo read;
            auto bytes = platform::FileSystem::readFile(from, {}, &read);
            if (!bytes || !platform::FileSystem::writeAtomically(to, *bytes)) continue;
            // The first time is for access, the second for modification. Were setting them to
            // fail, the copy would keep another time and simply be made again on the next call.
            const timespec times[2] = {read.modificationTime, read.modificationTime};
            (void)::utimensat(AT_FDCWD, to.c_str(), times, 0);
        }
    }
    auto installed = platform::FileSystem::listDirectory(folder);
    return installed ? installed->size() : 0;
}

// Takes effect only before the first MGLensDatabase call, or after MGLensDatabaseResetForTesting,
// because the files are located once.
void MGLensDatabaseSetResourcesRootForTesting(const std::filesystem::path& root,
                                              const std::filesystem::path& systemData) {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    db.root = root;
    db.systemData = systemData;
}

// True when calibration files were found, which says nothing yet about their contents;
// MGLensDatabaseAvailable parses them and tells whether they hold a lens. Concurrent first callers
// wait until the search is done.
bool MGLensDatabase() {
    auto& db = database();
    std::call_once(*db.located, [&] { locateFiles(db); });
    return db.filesFound;
}

// Reports without loading, and is also true after a load that found no lens.
bool MGLensDatabaseIsLoaded() {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    return db.loadAttempted;
}

bool MGLensDatabaseAvailable() {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    // Parses under the lock, so other queries wait for the first load instead of starting their
    // own.
    db.load();
    return !db.lenses.empty();
}

std::size_t MGLensDatabaseLensCount() {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    db.load();
    return db.lenses.size();
}

std::size_t MGLensDatabaseCameraCount() {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    db.load();
    return db.cameras.size();
}

std::string MGLensDatabaseDirectory() {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    return db.directory;
}

void MGLensDatabaseSetDirectory(const std::string& directory) {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    // The same directory keeps the loaded records; a different one drops them.
    if (directory == db.directory) return;
    db.directory = directory;
    db.empty();
}

void MGLensDatabaseSetFiles(const std::vector<std::string>& files) {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    // The comparison includes the order, so the same files in another order are parsed again.
    if (files == db.files) return;
    db.files = files;
    db.empty();
}

std::vector<std::string> MGLensDatabaseMakers() {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    db.load();
    std::vector<std::string> makers;
    for (const auto& lens : db.lenses)
        if (!lens.maker.empty()) makers.push_back(lens.maker);
    std::sort(makers.begin(), makers.end());
    // unique removes only neighbours, hence the sort before it. Makers that differ in case stay
    // separate.
    makers.erase(std::unique(makers.begin(), makers.end()), makers.end());
    return makers;
}

// The maker must match exactly, as MGLensDatabaseMakers returns it. The display text is the model
// without the maker in front: "Acme 50mm" of "Acme" shows as "50mm", while a model that is just
// the maker's name is shown whole.
std::vector<MGLensCatalogEntry> MGLensDatabaseLensesForMaker(const std::string& maker) {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    db.load();
    std::vector<MGLensCatalogEntry> entries;
    for (const auto& lens : db.lenses) {
        if (lens.maker != maker) continue;
        MGLensCatalogEntry e{lens.maker, lens.model, lens.model};
        if (beginsWith(lens.model, lens.maker))
            e.display = std::string(trim(std::string_view(lens.model).substr(lens.maker.size())));
        if (e.display.empty()) e.display = lens.model;
        entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const MGLensCatalogEntry& a, const MGLensCatalogEntry& b) {
                         return a.display < b.display;
                     });
    return entries;
}

// Puts the maker in front unless the model already begins with it: "Acme" and "50mm f/2" give
// "Acme 50mm f/2", while "ACME 50mm" stays as it is. MGLensAutoProfileName returns names in this
// form and MGLensCorrectionForProfile searches by it, so a change here affects both.
std::string MGLensFullName(std::string_view maker, std::string_view model) {
    maker = trim(maker);
    model = trim(model);
    if (model.empty()) return std::string(maker);
    if (!maker.empty() && !beginsWith(model, maker))
        return std::string(maker) + " " + std::string(model);
    return std::string(model);
}

void MGLensDatabaseResetForTesting() {
    auto& db = database();
    {
        std::lock_guard lock(db.mutex);
        db.empty();
        db.files.clear();
        db.directory.clear();
        db.filesFound = false;
        db.root.reset();
        db.systemData.reset();
        // A new flag lets the next MGLensDatabase call locate the files again, with roots set in
        // the meantime.
        db.located = std::make_unique<std::once_flag>();
    }
    // The database's lock is released before the memos are cleared. They must go too, as the
    // remembered default names came from the old records.
    std::lock_guard a(factsMutex);
    factsMemo().clear();
    std::lock_guard b(defaultMutex);
    defaultMemo().clear();
}

// The body runs with the mutex held, so it must not call a function that locks it again, such as
// MGLensCameraCropFactor. References into the lists must not be kept after it returns, because a
// change of files empties them.
void MGLensDatabaseWithLists(const std::function<void(const std::vector<MGLensCameraRecord>&,
                                                      const std::vector<MGLensRecord>&)>& body) {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    db.load();
    body(db.cameras, db.lenses);
}

namespace {

// The entry under `key`, or none; a key this library version lacks is none.
const Exiv2::Exifdatum* exifEntry(const Exiv2::ExifData& data, const char* key) {
    try {
        auto it = data.findKey(Exiv2::ExifKey(key));
        return it == data.end() ? nullptr : &*it;
    } catch (const Exiv2::AnyError&) {
        return nullptr;
    }
}

std::string exifText(const Exiv2::ExifData& data, const char* key) {
    const Exiv2::Exifdatum* entry = exifEntry(data, key);
    // Only text entries count; a numeric entry under the same key is treated as missing.
    if (!entry || entry->typeId() != Exiv2::asciiString) return {};
    std::string s = entry->toString();
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return std::string(trim(s));
}

// A usable lens name has at least one digit and one ASCII letter, which rules out bare numbers and
// texts such as "n/a".
bool namesALens(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           std::any_of(s.begin(), s.end(), [](char c) { return lower(c) >= 'a' && lower(c) <= 'z'; });
}

// The lens as the maker notes name it: their text entries first, then the
// metadata library's reading of the makers' lens numbers.
std::string makerNoteLensName(const Exiv2::ExifData& data) {
    for (const char* key :
         {"Exif.Canon.LensModel", "Exif.OlympusEq.LensModel", "Exif.Panasonic.LensType"}) {
        std::string s = exifText(data, key);
        if (namesALens(s)) return s;
    }
    try {
        auto it = Exiv2::lensName(data);
        if (it == data.end()) return {};
        std::string s(trim(it->print(&data)));
        const std::string low = lowered(s);
        // A lens number can be unknown or shared by several lenses. A reading in parentheses, with
        // "unknown" or with " or " in it names no single lens, so it is refused rather than
        // matched to a wrong profile.
        if (s.starts_with('(') || low.find("unknown") != std::string::npos ||
            low.find(" or ") != std::string::npos || !namesALens(s))
            return {};
        return s;
    } catch (const Exiv2::AnyError&) {
        return {};
    }
}

// Judged from the extension alone, without touching the file; the dot is cut off because the sets
// are asked for the bare extension.
bool hasRawName(const std::string& path) {
    const std::string extension = lowered(std::filesystem::path(path).extension().string());
    const std::string bare = extension.empty() ? extension : extension.substr(1);
    return platform::FileFacts::cameraRawExtensions.contains(bare) ||
           platform::FileTypes::x3fRawExtensions.contains(bare);
}

}  // namespace

// The result is remembered by path, including the bare one of a file that could not be read, and
// is not refreshed when the file changes. The lock is not held during the reading, so one slow
// file does not block the others, though two threads may read the same file at once.
MGLensExif MGLensExifForPath(const std::string& path) {
    if (path.empty()) return {};
    {
        std::lock_guard lock(factsMutex);
        if (auto found = factsMemo().find(path); found != factsMemo().end()) return found->second;
    }
    MGLensExif facts;
    facts.isRaw = hasRawName(path);
    try {
        platform::ImageSource::prepareMetadataLibrary();
        // A FIFO or device behind an image name would block the open.
        Exiv2::Image::AutoPtr image;
        if (platform::FileSystem::checkRegularFile(path))
            image = Exiv2::ImageFactory::open(path, false);
        // Null when the path is no regular file; the facts then hold just isRaw.
        if (image.get()) {
            image->readMetadata();
            const auto& data = image->exifData();
            auto text = [&](const char* key) { return exifText(data, key); };
            auto value = [&](const char* key) {
                auto it = data.findKey(Exiv2::ExifKey(key));
                // A missing or empty entry gives 0, which the users of the focal length and
                // aperture take as unknown.
                if (it == data.end() || it->count() == 0) return 0.0f;
                return it->toFloat(0);
            };
            facts.make = text("Exif.Image.Make");
            facts.model = text("Exif.Image.Model");
            facts.lensMake = text("Exif.Photo.LensMake");
            facts.lensModel = text("Exif.Photo.LensModel");
            if (facts.lensModel.empty()) facts.lensModel = makerNoteLensName(data);
            facts.focalLength = value("Exif.Photo.FocalLength");
            facts.fNumber = value("Exif.Photo.FNumber");
            const float av = value("Exif.Photo.ApertureValue");
            // The aperture value is logarithmic: 4 gives 2 to the power of 2, which is f/4. It
            // only fills in for a missing f-number.
            if (!(facts.fNumber > 0) && av > 0) facts.fNumber = std::pow(2.0f, av / 2.0f);
        }
    } catch (...) {
        // An error halfway through could leave some facts filled, so all are dropped except isRaw,
        // which came from the name.
        const bool raw = facts.isRaw;
        facts = MGLensExif{};
        facts.isRaw = raw;
    }
    std::lock_guard lock(factsMutex);
    // Bounds the memory by starting afresh; the facts dropped are read again when needed.
    if (factsMemo().size() > 20000) factsMemo().clear();
    factsMemo()[path] = facts;
    return facts;
}

// Splits into lower-case words and numbers, breaking where letters meet digits: "EF 24-70mm
// f/2.80" gives ef, 24, 70, mm, f and 2.8. Other characters, bytes outside ASCII included, only
// separate tokens.
std::vector<std::string> MGLensNameTokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    bool isNumber = false;
    // Trailing dots go first, so "50." becomes "50" and keeps its zero. Zeros are cut only behind
    // a decimal point, which makes "2.0" and "2" equal.
    auto finish = [&] {
        while (!current.empty() && current.back() == '.') current.pop_back();
        if (!current.empty()) {
            if (isNumber && current.find('.') != std::string::npos) {
                while (current.back() == '0') current.pop_back();
                if (current.back() == '.') current.pop_back();
            }
            tokens.push_back(current);
        }
        current.clear();
    };
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (!current.empty() && !isNumber) finish();
            current += c;
            isNumber = true;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            if (!current.empty() && isNumber) finish();
            current += lower(c);
            isNumber = false;
        } else if (c == '.' && !current.empty() && isNumber) {
            current += c;
        } else {
            finish();
        }
    }
    finish();
    return tokens;
}

// The share of matched weight, from 0 to 1. Numbers weigh twice as much as words, and tokens found
// only in the candidate cost half. The query "50mm f/1.4" against "50mm f/1.8" matches 4 and
// misses 2 + 1, giving 4 / 7, about 0.57. The measure is not symmetric, so the order of the
// arguments matters.
float MGLensNameSimilarity(std::string_view candidate, std::string_view query) {
    const auto c = MGLensNameTokens(candidate), q = MGLensNameTokens(query);
    if (c.empty() || q.empty()) return 0;
    auto numeric = [](const std::string& t) {
        return std::any_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) &&
               std::all_of(t.begin(), t.end(),
                           [](char ch) { return (ch >= '0' && ch <= '9') || ch == '.'; });
    };
    // Each candidate token can be matched once, so a word repeated in the query needs as many
    // copies in the candidate.
    std::vector<bool> used(c.size(), false);
    double matched = 0, missing = 0;
    for (const auto& token : q) {
        const double weight = numeric(token) ? 2 : 1;
        bool found = false;
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (!used[i] && c[i] == token) {
                used[i] = found = true;
                break;
            }
        }
        (found ? matched : missing) += weight;
    }
    for (std::size_t i = 0; i < c.size(); ++i)
        if (!used[i]) missing += numeric(c[i]) ? 1 : 0.5;
    return matched + missing == 0 ? 0.0f : static_cast<float>(matched / (matched + missing));
}

bool MGLensIsFixedLens(std::string_view text) {
    const std::string t = lowered(trim(text));
    if (t == "fixed lens") return true;
    // Position 10 is the character behind "fixed lens"; a comma or space there admits an addition,
    // while "fixed lenses" is refused.
    return t.size() > 10 && t.starts_with("fixed lens") && (t[10] == ',' || t[10] == ' ');
}

namespace {

// The caller must hold the database's lock, since the result points into the list. An equal model
// name wins at once, whatever the maker.
const MGLensCameraRecord* findCamera(const std::vector<MGLensCameraRecord>& cameras,
                                     const MGLensExif& facts) {
    if (facts.model.empty()) return nullptr;
    const std::string s = lowered(trim(facts.model));
    for (const auto& c : cameras)
        if (lowered(c.model) == s || (!c.modelEn.empty() && lowered(c.modelEn) == s)) return &c;
    const MGLensCameraRecord* best = nullptr;
    float bestScore = 0;
    for (const auto& c : cameras) {
        // For a merely similar name the makers must be related, provided the file names one; this
        // keeps like-named models of other makers out.
        if (!facts.make.empty() && !prefixRelated(c.maker, facts.make)) continue;
        float score = MGLensNameSimilarity(c.model, facts.model);
        if (!c.modelEn.empty())
            score = std::max(score, MGLensNameSimilarity(c.modelEn, facts.model));
        if (score > bestScore) {
            bestScore = score;
            best = &c;
        }
    }
    return bestScore >= 0.75f ? best : nullptr;
}

// The distortion list must not be empty; both callers test that first.
std::pair<float, float> distortionFocalRange(const MGLensRecord& lens) {
    float lo = lens.distortion.front().focal, hi = lo;
    for (const auto& e : lens.distortion) {
        lo = std::min(lo, e.focal);
        hi = std::max(hi, e.focal);
    }
    return {lo, hi};
}

// The mount must already be in lower case, as only the lens's side is converted here.
bool hasMount(const MGLensRecord& lens, const std::string& mount) {
    return std::any_of(lens.mounts.begin(), lens.mounts.end(),
                       [&](const std::string& m) { return lowered(m) == mount; });
}

}  // namespace

// Gives 0 for a camera it cannot find, and MGLensCorrectionForProfile then leaves the radii
// unscaled.
float MGLensCameraCropFactor(const MGLensExif& facts) {
    float crop = 0;
    MGLensDatabaseWithLists([&](const auto& cameras, const auto&) {
        if (const auto* camera = findCamera(cameras, facts)) crop = camera->cropFactor;
    });
    return crop;
}

// Tries three ways in turn: a built-in lens on the camera's mount, a built-in lens named like the
// camera, then an interchangeable lens by its name. The first success ends the search, and an
// empty result means no way was sure enough.
std::string MGLensAutoProfileName(const MGLensExif& facts) {
    std::string result;
    MGLensDatabaseWithLists([&](const auto& cameras, const auto& lenses) {
        if (lenses.empty()) return;
        const MGLensCameraRecord* camera = findCamera(cameras, facts);
        const float f = facts.focalLength;
        if (!facts.model.empty() && camera && !camera->mount.empty()) {
            const std::string m = lowered(camera->mount);
            const MGLensRecord* best = nullptr;
            float bestGap = 0;
            for (const auto& lens : lenses) {
                if (!MGLensIsFixedLens(lens.modelEn) || !hasMount(lens, m)) continue;
                // How far the focal length lies outside the measured range: 20 against 24 to 70
                // gives 4, and 35 gives 0. A lens without distortion data, or a file without a
                // focal length, counts as a gap of 0.
                float gap = 0;
                if (f > 0 && !lens.distortion.empty()) {
                    auto [lo, hi] = distortionFocalRange(lens);
                    gap = f < lo ? lo - f : (f > hi ? f - hi : 0);
                }
                // On equal gaps the shorter English name wins, so a plain "fixed lens" comes
                // before the same lens with an addition such as a converter.
                const bool better =
                    !best || gap < bestGap - 0.001f ||
                    (std::fabs(gap - bestGap) <= 0.001f &&
                     lowered(trim(lens.modelEn)).size() < lowered(trim(best->modelEn)).size());
                if (better) {
                    best = &lens;
                    bestGap = gap;
                }
            }
            // The gap may be at most a fifth of the focal length, so 2 at 10 mm. Without a focal
            // length the best candidate is accepted as it is.
            if (best && (!(f > 0) || bestGap <= 0.2f * f)) {
                result = MGLensFullName(best->maker, best->model);
                return;
            }
        }
        if (!facts.model.empty()) {
            const MGLensRecord* best = nullptr;
            float bestScore = 0;
            for (const auto& lens : lenses) {
                if (!MGLensIsFixedLens(lens.modelEn)) continue;
                // Here the lens's name is compared with the camera's, which suits cameras whose
                // built-in lens is listed under the camera's own name.
                const float score = MGLensNameSimilarity(lens.model, facts.model);
                if (score > bestScore) {
                    bestScore = score;
                    best = &lens;
                }
            }
            if (best && bestScore >= 0.7f) {
                result = MGLensFullName(best->maker, best->model);
                return;
            }
        }
        if (!facts.lensModel.empty()) {
            const std::string q(trim(facts.lensModel));
            // Without a lens maker the camera's maker stands in. It adds only a bonus, so a lens
            // of another maker can still win by its name.
            const std::string& makerText = facts.lensMake.empty() ? facts.make : facts.lensMake;
            const std::string m = camera ? lowered(camera->mount) : std::string();
            const MGLensRecord* best = nullptr;
            float bestScore = 0;
            for (const auto& lens : lenses) {
                if (MGLensIsFixedLens(lens.modelEn)) continue;
                float score = MGLensNameSimilarity(lens.model, q);
                if (!lens.modelEn.empty())
                    score = std::max(score, MGLensNameSimilarity(lens.modelEn, q));
                if (!makerText.empty() && prefixRelated(makerText, lens.maker)) score += 0.18f;
                // The mount matters more than the maker: a name score of 0.5 with a related maker
                // reaches 0.93 on the right mount but only 0.38 on a wrong one, below the limit.
                // An unknown mount on either side changes nothing.
                if (!m.empty() && !lens.mounts.empty()) score += hasMount(lens, m) ? 0.25f : -0.3f;
                if (f > 0 && !lens.distortion.empty()) {
                    auto [lo, hi] = distortionFocalRange(lens);
                    // A range of 24 to 70 is penalised only above 140 or below 12, which leaves
                    // room for lenses measured at few focal lengths.
                    if (f > 2 * hi || f < lo / 2) score -= 0.25f;
                }
                if (score > bestScore) {
                    bestScore = score;
                    best = &lens;
                }
            }
            if (best && bestScore >= 0.62f) result = MGLensFullName(best->maker, best->model);
        }
    });
    return result;
}

std::string MGDefaultLensProfileName(const std::string& path) {
    // Only RAW files get a default profile: decide that from the name
    // before opening anything.
    if (path.empty() || !hasRawName(path) || !MGLensDatabase()) return {};
    const MGLensExif facts = MGLensExifForPath(path);
    if (!facts.isRaw || (facts.model.empty() && facts.lensModel.empty())) return {};
    // The separator keeps the fields apart, so that "ab" with "c" and "a" with "bc" give different
    // keys.
    const std::string key =
        facts.make + '\x1f' + facts.model + '\x1f' + facts.lensMake + '\x1f' + facts.lensModel;
    {
        std::lock_guard lock(defaultMutex);
        if (auto found = defaultMemo().find(key); found != defaultMemo().end())
            return found->second;
    }
    // Matched with the memo's lock released, since the search takes the database's mutex and may
    // have to parse the files first. An empty name is remembered as well, which spares a further
    // search for equipment without a match.
    std::string name = MGLensAutoProfileName(facts);
    std::lock_guard lock(defaultMutex);
    if (defaultMemo().size() > 4096) defaultMemo().clear();
    defaultMemo()[key] = name;
    return name;
}

}  // namespace cameraraw
