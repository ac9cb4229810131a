#include "app/browser/BrowserItem.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/FileFacts.hpp"
#include "platform/ImageSource.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// File names may hold any bytes; the extension sets are ASCII, so ASCII case
// folding is exact for them and never trips over ill-formed UTF-8.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isMaskCompanion(const platform::URL& url) {
    return asciiLowercased(url.lastPathComponent()).ends_with(".mask.png");
}

bool isAlwaysBrowsable(std::string_view extension) {
    using platform::FileTypes;
    return platform::FileFacts::cameraRawExtensions.contains(extension) ||
           FileTypes::x3fRawExtensions.contains(extension) ||
           FileTypes::vectorDocumentExtensions.contains(extension);
}

bool conformsToAny(std::string_view extension, std::span<const std::string_view> allowedTypes) {
    auto type = platform::FileTypes::typeForExtension(extension);
    if (!type) return false;
    for (std::string_view allowed : allowedTypes)
        if (platform::FileTypes::conforms(*type, allowed)) return true;
    return false;
}

// The memo key of a set of types: its distinct members in sorted order, each
// with its length, so that equal sets give equal keys whatever their order.
std::string typeSetKey(std::span<const std::string_view> types) {
    std::vector<std::string_view> sorted(types.begin(), types.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string key;
    for (std::string_view type : sorted) {
        key += std::to_string(type.size());
        key += ':';
        key += type;
    }
    return key;
}

struct BoolMemo {
    std::mutex mutex;
    std::unordered_map<std::string, bool> answers;

    std::optional<bool> find(const std::string& key) {
        std::lock_guard lock(mutex);
        auto it = answers.find(key);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }
    void store(const std::string& key, bool answer) {
        std::lock_guard lock(mutex);
        answers[key] = answer;
    }
};

// Both memos live for the process and are never cleared.
struct TypeSetMemo : BoolMemo {};
struct ExtensionMemo : BoolMemo {};

BoolMemo& typeSetMemo() {
    return platform::SharedInstance<TypeSetMemo>::get();
}

BoolMemo& extensionMemo() {
    return platform::SharedInstance<ExtensionMemo>::get();
}

bool browsableByExtension(const std::string& extension,
                          std::span<const std::string_view> allowedTypes) {
    if (isAlwaysBrowsable(extension)) return true;
    std::string key = typeSetKey(allowedTypes);
    key += '|';
    key += extension;
    auto& memo = typeSetMemo();
    if (auto known = memo.find(key)) return *known;
    bool answer = conformsToAny(extension, allowedTypes);  // outside the lock
    memo.store(key, answer);
    return answer;
}

struct DisplayNameRow {
    std::string_view names[5];
    std::string_view displayName;
};

constexpr std::size_t maxListedNameLength = 5;

// The bytes of a short name and its length in one word.
constexpr std::uint64_t packedName(std::string_view name) {
    std::uint64_t word = name.size();
    for (char c : name) word = (word << 8) | static_cast<unsigned char>(c);
    return word;
}

// clang-format off
constexpr DisplayNameRow displayNameRows[] = {
    {{"PNG"}, "PNG image"},
    {{"TIF", "TIFF"}, "TIFF image"},
    {{"JPG", "JPEG", "JPE"}, "JPEG image"},
    {{"HEIC", "HEIF", "HIF", "HEICS", "AVCI"}, "HEIC image"},
    {{"JP2", "JPF", "JPX", "J2K", "J2C"}, "JPEG 2000 image"},
    {{"PBM", "PGM", "PPM", "PFM"}, "Netpbm image"},
    {{"DIB"}, "BMP image"},
    {{"PICT", "PCT"}, "PICT image"},
    {{"DCM", "DICOM"}, "DICOM image"},
    {{"PSD", "PSB"}, "Photoshop image"},
    {{"PDF"}, "PDF document"},
    {{"SVG"}, "SVG document"},
    {{"AI"}, "Illustrator document"},
    {{"EPS"}, "EPS document"},
    {{"PS"}, "PostScript document"},
    {{"IDML"}, "IDML document"},
};
// clang-format on

}  // namespace

std::string BrowserItem::id() const {
    if (const auto* folder = asFolder()) return "folder-" + folder->url.path();
    return "image-" + std::get<ImageFile>(value).id;
}

std::optional<PixelSize> ImageFile::pixelSize() const {
    if (cachedSize) return cachedSize;
    auto properties = platform::ImageSourceProperties::read(url.path());
    if (!properties || !properties->pixelWidth || !properties->pixelHeight) return std::nullopt;
    return PixelSize{double(*properties->pixelWidth), double(*properties->pixelHeight)};
}

bool isBrowsableImageFile(const platform::URL& url,
                          std::span<const std::string_view> allowedTypes) {
    if (isMaskCompanion(url)) return false;
    return browsableByExtension(platform::FileFacts::lowercasedExtension(url), allowedTypes);
}

bool isBrowsableImageFile(const platform::URL& url) {
    return isBrowsableImageFileName(url.lastPathComponent());
}

bool isBrowsableImageFileName(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    const std::string extension =
        dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size()
            ? std::string{}
            : asciiLowercased(fileName.substr(dot + 1));
    if (extension == "png" && fileName.size() >= 9 &&
        asciiLowercased(fileName.substr(fileName.size() - 9)) == ".mask.png")
        return false;
    // A folder's names mostly share one extension: the last answer of this
    // thread serves without the memo's lock (the memo is never cleared).
    thread_local std::string lastExtension;
    thread_local std::optional<bool> lastAnswer;
    if (lastAnswer && extension == lastExtension) return *lastAnswer;
    auto& memo = extensionMemo();
    std::optional<bool> answer = memo.find(extension);
    if (!answer) {
        answer = browsableByExtension(extension, platform::FileTypes::imageTypeIdentifiers.items);
        memo.store(extension, *answer);
    }
    lastExtension = extension;
    lastAnswer = answer;
    return *answer;
}

std::string fileTypeDisplayName(std::string_view extension) {
    if (extension.empty()) return "Other";
    std::string upper;
    if (isASCII(extension)) {
        upper.assign(extension);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    } else {
        upper = platform::Text::uppercased(extension);  // ill-formed bytes become U+FFFD
    }
    // Every listed name is at most five bytes: compare them as packed words.
    if (upper.size() <= maxListedNameLength) {
        const std::uint64_t key = packedName(upper);
        for (const auto& row : displayNameRows)
            for (std::string_view name : row.names)
                if (!name.empty() && packedName(name) == key) return std::string(row.displayName);
    }
    return upper + " image";
}

std::string maskCompanionName(std::string_view imageFileName) {
    // As for path extensions, a name whose only dot leads has no extension.
    std::size_t dot = imageFileName.rfind('.');
    std::string_view stem =
        dot == std::string_view::npos || dot == 0 ? imageFileName : imageFileName.substr(0, dot);
    return std::string(stem) + ".mask.png";
}

}  // namespace quillmarsh
