// The search-index pane for an indexed photo, drawn headless and saved as a
// screenshot.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/search/SearchFeaturePrint.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchIndexInspectorTexts.hpp"
#include "app/search/SearchTexts.hpp"
#include "app/search/SearchVision.hpp"
#include "app/search/ui/SearchIndexInspectorView.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/ShownTexts.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// An indexed photo with its metadata read and the whole index's progress,
// and the collaborators of a pane that shows it.
struct IndexedPhoto {
    explicit IndexedPhoto(const char* hint)
        : folder(platform::testing::makeScratchFolder(hint)),
          index(folder / "search.sqlite"),
          photo((folder / "IMG_2041 beach.jpg").string()) {
        std::ofstream(photo) << "x";
        const auto mtime =
            static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                    fs::last_write_time(photo).time_since_epoch() -
                                    std::chrono::file_clock::now().time_since_epoch() +
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
        index.upsertTouched({{photo, folder.string(), mtime, 1}});
        SearchMetaRecord meta;
        meta.cameraModel = "Canon EOS R5";
        meta.rating = 4;
        meta.label = "Red";
        meta.keywords = {"spiaggia", "mare"};
        meta.width = 4000;
        meta.height = 6000;
        meta.fileMTime = mtime;
        meta.fileSize = 1;
        meta.captureDate = platform::Date::fromUnixTime(1'720'000'000);
        index.writeMetadata({{photo, meta}});

        c.index = [this]() -> SearchIndex& { return index; };
        c.selectedPath = [this] { return std::optional(photo); };
        c.progress = [this] {
            SearchIndexer::Progress p;
            p.available = 120;
            p.done = 120;
            p.visionDone = 40;
            p.analysisModelsAvailable = models;
            return p;
        };
        c.indexingEnabled = [] { return true; };
        c.volumeMissing = [](const std::string&) { return false; };
        c.sidecarMTime = [](const std::string&) { return 0.0; };
        c.pump = {[] { return false; }, [] { return true; }, {}};
    }

    fs::path folder;
    SearchIndex index;
    std::string photo;
    bool models = true;
    SearchIndexInspectorModel::Collaborators c =
        SearchIndexInspectorModel::Collaborators::standard();
};

// A chip of a fixed ideal size.
class SizedChip : public QWidget {
public:
    explicit SizedChip(QSize size) : size_(size) {}
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

TEST(SearchIndexInspectorViewTest, ChipFlowMeasuresAtAnOpenWidthAndWrapsWhereItIsPlaced) {
    platform::qt::ensureTestApplication();
    std::vector<QWidget*> chips;
    for (int i = 0; i < 5; ++i) chips.push_back(new SizedChip(QSize(60, i == 1 ? 22 : 18)));
    ChipFlowView flow(chips);
    // Its ideal size: every chip on one line, as wide as that line.
    EXPECT_EQ(flow.sizeHint(), QSize(5 * 60 + 4 * 5, 22));
    // 200 wide: three chips (right edge at 190), then two.
    EXPECT_EQ(flow.heightForWidth(200), 22 + 5 + 18);
    flow.resize(200, flow.heightForWidth(200));
    flow.show();
    const std::vector<QPoint> placed{{0, 0}, {65, 0}, {130, 0}, {0, 27}, {65, 27}};
    for (std::size_t i = 0; i < chips.size(); ++i) EXPECT_EQ(chips[i]->pos(), placed[i]) << i;
}

TEST(SearchIndexInspectorViewTest, AnIndexedPhotoShowsItsStateStagesAndWords) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    IndexedPhoto fixture("inspector-view");
    bool& models = fixture.models;
    SearchIndexInspectorView view(fixture.c, nullptr);
    view.resize(320, 1100);
    view.model().reload(true);
    time.runUntilIdle();
    ASSERT_TRUE(view.model().snapshot());

