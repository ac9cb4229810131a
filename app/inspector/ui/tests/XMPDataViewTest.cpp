#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "app/browser/SelectionManager.hpp"
#include "app/inspector/XMPDataModel.hpp"
#include "app/inspector/ui/XMPDataView.hpp"
#include "app/inspector/ui/tests/ShownLabels.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

class XMPDataViewImages : public SelectionImageSource {
public:
    std::vector<ImageFile> allImages() const override { return images; }
    std::vector<ImageFile> images;
};

const char* const xmpDataViewSidecar = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
    xmp:Rating="3" xmp:Label="Red" xmp:ModifyDate="2024-05-01T10:20:00Z"
    crs:Version="15.4" crs:ProcessVersion="11.0" crs:HasSettings="True"
    crs:Exposure2012="+0.50" crs:Contrast2012="-25" crs:Temperature="5200"
    crs:Tint="+12" crs:HasCrop="True" crs:CropTop="0.1" crs:CropLeft="0.1"
    crs:CropBottom="0.9" crs:CropRight="0.9" crs:MGStraighten="-1.5"
    crs:MGCurve="0,0;0.5,0.6;1,1" crs:MGLUTPath="/luts/Film.cube" crs:MGLUTEnabled="False"
    crs:MGOFXPlugin="org.example.Grain"/>
 </rdf:RDF>
</x:xmpmeta>
)";

TEST(XMPDataView, ShowsTheSidecarsCardsAndCollapsesTheRawTextOnEveryLoad) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const fs::path folder = platform::testing::makeScratchFolder("xmp-data-view");
    for (const char* name : {"IMG_1.jpg", "IMG_2.jpg"}) std::ofstream(folder / name) << "x";
    std::ofstream(folder / "IMG_1.xmp") << xmpDataViewSidecar;
    auto selection = SelectionManager::create();
    auto images = std::make_shared<XMPDataViewImages>();
    selection->imageSource = images;
    for (const char* name : {"IMG_1.jpg", "IMG_2.jpg"}) {
        ImageFile file;
        file.url = platform::URL::fileURL((folder / name).string());
        file.id = file.url.path();
        images->images.push_back(file);
    }

    XMPDataView view(*selection);
    view.resize(340, 900);
    view.show();
    EXPECT_TRUE(testing::showsLabel(view, "Select an image to view XMP data"));
    EXPECT_DOUBLE_EQ(testing::shownPointSize(view, "Select an image to view XMP data"),
                     inspectorPoints(13));  // the body font on the inspector's scale

    selection->selectImage(images->images[0].url);
    time.runUntilIdle();
    for (const char* text : {"IMG_1.jpg", "+0.50 EV", "-25", "5200 K", "64% of frame", "3 points",
                             "Film", "Grain", "Red", "Adobe: Version 15.4 \u00B7 Process 11.0"})
        EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8(text))) << text;
    EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8("\u2605\u2605\u2605\u2606\u2606")));
    EXPECT_TRUE(testing::showsLabel(view, "Camera Raw compatible"));
    // The modify date in the medium date and short time styles.
    EXPECT_TRUE(testing::showsLabel(
        view, QString::fromStdString("Modified " + platform::L10n::abbreviatedDateTime(
                                                       platform::Date::fromUnixTime(1714558800)))));
    // The 14-point name, the folder in the 10-point caption, 11-point develop
    // labels beside 12-point values, 13-point stars.
    const auto points = [&view](const QString& text) {
        return testing::shownPointSize(view, text);
    };
    const double name = points("IMG_1.jpg");
    EXPECT_DOUBLE_EQ(points(QString::fromStdString(folder.string() + "/")) / name, 10.0 / 14);
    EXPECT_DOUBLE_EQ(points("Exposure") / name, 11.0 / 14);
    EXPECT_DOUBLE_EQ(points("+0.50 EV") / name, 12.0 / 14);
    EXPECT_DOUBLE_EQ(points(QString::fromUtf8("\u2605\u2605\u2605\u2606\u2606")) / name, 13.0 / 14);
    EXPECT_DOUBLE_EQ(points("Red") / name, 10.0 / 14);
    // The folder on one line, giving up its beginning with "…".
    auto* folderLine = view.findChild<QLabel*>("xmpFolder");
    ASSERT_NE(folderLine, nullptr);
    EXPECT_NE(dynamic_cast<platform::qt::ElidedLabel*>(folderLine), nullptr);
    EXPECT_EQ(folderLine->text(), QString::fromStdString(folder.string() + "/"));
    // Look chips on white at 7 %, the colour label's capsule on white at 10 %.
    auto* chip = view.findChild<QFrame*>("xmpChip");
    ASSERT_NE(chip, nullptr);
    EXPECT_NE(chip->styleSheet().indexOf("rgba(255, 255, 255, 18)"), -1)
        << chip->styleSheet().toStdString();
    bool capsule = false;
    for (auto* label : view.findChildren<QLabel*>())
        capsule |= label->text() == "Red" &&
                   label->styleSheet().contains("background: rgba(255, 255, 255, 26)");
    EXPECT_TRUE(capsule);
    // The sidecar's button carries the filled document symbol.
    auto* reveal = view.findChild<QPushButton*>("doc.text.fill");
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->text(), "IMG_1.xmp");
    EXPECT_FALSE(reveal->icon().isNull());
    ASSERT_NE(view.rawToggle(), nullptr);
    EXPECT_EQ(view.rawToggle()->text(), "Raw XML (15 lines)");
    view.rawToggle()->click();
    EXPECT_TRUE(view.rawExpanded());
    QApplication::processEvents();
    // The group stands 4 in from the cards.
    const auto* fileCard = view.findChild<QLabel*>("xmpFolder")->parentWidget();
    EXPECT_EQ(view.rawToggle()->mapTo(&view, QPoint()).x() - fileCard->mapTo(&view, QPoint()).x(),
              4);
    const fs::path shots = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    view.grab().save(QString::fromStdString((shots / "inspector-xmp-data.png").string()));
    // A develop value keeps at least 4 (and the row's 8 on each side) before
    // its bar: the least gap beside the flexible one.
    QLabel* exposure = nullptr;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->text() == "+0.50 EV" && label->isVisibleTo(&view)) exposure = label;
    ASSERT_NE(exposure, nullptr);
    QHBoxLayout* line = nullptr;
    for (auto* row : exposure->parentWidget()->findChildren<QHBoxLayout*>())
        if (row->indexOf(exposure) >= 0) line = row;
    ASSERT_NE(line, nullptr);
    const int at = line->indexOf(exposure);
    ASSERT_LT(at + 1, line->count());
    ASSERT_NE(line->itemAt(at + 1)->spacerItem(), nullptr);
    EXPECT_EQ(line->itemAt(at + 1)->sizeHint().width() + line->spacing(), 4 + 8 + 8);

    selection->selectImage(images->images[1].url);
    time.runUntilIdle();
    EXPECT_FALSE(view.rawExpanded());
    EXPECT_EQ(view.rawToggle(), nullptr);  // no sidecar text
    EXPECT_TRUE(testing::showsLabel(view, "No sidecar"));
    EXPECT_FALSE(testing::showsLabel(view, "+0.50 EV"));
}

