// The lens database: cameras and lenses with their distortion, chromatic
// aberration and vignetting calibration, read from lensfun XML files by a
// small tolerant reader of our own, and the matching of a file's camera and
// lens facts against it (names compared token by token, the automatic lens
// choice). One process-wide instance behind one mutex; texts are bytes, case
// folding is ASCII. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cameraraw {

struct MGLensCameraRecord {
    std::string maker, model, modelEn, mount;
    float cropFactor = 0;
};

struct MGLensDistortionEntry {
    std::int32_t model = 0;  // 0 poly3, 1 poly5, 2 ptlens
    float focal = 0, k1 = 0, k2 = 0, k3 = 0;
};
struct MGLensTCAEntry {
    float focal = 0, vr = 1, cr = 0, br = 0, vb = 1, cb = 0, bb = 0;
};
struct MGLensVignettingEntry {
    float focal = 0, aperture = 0, distance = 1000, k1 = 0, k2 = 0, k3 = 0;
};

struct MGLensRecord {
    std::string maker, model, modelEn;
    std::vector<std::string> mounts;
    float cropFactor = 0;
    std::vector<MGLensDistortionEntry> distortion;
    std::vector<MGLensTCAEntry> tca;
    std::vector<MGLensVignettingEntry> vignetting;
};

struct MGLensCatalogEntry {
    std::string maker, model, display;
};

// Reads one lensfun document into the lists (records appended in document
// order). Never fails: what it cannot read it skips.
void MGLensParseDocument(std::string_view text, std::vector<MGLensCameraRecord>& cameras,
                         std::vector<MGLensRecord>& lenses);

// Where the program keeps its "LensDB" folder, and the system's lensfun data
// that it installs there as "lensfun-*.xml" in name order on first use.
void MGLensDatabaseSetResourcesRootForTesting(const std::filesystem::path& root,
                                              const std::filesystem::path& systemData);
// Copies the system data files into `folder` under the names the locator
// expects; returns how many files the folder then holds.
std::size_t MGLensInstallSystemData(const std::filesystem::path& systemData,
                                    const std::filesystem::path& folder);

bool MGLensDatabase();
bool MGLensDatabaseIsLoaded();
bool MGLensDatabaseAvailable();
std::size_t MGLensDatabaseLensCount();
std::size_t MGLensDatabaseCameraCount();
std::string MGLensDatabaseDirectory();
void MGLensDatabaseSetDirectory(const std::string& directory);
void MGLensDatabaseSetFiles(const std::vector<std::string>& files);
std::vector<std::string> MGLensDatabaseMakers();
std::vector<MGLensCatalogEntry> MGLensDatabaseLensesForMaker(const std::string& maker);
std::string MGLensFullName(std::string_view maker, std::string_view model);
// Forgets the located files and every record (tests).
void MGLensDatabaseResetForTesting();

// The file's camera and lens facts (memoised by path).
struct MGLensExif {
    std::string make, model, lensMake, lensModel;
    float focalLength = 0, fNumber = 0;
    bool isRaw = false;
};
MGLensExif MGLensExifForPath(const std::string& path);

std::vector<std::string> MGLensNameTokens(std::string_view text);
float MGLensNameSimilarity(std::string_view candidate, std::string_view query);
bool MGLensIsFixedLens(std::string_view text);
float MGLensCameraCropFactor(const MGLensExif& facts);
std::string MGLensAutoProfileName(const MGLensExif& facts);
std::string MGDefaultLensProfileName(const std::string& path);

// Runs `body` with the database loaded and its mutex held.
void MGLensDatabaseWithLists(const std::function<void(const std::vector<MGLensCameraRecord>&,
                                                      const std::vector<MGLensRecord>&)>& body);

}  // namespace cameraraw