    std::vector<std::string> texts;
    for (auto* l : view.findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
    auto shown = [&](const std::string& text) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const auto& t) { return t.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(shown("Indexed"));
    EXPECT_TRUE(shown("Index: 120 / 120 files"));
    EXPECT_TRUE(shown("up to date"));
    EXPECT_TRUE(shown("META — file name, EXIF, sidecar"));
    std::vector<std::string> chips;
    for (auto* b : view.findChildren<QPushButton*>()) chips.push_back(b->text().toStdString());
    for (const char* chip : {"spiaggia", "Canon EOS R5", "★★★★", "Red", "portrait", "beach"})
        EXPECT_NE(std::find(chips.begin(), chips.end(), chip), chips.end()) << chip;

    const fs::path shots = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    const auto image = view.grab();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(
        image.save(QString::fromStdString((shots / "search-index-inspector.png").string())));

    // The words card's header and every group carry their symbols; an empty
    // group says so at 0.7 opacity, 2 points in.
    std::set<QString> symbols;
    for (auto* symbol : view.findChildren<QLabel*>("symbol")) {
        EXPECT_FALSE(symbol->pixmap().isNull())
            << symbol->property("symbol").toString().toStdString();
        symbols.insert(symbol->property("symbol").toString());
    }
    for (const char* name :
         {"text.magnifyingglass", "textformat", "tag", "camera", "calendar", "star", "rotate.right",
          "doc", "ruler", "eye", "text.viewfinder", "text.bubble"})
        EXPECT_TRUE(symbols.contains(name)) << name;
    auto* caption = view.findChild<QWidget*>("caption");
    ASSERT_TRUE(caption);
    const auto captionTexts = caption->findChildren<QLabel*>();
    const auto notYet = std::find_if(captionTexts.begin(), captionTexts.end(),
                                     [](auto* l) { return l->text() == "not yet"; });
    ASSERT_NE(notYet, captionTexts.end());
    EXPECT_TRUE((*notYet)->styleSheet().contains(",0.7)")) << (*notYet)->styleSheet().toStdString();
    EXPECT_TRUE((*notYet)->styleSheet().contains("padding-left: 2px"));

    // Where the picture models cannot run, the stages say so and how to get them.
    EXPECT_FALSE(view.findChild<QLabel*>("PictureModelsMissing"));
    models = false;
    view.model().reload(true);
    time.runUntilIdle();
    const auto* missing = view.findChild<QLabel*>("PictureModelsMissing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->text().toStdString(), SearchVision::pictureModelsMissingText());
    // A load the view started last still reads the index this test holds.
    time.runUntilIdle();
}

// An Italian session shows the pane in Italian only, each text wrapped at
// word boundaries within the inspector's 300-point column.
TEST(SearchIndexInspectorViewTest, AnItalianSessionShowsThePaneInItalianWithinItsColumn) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    IndexedPhoto fixture("inspector-italian");
    fixture.models = false;
    std::set<std::string> paths;  // the file card's path as its two lines show it
    const auto shownIn = [&](const char* language, std::vector<std::string>& clipped) {
        platform::L10n::resetForTesting();
        SearchTexts::registerTranslations();
        SearchIndexInspectorTexts::registerTranslations();
        platform::L10n::setLanguage(language);
        SearchIndexInspectorView view(fixture.c, nullptr);
        view.model().reload(true);
        time.runUntilIdle();
        view.resize(300, 1600);
        view.show();
        QApplication::processEvents();
        EXPECT_LE(view.minimumSizeHint().width(), 300) << language;
        // Whatever neither wraps nor is cut with "…" shows whole, and nothing
        // reaches past the column.
        for (auto* l : view.findChildren<QLabel*>()) {
            if (!l->isVisibleTo(&view) || l->text().isEmpty()) continue;
            if (dynamic_cast<platform::qt::ElidedLabel*>(l)) continue;
            const int right = l->mapTo(&view, QPoint(l->width(), 0)).x();
            if (right > view.width() || (!l->wordWrap() && l->sizeHint().width() > l->width()))
                clipped.push_back(l->text().toStdString());
        }
        for (auto* b : view.findChildren<QAbstractButton*>())
            if (b->isVisibleTo(&view) && b->mapTo(&view, QPoint(b->width(), 0)).x() > view.width())
                clipped.push_back(b->text().toStdString());
        // Nothing in a scroll area, its content included, is wider than what
        // it shows, so none needs to be scrolled sideways.
        for (auto* scroll : view.findChildren<QScrollArea*>()) {
            if (!scroll->isVisibleTo(&view) || !scroll->widget()) continue;
            auto inside = scroll->widget()->findChildren<QWidget*>();
            inside.prepend(scroll->widget());
            int widest = 0;
            for (auto* child : inside)
                if (child->isVisibleTo(scroll))
                    widest = std::max(
                        widest, child->mapTo(scroll->viewport(), QPoint(child->width(), 0)).x());
            EXPECT_LE(widest, scroll->viewport()->width()) << language;
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << language;
        }
        if (auto* path = view.findChild<QLabel*>("filePath"))
            paths.insert(path->text().toStdString());
        return platform::qt::shownTexts(view);
    };
    std::vector<std::string> clipped;
    const auto english = shownIn("en", clipped);
    EXPECT_EQ(clipped, std::vector<std::string>{});
    clipped.clear();
    const auto italian = shownIn("it_IT", clipped);
    platform::L10n::resetForTesting();
    EXPECT_EQ(clipped, std::vector<std::string>{});
    EXPECT_NE(std::ranges::count(italian, "Indicizzata"), 0);
    // The photo's name, path and words as the index holds them, and the
    // debug card's field names, are the same in both.
    std::set<std::string> same = {fixture.photo,
                                  fixture.folder.string(),
                                  "IMG_2041 beach.jpg",
                                  "IMG_2041 beach",
                                  "IMG_2041",
                                  "IMG",
                                  "beach",
                                  "jpg",
                                  "jpeg",
                                  "july",
                                  "morning",
                                  "1 byte",
                                  "Canon EOS R5",
                                  "Red",
                                  "spiaggia",
                                  "mare",
                                  "spiaggia · mare",
                                  "Debug"};
    for (const char* field :
         {"indexed_at", "vision_at", "vision_device", "path", "root_path", "mount_point",
          "available", "file_mtime", "file_size", "sidecar_mtime", "stages", "name",
          "keywords_text", "camera_model", "lens", "vision_text", "ocr_text", "stem (trigram)"})
        same.insert(field);
    same.insert(paths.begin(), paths.end());
    EXPECT_EQ(platform::qt::englishLeftovers(italian, english, same), std::vector<std::string>{});
    // A load the view started last still reads the index this test holds.
    time.runUntilIdle();
}

// The pane's texts take the sizes of its layout (a file name at 14, texts at
// 11 and 10), every mark is a drawn symbol, the path keeps to two lines cut
// in the middle, and the debug card ends with its buttons, the indexing
// note under them.
TEST(SearchIndexInspectorViewTest, MarksSizesAndTheLongPathFollowThePanesLayout) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    IndexedPhoto fixture("inspector-layout-with-a-folder-name-long-enough-for-two-lines");
    fixture.c.indexingEnabled = [] { return false; };
    SearchIndexInspectorView view(fixture.c, nullptr);
    view.resize(240, 1600);
    view.model().reload(true);
    time.runUntilIdle();
    view.show();
    QApplication::processEvents();
    std::set<QString> symbols;
    for (auto* symbol : view.findChildren<QLabel*>("symbol")) {
        EXPECT_FALSE(symbol->pixmap().isNull())
            << symbol->property("symbol").toString().toStdString();
        symbols.insert(symbol->property("symbol").toString());
    }
    for (const char* name : {"magnifyingglass.circle", "eye.circle", "checkmark.circle.fill",
                             "clock", "circle.dotted", "ladybug"})
        EXPECT_TRUE(symbols.contains(name)) << name;
    for (auto* l : view.findChildren<QLabel*>())
        EXPECT_EQ(l->text().contains(QString::fromUtf8("○")), false) << l->text().toStdString();

