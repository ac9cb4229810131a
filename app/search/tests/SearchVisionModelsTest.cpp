// The analysis of a photo with the models of the model helper: labels and
// their names, the learned print beside the colour grid, faces.
#include <gtest/gtest.h>

#include "app/search/SearchFeaturePrint.hpp"
#include "app/search/SearchLabelNames.hpp"
#include "app/search/SearchVision.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/FeaturePrinter.hpp"
#include "platform/PictureClassifier.hpp"
#include "platform/Text.hpp"
#include "platform/TextRecognizer.hpp"
#include "platform/tests/ModelTestSupport.hpp"

namespace quillmarsh {
namespace {

// The analysers over one model helper.
struct Engines {
    std::unique_ptr<platform::ModelRunner> runner = platform::testing::installedModelRunner();
    platform::TextRecognizer text;
    platform::FaceEngine faces{*runner};
    platform::PictureClassifier labels{*runner};
    platform::FeaturePrinter prints{*runner};
};

TEST(SearchVisionModelsTest, TagsKeepTheBestObservationsAtOrAboveATenth) {
    using Observations = std::vector<std::pair<std::string, float>>;
    const auto tags = SearchVision::tagsFrom(
        {{"dog", 0.09f}, {"golden_retriever", 0.93f}, {"  ", 0.5f}, {"Cat", 0.1f}, {"cup", 0.5f},
         {"bowl", 0.5f}});
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].first, "golden retriever");
    EXPECT_NEAR(tags[0].second, 0.93, 1e-6);
    EXPECT_EQ(tags[1].first, "cup");  // equal confidences keep the classifier's order
    EXPECT_EQ(tags[2].first, "bowl");
    EXPECT_EQ(tags[3].first, "cat");

    Observations thirty;
    for (int i = 0; i < 30; ++i) thirty.emplace_back("label" + std::to_string(i), 0.2f + i * 0.01f);
    const auto best = SearchVision::tagsFrom(thirty);
    ASSERT_EQ(best.size(), SearchVision::maxTags);
    EXPECT_EQ(best.front().first, "label29");
    EXPECT_EQ(best.back().first, "label5");
}

TEST(SearchVisionModelsTest, LearnedPrintsAreComparedByCosineAndNeverWithGrids) {
    const std::vector<float> a{1, 0};
    const std::vector<float> b{0.6f, 0.8f};
    const auto learnedA = FeaturePrint::archive(a, FeaturePrint::learnedVersion);
    const auto learnedB = FeaturePrint::archive(b, FeaturePrint::learnedVersion);
    EXPECT_EQ(FeaturePrint::versionOf(learnedA), FeaturePrint::learnedVersion);
    EXPECT_EQ(FeaturePrint::unarchive(learnedA), a);
    EXPECT_NEAR(*FeaturePrint::distance(learnedA, learnedB), 0.4f, 1e-6f);
    // The grids stored before stay readable and comparable among themselves.
    const auto gridA = FeaturePrint::archive(a);
    EXPECT_EQ(FeaturePrint::versionOf(gridA), FeaturePrint::version);
    EXPECT_NEAR(*FeaturePrint::distance(gridA, FeaturePrint::archive(b)), std::sqrt(0.8f), 1e-6f);
    EXPECT_FALSE(FeaturePrint::distance(gridA, learnedA));
    EXPECT_FALSE(FeaturePrint::unarchive(FeaturePrint::archive(a, 3)));
    EXPECT_FALSE(FeaturePrint::versionOf({'Q', 'M'}));
}

TEST(SearchVisionModelsTest, EveryLabelHasAnItalianName) {
    for (const auto label : platform::PictureClassifier::classNames())
        EXPECT_TRUE(SearchLabelNames::italian(label)) << label;
    EXPECT_EQ(SearchLabelNames::italian("dog"), "cane");
    EXPECT_EQ(SearchLabelNames::italian("dining table"), "tavolo da pranzo");
    EXPECT_FALSE(SearchLabelNames::italian("Dog"));
    EXPECT_FALSE(SearchLabelNames::italian("beach"));
    auto translator = SearchLabelNames::translator();
    EXPECT_TRUE(translator->isInstalled("it"));
    EXPECT_FALSE(translator->isInstalled("de"));
    const auto names = translator->translate({"cat", "beach", "cup"}, "it");
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 2u);
    EXPECT_EQ((*names)[0].clientIdentifier, "cat");
    EXPECT_EQ((*names)[0].targetText, "gatto");
    EXPECT_EQ((*names)[1].targetText, "tazza");
    EXPECT_FALSE(translator->translate({"cat"}, "fr"));
}

