#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "app/inspector/PublishQueueRows.hpp"
#include "app/inspector/ui/PublishQueueView.hpp"
#include "app/inspector/ui/tests/ShownLabels.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

class PublishViewFeed : public PublishQueueFeed {
public:
    std::vector<PublishQueueRow> rows() const override { return rowList; }
    std::vector<PublishQueueGallery> galleries() const override { return galleryList; }
    platform::Subscription observe(std::function<void()> changed) override {
        onChange = std::move(changed);
        return {};
    }
    std::vector<PublishQueueRow> rowList;
    std::vector<PublishQueueGallery> galleryList;
    std::function<void()> onChange;
};

TEST(PublishQueueView, ListsTheUploadAndTheRecentWebGalleries) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto feed = std::make_shared<PublishViewFeed>();
    int loads = 0;
    auto loader = [&](const platform::URL&, std::function<void(std::optional<QImage>)> done) {
        ++loads;
        QImage image(8, 8, QImage::Format_RGBA8888);
        image.fill(QColor(200, 120, 40));
        done(image);
    };
    PublishQueueView view(feed, loader, [](const std::string&) { return false; });
    view.resize(340, 500);
    view.show();
    EXPECT_TRUE(testing::showsLabel(view, "nothing publishing"));
    EXPECT_TRUE(testing::showsLabel(view, "no web galleries yet"));

    using Kind = PublishQueuePhase::Kind;
    const Kind kinds[] = {Kind::done, Kind::uploading, Kind::exporting, Kind::waiting,
                          Kind::failed};
    for (int i = 0; i < 5; ++i) {
        const std::string path = "/photos/trip/IMG_" + std::to_string(i) + ".jpg";
        feed->rowList.push_back({path, platform::URL::fileURL(path), {kinds[i], 0.425, ""}});
    }
    std::string refusal = "the server refused the upload";
    while (refusal.size() < 300) refusal += " again";
    feed->rowList.push_back({"/photos/trip/IMG_5.jpg",
                             platform::URL::fileURL("/photos/trip/IMG_5.jpg"),
                             {Kind::failed, 0, refusal}});
    PublishQueueGallery gallery;
    gallery.id = "g";
    gallery.title = "Summer in the hills";
    gallery.photoCount = 24;
    gallery.link = platform::URL::fromString("https://example.org/g/1").value();
    feed->galleryList.push_back(gallery);
    feed->onChange();
    time.runUntilIdle();
    for (const char* text : {"IMG_0.jpg", "\u2713", "42%", "exporting\u2026", "queued", "failed",
                             "Summer in the hills"})
        EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8(text))) << text;
    EXPECT_EQ(loads, 6);
    // A long failure stays on its one line, cut with "…" inside the pane.
    QApplication::processEvents();
    const QLabel* failure = nullptr;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->text() == QString::fromStdString(refusal)) failure = label;
    ASSERT_NE(failure, nullptr);
    ASSERT_NE(dynamic_cast<const platform::qt::ElidedLabel*>(failure), nullptr);
    EXPECT_LE(failure->mapTo(&view, QPoint(failure->width(), 0)).x(), view.width());
    EXPECT_TRUE(failure->fontMetrics()
                    .elidedText(failure->text(), Qt::ElideRight, failure->contentsRect().width())
                    .endsWith(QString::fromUtf8("\u2026")));
    // "Open" at 11 points, the size of a row's file name.
    double fileName = 0;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->text() == "IMG_0.jpg") fileName = label->font().pointSizeF();
    QPushButton* open = nullptr;
    for (auto* button : view.findChildren<QPushButton*>())
        if (button->text() == "Open") open = button;
    ASSERT_NE(open, nullptr);
    EXPECT_DOUBLE_EQ(open->font().pointSizeF(), fileName);
    // A file name keeps a gap of at least 4 before its phase, a gallery's texts
    // one before "Open", with the row's 8 on each side.
    const auto rightOf = [&view](const QString& text) {
        for (auto* label : view.findChildren<QLabel*>())
            if (label->text() == text) return label->mapTo(&view, QPoint(label->width(), 0)).x();
        return -1;
    };
    const auto leftOf = [&view](const QString& text) {
        for (auto* label : view.findChildren<QLabel*>())
            if (label->text() == text) return label->mapTo(&view, QPoint()).x();
        return -1;
    };
    EXPECT_EQ(leftOf("42%") - rightOf("IMG_1.jpg"), 8 + 4 + 8);
    EXPECT_EQ(open->mapTo(&view, QPoint()).x() - rightOf("Summer in the hills"), 8 + 4 + 8);
    view.rebuild();
    time.runUntilIdle();
    EXPECT_EQ(loads, 6);  // held thumbnails are not asked for again
    QApplication::processEvents();
    const auto shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(shots);
    view.grab().save(QString::fromStdString((shots / "inspector-publish.png").string()));
}

}  // namespace
}  // namespace quillmarsh