    std::map<std::string, int> sizes;
    for (auto* l : view.findChildren<QLabel*>()) {
        auto& size = sizes[l->text().toStdString()];
        size = std::max(size, l->font().pixelSize());  // the largest of equal texts
    }
    EXPECT_EQ(sizes["IMG_2041 beach.jpg"], 14);
    EXPECT_EQ(sizes["Indexed"], 12);
    EXPECT_EQ(sizes["indexed_at"], 10);
    EXPECT_EQ(sizes["Debug"], 11);
    // The file name and the state's title are semibold.
    for (auto* l : view.findChildren<QLabel*>()) {
        if ((l->text() == "IMG_2041 beach.jpg" && l->font().pixelSize() == 14) ||
            (l->text() == "Indexed" && l->font().pixelSize() == 12)) {
            EXPECT_EQ(l->font().weight(), QFont::DemiBold) << l->text().toStdString();
        }
    }

    auto* path = view.findChild<QLabel*>("filePath");
    ASSERT_TRUE(path);
    const auto lines = path->text().split('\n');
    ASSERT_EQ(lines.size(), 2) << path->text().toStdString();
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("…")));
    EXPECT_TRUE(lines[1].endsWith("beach.jpg"));
    EXPECT_TRUE(QString::fromStdString(fixture.photo).startsWith(lines[0]));
    for (const auto& line : lines)
        EXPECT_LE(path->fontMetrics().horizontalAdvance(line), path->width());

    // Chips without a term are drawn at 11, not as buttons one can press.
    auto* shown = view.findChild<QPushButton*>("displayChip");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->font().pixelSize(), 11);

    // A value wrapping to several lines keeps its key beside its first line.
    const QLabel* pathKey = nullptr;
    for (auto* l : view.findChildren<QLabel*>())
        if (l->text() == "path") pathKey = l;
    ASSERT_TRUE(pathKey);
    const QLabel* pathValue = nullptr;
    for (auto* l : pathKey->parentWidget()->findChildren<QLabel*>())
        if (l != pathKey) pathValue = l;
    ASSERT_TRUE(pathValue);
    EXPECT_GT(pathValue->height(), 2 * pathValue->fontMetrics().lineSpacing());
    EXPECT_LE(std::abs(pathKey->y() - pathValue->y()), 2);
    EXPECT_LT(pathKey->height(), 2 * pathKey->fontMetrics().lineSpacing());
    auto* actions = view.findChild<QWidget*>("debugActions");
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->layout()->contentsMargins().top(), 4);
    const QLabel* note = nullptr;
    for (auto* l : view.findChildren<QLabel*>())
        if (l->text() == "Background indexing is off (Settings ▸ Search).") note = l;
    ASSERT_TRUE(note);
    EXPECT_GT(note->mapTo(&view, QPoint()).y(), actions->mapTo(&view, QPoint()).y());

    // Nothing selected: the placeholder's symbol and text, 16 apart.
    fixture.c.selectedPath = [] { return std::optional<std::string>(); };
    SearchIndexInspectorView empty(fixture.c, nullptr);
    auto* placeholder = empty.findChild<QWidget*>("placeholder");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->layout()->spacing(), 16);
    const auto marks = placeholder->findChildren<QLabel*>("symbol");
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0]->property("symbol").toString(), "magnifyingglass.circle");
    for (auto* l : placeholder->findChildren<QLabel*>()) {
        if (l->text().startsWith("Select an image")) {
            EXPECT_EQ(l->font().pixelSize(), 13);
        }
    }
    // A load the view started last still reads the index this test holds.
    time.runUntilIdle();
}

