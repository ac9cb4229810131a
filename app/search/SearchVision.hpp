// The on-device analysis of one photo for the search index: the picture that
// is analysed (a cache level, else the file decoded down to 1024 pixels), the
// text found in it, its similarity print and its face count (frontal faces
// through the face cascade), and the search
// words made from labels and their translated names. Synchronous, on the
// caller's thread; nothing here touches the database.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/search/SearchRecords.hpp"
#include "app/xmp/XMPOrientation.hpp"
#include "library-kit/BTAssetSearchFields.hpp"
#include "platform/ImageSource.hpp"
#include "platform/URL.hpp"

namespace platform {
class FaceEngine;
class FeaturePrinter;
class PictureClassifier;
class TextRecognizer;
}  // namespace platform

namespace quillmarsh {
class SearchIndex;
class SearchTagLocalizer;
}  // namespace quillmarsh

namespace quillmarsh::SearchVision {

inline constexpr float minimumTagConfidence = 0.1f;
// A label is a search word from this confidence on: the detector gives up to
// about 0.27 to a person or animal a picture does not show (an abstract
// pattern "person", a cat "dog"), and 0.36 and more to those it shows. Stored
// labels keep the lower ones for the keyword export's own threshold, the
// inspector and the synced fields.
inline constexpr double minimumWordConfidence = 0.35;
inline constexpr std::size_t maxTags = 25;
inline constexpr std::size_t maxOCRCharacters = 4000;
inline constexpr int fallbackPixels = 1024;

// The first valid cache level in the order 1024, 2048, 512, 256 pixels;
// none when the cache holds no level of the file.
std::optional<platform::ImageThumbnail> analysisImage(const platform::URL& file);
// The picture faces are sought in: the first valid cache level in the order
// 2048, 1024, 512, 256 pixels; none without one (the photo comes back once
// the cache has made a level).
std::optional<platform::ImageThumbnail> peopleImage(const platform::URL& file);
// The image cache's 2048-pixel level of the file, or the file decoded at 2048
// and turned by `fileTurn` when the cache shows it directly; none while the
// level is missing.
std::optional<platform::ImageThumbnail> largeLevelCached(const platform::URL& file,
                                                         XMPOrientation fileTurn = {});
// Queues the 2048-pixel level on the cache's prefetch lane (joining a request
// already running); `done` runs on the cache's queues when the work ends,
// at once when there is nothing to make.
void requestLargeLevel(const platform::URL& file, std::function<void()> done);
// The file at `pixels` on its long edge for the people coverage pass (the
// preview it embeds when that reaches the size, else the file decoded down to
// it), only while it shows the frame faces were sought in: the aspect of the
// first cache level (2048, 1024, 512, 256) within 1.5 %, once turned by
// `fileTurn`. None without a cache level to compare with.
std::optional<platform::ImageThumbnail> originalImage(const platform::URL& file, int pixels,
                                                      XMPOrientation fileTurn = {});
// Width over height of two pictures of one frame differ by at most 1.5 % of
// the larger.
bool aspectsAgree(double first, double second);

// The picture as the sidecar's rotation on top of the file's own shows it;
// unturned when it cannot be drawn.
platform::ImageThumbnail turnedBy(platform::ImageThumbnail picture, XMPOrientation rotation);

// Renders a page (from 1) of a vector or page document to fit a square.
using PageRenderer =
    std::function<std::optional<BitmapImage>(const platform::URL&, int page, int maxPixelSize)>;
// The preview the file embeds, fitted to 1024 pixels, when its long edge
// reaches 512, else the file itself decoded (shrink-on-load) to at most 1024
// pixels; of a vector or page document ("svg", "pdf", "ai", "eps", "ps",
// "idml") the first page rendered at 1024 pixels, none without a renderer.
std::optional<platform::ImageThumbnail> fallbackImage(const platform::URL& file,
                                                      const PageRenderer& renderPage = {});

// Whether the image classifier can run here (the model helper and its
// object detector are installed).
bool imageClassifierAvailable();
// Whether a complete analysis can be made here: the classifier and the face
// models can run.
bool analysisModelsAvailable();

// What the user reads where the picture models cannot run (the model helper,
// Node.js or the helper's packages missing, or the helper given up): what the
// analysis leaves out without them, then how to get them. Localised.
std::string pictureModelsMissingText();
// The same for auto-rotation, which judges by the face models.
std::string autoRotationModelsMissingText();

// The engines of one analysis and the labels' translated names.
struct Analysers {
    platform::TextRecognizer& text;
    platform::FaceEngine& faces;
    platform::PictureClassifier& labels;
    platform::FeaturePrinter& prints;
    std::function<std::map<std::string, std::vector<std::string>>(const std::vector<std::string>&)>
        translations;
};

// The classifier's observations as tags: confidence of at least 0.1, best
// first (equal ones in the classifier's order), at most 25, lowercase with
// blanks for underscores, empty ones dropped.
std::vector<std::pair<std::string, double>> tagsFrom(
    const std::vector<std::pair<std::string, float>>& observations);

// The labels of tags whose confidence reaches `minimumWordConfidence`, in order.
std::vector<std::string> wordLabels(const std::vector<std::pair<std::string, double>>& tags);

// The labels, text, print and face count of a picture. Without the helper's
// labels or faces the record is partial: no labels and 0 faces. Without the
// helper's print there is none.
SearchVisionRecord analyze(const platform::ImageThumbnail& picture, Analysers& analysers);

// The labels (those that are search words, `wordLabels`), their words of
// three or more characters and their translated names with their words,
// each kept once whatever its letter case (the first spelling wins), joined
// by blanks.
std::string searchText(const std::vector<std::string>& labels,
                       const std::map<std::string, std::vector<std::string>>& translations);

// The search fields of a local photo for its synced record: none before a
// finished analysis, nor for an analysis received from another computer
// while the people names are not known here. `device` names this computer.
// Waits on the index's queue; `index` defaults to the shared one.
std::optional<librarykit::BTAssetSearchFields> searchFields(const std::string& path,
                                                            const std::string& device,
                                                            SearchIndex* index = nullptr);
inline constexpr std::size_t maxSyncedTags = 64;

// Writes the fields received with fetched records into the index, their
// labels searchable in this computer's languages. Waits on the index's
// queue; `index` and `localizer` default to the shared ones.
RemoteWriteCount applyRemoteSearchFields(
    const std::vector<std::pair<std::string, librarykit::BTAssetSearchFields>>& fields,
    SearchIndex* index = nullptr, SearchTagLocalizer* localizer = nullptr);

}  // namespace quillmarsh::SearchVision