TEST(SearchVisionModelsTest, APhotoIsAnalysedIntoLabelsTheirNamesAPrintAndFaces) {
    QM_REQUIRE_MODEL_PACKAGES();
    Engines engines;
    auto& [runner, text, faces, labels, prints] = engines;
    SearchVision::Analysers analysers{text, faces, labels, prints,
                                      [](const std::vector<std::string>& tags) {
                                          std::map<std::string, std::vector<std::string>> names;
                                          for (const auto& tag : tags)
                                              if (auto name = SearchLabelNames::italian(tag))
                                                  names[tag] = {std::string(*name)};
                                          return names;
                                      }};
    const auto cup = SearchVision::analyze(platform::testing::testPhoto("coffee.jpg"), analysers);
    ASSERT_FALSE(cup.tags.empty());
    EXPECT_EQ(cup.tags.front().first, "cup");
    for (const auto& tag : cup.tags) EXPECT_GE(tag.second, 0.1);
    EXPECT_EQ(cup.searchText.rfind("cup tazza", 0), 0u) << cup.searchText;
    EXPECT_EQ(cup.faceCount, 0);
    EXPECT_FALSE(cup.partial);
    ASSERT_TRUE(cup.featurePrint);
    EXPECT_EQ(FeaturePrint::versionOf(*cup.featurePrint), FeaturePrint::learnedVersion);

    const auto portrait = SearchVision::analyze(platform::testing::testPhoto("astronaut.jpg"), analysers);
    EXPECT_EQ(portrait.faceCount, 1);
    ASSERT_FALSE(portrait.tags.empty());
    EXPECT_EQ(portrait.tags.front().first, "person");
    EXPECT_NE(portrait.searchText.find("persona"), std::string::npos);
    const auto cat = SearchVision::analyze(platform::testing::testPhoto("chelsea.jpg"), analysers);
    const auto distance = [](const SearchVisionRecord& x, const SearchVisionRecord& y) {
        return *FeaturePrint::distance(*x.featurePrint, *y.featurePrint);
    };
    auto smallCat = platform::testing::testPhoto("chelsea.jpg", 200);
    const auto again = SearchVision::analyze(smallCat, analysers);
    EXPECT_LT(distance(cat, again) * 2, distance(cat, cup));
    EXPECT_LT(distance(cat, again) * 2, distance(cat, portrait));
}

// Photos of known content: the label words of each are exactly what it shows
// of people and animals. The detector's scores (in brackets) put pictures of
// none at most 0.25 for a person, 0.12 for a cat and 0.26 for a dog (the cat),
// and the photos of a person at 0.6 and above, the cat at 0.52.
TEST(SearchVisionModelsTest, LabelWordsNameThePeopleAndAnimalsAPhotoShowsAndNoOthers) {
    QM_REQUIRE_MODEL_PACKAGES();
    Engines engines;
    struct Case {
        const char* photo;
        std::vector<std::string> shown;  // of "person", "cat", "dog"
    };
    const std::vector<Case> cases = {
        {"astronaut.jpg", {"person"}},  // (0.61)
        {"camera.jpg", {"person"}},     // (0.65)
        {"hopper.jpg", {"person"}},     // (0.84)
        {"chelsea.jpg", {"cat"}},       // cat (0.52), dog (0.25), person (0.14)
        {"coffee.jpg", {}},
        {"gravel.jpg", {}},  // person (0.16), cat (0.11), dog (0.09)
        {"horse.jpg", {}},   // a drawn horse: person (0.08), dog (0.06)
        {"hubble_deep_field.jpg", {}},
        {"retina.jpg", {}},  // person (0.24)
        {"rocket.jpg", {}},
        {"text.jpg", {}},  // cat (0.12)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photo);
        const auto found = engines.labels.classify(platform::testing::testPhoto(c.photo));
        ASSERT_TRUE(found);
        std::vector<std::pair<std::string, float>> observed;
        for (const auto& o : *found) observed.emplace_back(std::string(o.identifier), o.confidence);
        std::vector<std::string> shown;
        for (const auto& label : SearchVision::wordLabels(SearchVision::tagsFrom(observed)))
            if (label == "person" || label == "cat" || label == "dog") shown.push_back(label);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(SearchVisionModelsTest, TheModelsAskedAtOnceGiveWhatEachGivesAlone) {
    QM_REQUIRE_MODEL_PACKAGES();
    Engines engines;
    auto& [runner, text, faces, labels, prints] = engines;
    SearchVision::Analysers analysers{text, faces, labels, prints, {}};
    for (const char* name : {"astronaut.jpg", "chelsea.jpg", "coffee.jpg", "hopper.jpg"}) {
        SCOPED_TRACE(name);
        const auto picture = platform::testing::testPhoto(name);
        const auto record = SearchVision::analyze(picture, analysers);
        const auto classified = labels.classify(picture);
        const auto print = prints.print(picture);
        const auto boxes = faces.boxes(picture);
        ASSERT_TRUE(classified && print && boxes);
        std::vector<std::pair<std::string, float>> observed;
        for (const auto& o : *classified)
            observed.emplace_back(std::string(o.identifier), o.confidence);
        EXPECT_EQ(record.tags, SearchVision::tagsFrom(observed));
        EXPECT_EQ(record.featurePrint,
                  FeaturePrint::archive(*print, FeaturePrint::learnedVersion));
        EXPECT_EQ(record.faceCount, static_cast<int>(boxes->size()));
        EXPECT_EQ(record.ocrText, platform::Text::trimWhitespace(text.recognize(picture)));
    }
}

}  // namespace
}  // namespace quillmarsh