// The two lines about the whole index follow every progress change at once,
// while the photo's snapshot loads at most once a second.
TEST(SearchIndexInspectorViewTest, TheIndexCountersFollowProgressWithoutWaitingForALoad) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("inspector-progress");
    SearchIndex index(folder / "search.sqlite");
    SearchIndexer::Progress progress;
    progress.available = 10;
    int loads = 0;
    auto c = SearchIndexInspectorModel::Collaborators::standard();
    c.index = [&]() -> SearchIndex& { return index; };
    c.selectedPath = [&] { return std::optional((folder / "a.jpg").string()); };
    c.progress = [&] { return progress; };
    c.indexingEnabled = [] { return true; };
    c.volumeMissing = [&](const std::string&) {
        ++loads;
        return false;
    };
    c.sidecarMTime = [](const std::string&) { return 0.0; };
    c.pump = {[] { return false; }, [] { return true; }, {}};
    SearchIndexInspectorView view(c, nullptr);
    view.model().reload(true);
    time.runUntilIdle();
    ASSERT_EQ(loads, 1);
    auto statusShows = [&](const std::string& text) {
        for (auto* l : view.findChildren<QLabel*>())
            if (l->text().toStdString().find(text) != std::string::npos) return true;
        return false;
    };
    for (int done = 1; done <= 3; ++done) {
        progress.done = done;
        view.progressChanged();
        time.runUntilIdle();
        EXPECT_TRUE(statusShows("Index: " + std::to_string(done) + " / 10 files"));
    }
    EXPECT_EQ(loads, 1);
    time.advanceAndRun(1.0);
    EXPECT_EQ(loads, 2);
    // A load the view started last still reads the index this test holds.
    time.runUntilIdle();
}