// The alias badge reads the file's attribute when the card is drawn, not
// with the load: a loader that reads nothing still shows it.
TEST(XMPDataView, TheAliasBadgeReadsTheFileWhenDrawn) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const fs::path folder = platform::testing::makeScratchFolder("xmp-data-alias");
    const fs::path image = folder / "IMG_1.jpg";
    std::ofstream(image) << "x";
    if (::setxattr(image.c_str(), "user.com.mossgardener.aliasOf", "IMG_0.jpg", 9, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    auto selection = SelectionManager::create();
    auto images = std::make_shared<XMPDataViewImages>();
    selection->imageSource = images;
    ImageFile file;
    file.url = platform::URL::fileURL(image.string());
    file.id = file.url.path();
    images->images.push_back(file);
    XMPDataView view(*selection,
                     XMPDataModel::make([](const platform::URL&) { return XMPDataLoad{}; }));
    view.resize(340, 600);
    view.show();
    selection->selectImage(file.url);
    time.runUntilIdle();
    EXPECT_TRUE(testing::showsLabel(view, "alias of IMG_0.jpg"));
    // Not valid UTF-8: no badge.
    ::setxattr(image.c_str(), "user.com.mossgardener.aliasOf", "\xff", 1, 0);
    selection->selectImage(std::nullopt);
    time.runUntilIdle();
    selection->selectImage(file.url);
    time.runUntilIdle();
    EXPECT_FALSE(testing::showsLabel(view, "alias of IMG_0.jpg"));
    EXPECT_TRUE(testing::showsLabel(view, "No sidecar"));
}

}  // namespace
}  // namespace quillmarsh
