// The plain records that travel to and from the search database: stage bits,
// file stubs, metadata and Vision results, rows read back, hits, labels,
// status counts, people and faces. Values without behaviour; any thread.
// Times kept as numbers are seconds since 1970.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/search/PeopleEngine.hpp"
#include "platform/Date.hpp"

namespace quillmarsh {

// The stages of indexing done for a file (images.stages).
struct SearchStage {
    std::int64_t rawValue = 0;

    static constexpr std::int64_t meta = 1;
    static constexpr std::int64_t vision = 2;
    static constexpr std::int64_t ocr = 4;
    static constexpr std::int64_t people = 16;

    bool contains(std::int64_t bits) const { return (rawValue & bits) == bits; }
    bool operator==(const SearchStage&) const = default;
};

// The analysis versions the status counts ask for.
inline constexpr int currentVisionVersion = 1;
inline constexpr int currentPeopleVersion = 2;

struct SearchFileStub {
    std::string path;
    std::string rootPath;
    double mtime = 0;
    std::int64_t size = 0;  // 0: not measured

    bool operator==(const SearchFileStub&) const = default;
};

// A photo the people coverage pass looks at again; `originalPixels` is the
// long edge to decode the file at, 0 when the best cached render will do.
struct SearchPeopleCoverageJob {
    SearchFileStub stub;
    std::int64_t originalPixels = 0;

    bool operator==(const SearchPeopleCoverageJob&) const = default;
};

struct SearchPeopleCoverageCounts {
    std::int64_t recoverableFaces = 0;   // on the best render
    std::int64_t recoverablePhotos = 0;  // their photos
    std::int64_t belowFloorPhotos = 0;   // looked at below the detector floor
    std::int64_t fileFaces = 0;          // only the file itself recovers them

    bool operator==(const SearchPeopleCoverageCounts&) const = default;
};

struct SearchMetaRecord {
    std::optional<platform::Date> captureDate;
    std::optional<std::string> cameraMake;
    std::optional<std::string> cameraModel;
    std::optional<std::string> lens;
    std::optional<std::int64_t> iso;
    std::optional<double> aperture;
    std::optional<std::string> shutter;
    std::optional<double> focalMM;
    std::int64_t width = 0;  // already turned by the orientation
    std::int64_t height = 0;
    int orientation = 1;
    std::optional<int> rating;
    std::optional<std::string> label;
    std::vector<std::string> keywords;
    double fileMTime = 0;
    std::int64_t fileSize = 0;
    double sidecarMTime = 0;
};

// One analysis of an image: labels with confidences, recognised text, the
// similarity print, the face count and the searchable label words.
struct SearchVisionRecord {
    std::vector<std::pair<std::string, double>> tags;
    std::string ocrText;
    std::optional<std::vector<std::uint8_t>> featurePrint;
    std::int64_t faceCount = 0;
    std::string searchText;
    bool partial = false;  // made without the model helper's labels or faces
};

struct IndexedImage {
    std::int64_t id = 0;
    std::string path;
    std::string rootPath;
    std::string mountPoint;  // "" on the start-up disk
    bool available = false;
    std::string name;
    std::string stem;
    std::string ext;
    std::string kind;
    double fileMTime = 0;
    std::int64_t fileSize = 0;
    double sidecarMTime = 0;
    std::optional<platform::Date> captureDate;
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> hour;
    std::optional<std::string> cameraMake;
    std::optional<std::string> cameraModel;
    std::optional<std::string> lens;
    std::optional<std::int64_t> iso;
    std::optional<double> aperture;
    std::optional<std::string> shutter;
    std::optional<double> focalMM;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int orientation = 1;
    int rating = 0;
    std::optional<std::string> label;
    std::string keywordsText;
    std::string visionText;
    std::string ocrText;
    std::int64_t faceCount = 0;
    int visionVersion = 0;
    // Made without the model helper's labels and faces: never synced, and
    // taken again once the helper can run here.
    bool visionPartial = false;
    std::optional<platform::Date> visionAt;
    std::optional<std::string> visionError;
    std::string visionDevice;  // "" = computed here
    bool hasFeaturePrint = false;
    SearchStage stages;
    std::optional<platform::Date> indexedAt;
    std::optional<std::string> error;
};

struct SearchHit {
    std::int64_t id = 0;
    std::string path;
    double mtime = 0;
    std::optional<platform::Date> captureDate;

    bool operator==(const SearchHit&) const = default;
};

struct VisionTag {
    std::string label;
    double confidence = 0;
    std::string source = "vision";  // or "cloud"
    std::optional<platform::Date> exportedAt;
};

struct SearchIndexStatus {
    std::int64_t total = 0;
    std::int64_t available = 0;
    std::int64_t metaDone = 0;
    std::int64_t visionDone = 0;
    std::int64_t peopleDone = 0;

    bool operator==(const SearchIndexStatus&) const = default;
};

// A result received from another computer for one local file.
struct RemoteVisionRecord {
    std::string path;
    std::vector<std::pair<std::string, double>> tags;
    std::string visionText;
    std::string ocrText;
    std::int64_t faceCount = 0;
    int visionVersion = 0;
    std::string device;
    std::optional<std::vector<std::string>> peopleNames;  // absent: leave the names alone
};

struct RemoteWriteCount {
    int vision = 0;  // rows that took the received result
    int names = 0;   // rows whose people names changed

    bool operator==(const RemoteWriteCount&) const = default;
};

// What the people pass found in one image, with the long edge and
// orientation of the picture the faces were sought in.
struct SearchPeopleRecord {
    std::vector<PeopleFace> faces;
    int renderPixels = 0;
    int orientation = 1;
};

struct SearchFaceRow {
    std::int64_t id = 0;
    std::int64_t imageID = 0;
    double x = 0;  // box as fractions of the image the faces were sought in, from the top left
    double y = 0;
    double width = 0;
    double height = 0;
    int sizePixels = 0;
    double quality = 0;
    std::optional<std::vector<float>> embedding;  // none when NULL or not a vector
    std::optional<std::int64_t> personID;
    bool confirmed = false;
};

struct SearchPerson {
    std::int64_t id = 0;
    std::string name;  // "" for a group nobody has named yet
    std::optional<std::int64_t> coverFaceID;
    double createdAt = 0;
    bool hidden = false;
    int faceCount = 0;

    bool operator==(const SearchPerson&) const = default;
};

}  // namespace quillmarsh