// The Vision card's label rows draw each label's bar, value and export mark
// in their columns; "Find Similar" shows the progress indicator until its
// outcome is back on the main queue.
TEST(SearchIndexInspectorViewTest, LabelRowsShowBarsMarksAndFindSimilarProgress) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("inspector-labels");
    SearchIndex index(folder / "search.sqlite");
    const auto photo = (folder / "IMG_3001.jpg").string();
    std::ofstream(photo) << "x";
    index.upsertTouched({{photo, folder.string(), 1'700'000'000, 1}});
    SearchVisionRecord vision;
    vision.tags = {{"beach", 0.92}, {"sunset", 0.5}, {"dog", 0.0}};
    vision.featurePrint = FeaturePrint::archive({1, 0});
    vision.ocrText = "OPEN 9-5";
    vision.faceCount = 2;
    index.writeVision({{photo, vision}}, 1);
    PeopleFace face;
    face.width = face.height = 0.2;
    face.sizePixels = 120;
    auto second = face;
    second.x = 0.5;
    index.writePeople({{photo, {{face, second}, 1024, 1}}}, 2);
    index.markExported({{photo, {"beach"}}}, platform::Date::fromUnixTime(1'700'000'100));
    // A second analysed photo, selected later.
    const auto other = (folder / "IMG_3002.jpg").string();
    std::ofstream(other) << "x";
    index.upsertTouched({{other, folder.string(), 1'700'000'000, 1}});
    SearchVisionRecord otherVision;
    otherVision.featurePrint = FeaturePrint::archive({0.8f, 0.2f});
    index.writeVision({{other, otherVision}}, 1);
    std::string selected = photo;
    std::vector<std::string> presented;
    SearchIndexInspectorView::setPresenter(
        {[] {},
         [](SearchResultSet) {},
         [&](SearchResultSet results) { presented.push_back(results.query.rawText); },
         {}});

    auto c = SearchIndexInspectorModel::Collaborators::standard();
    c.index = [&]() -> SearchIndex& { return index; };
    c.selectedPath = [&] { return std::optional(selected); };
    c.progress = [] { return SearchIndexer::Progress{}; };
    c.indexingEnabled = [] { return true; };
    c.volumeMissing = [](const std::string&) { return false; };
    c.sidecarMTime = [](const std::string&) { return 0.0; };
    c.pump = {[] { return false; }, [] { return true; }, {}};
    SearchIndexInspectorView view(c, nullptr);
    view.resize(360, 1100);
    view.show();
    view.model().reload(true);
    time.runUntilIdle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.model().snapshot());

    const auto rows = view.findChildren<QPushButton*>("visionLabelRow");
    ASSERT_EQ(rows.size(), 3);
    const char* labels[] = {"beach", "sunset", "dog"};
    const char* values[] = {"0.92", "0.50", "0.00"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->toolTip(), QString("Search “%1”").arg(labels[i]));
        const auto* value = rows[i]->findChild<QLabel*>("visionLabelValue");
        ASSERT_TRUE(value);
        EXPECT_EQ(value->text(), values[i]);
        EXPECT_EQ(value->width(), 34);
        const auto* mark = rows[i]->findChild<QLabel*>("visionExportMark");
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->width(), 10) << "the slot stays when empty";
        EXPECT_EQ(mark->toolTip(), i == 0 ? "Already written into the XMP sidecar" : "");
        EXPECT_EQ(!mark->pixmap().isNull(), i == 0);
    }
    // The card's labels carry their symbols, drawn in the label's ink.
    std::set<QString> symbols;
    for (auto* symbol : view.findChildren<QLabel*>("symbol")) {
        EXPECT_FALSE(symbol->pixmap().isNull())
            << symbol->property("symbol").toString().toStdString();
        symbols.insert(symbol->property("symbol").toString());
    }
    for (const char* name : {"eye", "person.crop.square", "square.stack.3d.up", "text.viewfinder"})
        EXPECT_TRUE(symbols.contains(name)) << name;
    // The face chips flow along one line, 5 points apart.
    auto* faces = view.findChild<ChipFlowView*>("faceChips");
    ASSERT_TRUE(faces);
    const auto chips = faces->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[1]->x(), chips[0]->x() + chips[0]->width() + 5);
    EXPECT_EQ(chips[1]->y(), chips[0]->y());

    const auto findSimilarButton = [&view] {
        QPushButton* found = nullptr;
        for (auto* button : view.findChildren<QPushButton*>())
            if (button->text() == "Find Similar") found = button;
        return found;
    };
    QPushButton* similar = findSimilarButton();
    ASSERT_TRUE(similar);
    ASSERT_TRUE(similar->isEnabled());
    EXPECT_EQ(similar->font().pixelSize(), 11) << "the small control size";
    EXPECT_EQ(view.findChild<QWidget*>("findSimilarProgress"), nullptr);
    // The selection moved on before its snapshot came: the search starts
    // from the selected photo the card was drawn with.
    selected = other;
    view.refresh();
    similar = findSimilarButton();
    ASSERT_TRUE(similar);
    similar->click();
    auto* progress = view.findChild<QWidget*>("findSimilarProgress");
    ASSERT_TRUE(progress);
    for (auto* button : view.findChildren<QPushButton*>()) {
        if (button->text() == "Find Similar") {
            EXPECT_FALSE(button->isEnabled());
        }
    }
    time.runUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.findChild<QWidget*>("findSimilarProgress"), nullptr);
    EXPECT_EQ(presented, std::vector<std::string>{"similar to IMG_3002.jpg"});
    SearchIndexInspectorView::setPresenter({});

    const fs::path shots = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(view.grab().save(
        QString::fromStdString((shots / "search-index-inspector-labels.png").string())));
    // A load the view started last still reads the index this test holds.
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
