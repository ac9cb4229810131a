// The published-galleries window over an in-memory list and a scripted
// service, offscreen; a screenshot is saved under the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <deque>
#include <filesystem>

#include "app/publishing/PublishedGalleryStore.hpp"
#include "app/publishing/tests/GalleryListFixtures.hpp"
#include "app/publishing/ui/PublishedGalleriesWindowController.hpp"
#include "app/publishing/ui/ShareStyle.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

class HeldGalleryService final : public PublishShareOperations {
public:
    void unpublish(PublishedGalleryEntry, VoidCompletion completion) override {
        unpublished.push_back(std::move(completion));
    }
    void setLinkAccess(PublishLinkAccess, PublishedGalleryEntry, PublishCompletion) override {}
    void invite(std::string address, PublishedGalleryEntry, InviteCompletion) override {
        invited.push_back(address);
    }
    void republishAsShare(PublishedGalleryEntry, TextProgress, RepublishCompletion) override {}
    std::deque<VoidCompletion> unpublished;
    std::vector<std::string> invited;
};

std::vector<std::string> buttonTitles(QWidget& window, const std::string& id) {
    std::vector<std::string> titles;
    auto* row = window.findChild<QWidget*>(QString::fromStdString("row-" + id));
    if (!row) return titles;
    for (auto* button : row->findChildren<QPushButton*>())
        if (button->isVisibleTo(&window)) titles.push_back(button->text().toStdString());
    return titles;
}

bool showsText(QWidget& window, const QString& text) {
    for (auto* label : window.findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(&window)) return true;
    return false;
}

// The label shows the program's drawing of `symbol`.
bool showsSymbol(const QLabel* label, std::string_view symbol, double side, const QColor& ink) {
    return label && !label->pixmap().isNull() &&
           label->pixmap().toImage() == shareSymbol(*label, symbol, side, ink).toImage();
}

// The kind badges the window shows, by their text.
QWidget* badge(QWidget& window, const QString& text) {
    for (auto* widget : window.findChildren<QWidget*>("badge"))
        if (widget->accessibleName() == text && widget->isVisibleTo(&window)) return widget;
    return nullptr;
}

void settle(platform::testing::TestTimeScope& time) {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        time.runUntilIdle();
    }
}

TEST(PublishedGalleriesWindowTest, RowsFollowTheListAndShowEachGallerysState) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    PublishedGalleryStore store{std::nullopt};
    HeldGalleryService service;

    PublishedGalleriesWindowController::show(store, service);
    QWidget* window = PublishedGalleriesWindowController::window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(showsText(*window, "No published galleries"));
    EXPECT_TRUE(showsSymbol(window->findChild<QLabel*>("emptySymbol"), "photo.on.rectangle.angled",
                            34, shareSecondaryColor(*window)));

    auto web = testing::galleryListEntry("WEB", PublishedGalleryKind::publicWeb);
    web.title = "Summer in the hills";
    web.photoCount = 24;
    auto legacy = testing::galleryListEntry("OLD", PublishedGalleryKind::webLink);
    legacy.title = std::string(120, 'L') + " — a title far too long for one line";
    legacy.photoCount = 7;
    auto invited = testing::galleryListEntry("INV", PublishedGalleryKind::iCloudShare);
    invited.title = "Family only";
    invited.linkAccess = PublishLinkAccess::invitedOnly;
    invited.photoCount = 3;
    invited.sizeOption = PublishSizeOption::original;
    auto going = testing::galleryListEntry("GO", PublishedGalleryKind::iCloudShare);
    going.title = "Being taken down";
    for (const auto& entry : {going, invited, legacy, web}) store.upsert(entry);
    settle(time);
    EXPECT_FALSE(showsText(*window, "No published galleries"));
    EXPECT_TRUE(showsText(*window, "4 galleries"));
    // The footer is in the window's caption size.
    for (auto* label : window->findChildren<QLabel*>()) {
        if (label->text() == "4 galleries" || label->text() == "Unpublishing is permanent.") {
            EXPECT_EQ(label->font().pixelSize(), 10) << label->text().toStdString();
        }
    }
    // The date in the language's abbreviated date and short time.
    EXPECT_TRUE(showsText(
        *window, QString::fromStdString("24 photos · Web 2048 px · " +
                                        platform::L10n::abbreviatedDateTime(web.createdAt))));

    // A second show keeps the one window.
    PublishedGalleriesWindowController::show(store, service);
    EXPECT_EQ(PublishedGalleriesWindowController::window(), window);

    auto& model = PublishedGalleriesWindowController::shared()->viewModel();
    model.unpublish(invited);
    service.unpublished.front()(std::unexpected(PublishError::network()));
    model.unpublish(going);
    model.copyLink(web);
    settle(time);

    EXPECT_EQ(buttonTitles(*window, "WEB"), (std::vector<std::string>{"Copied", "Unpublish…"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), web.link.absoluteString());
    EXPECT_EQ(buttonTitles(*window, "OLD"),
              (std::vector<std::string>{"Copy Link", "Republish…", "Unpublish…"}));
    EXPECT_EQ(buttonTitles(*window, "INV"),
              (std::vector<std::string>{"Copy Link", "Invite…", "Retry Unpublish…"}));
    EXPECT_TRUE(buttonTitles(*window, "GO").empty());
    EXPECT_TRUE(showsText(*window, "Unpublishing…"));
    // Beside it the program's small spinner turns.
    const auto* spinner = window->findChild<platform::qt::Spinner*>("busySpinner");
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisibleTo(window));
    // The failed unpublish's line starts with the orange warning triangle.
    EXPECT_TRUE(showsSymbol(window->findChild<QLabel*>("errorSymbol"),
                            "exclamationmark.triangle.fill", 11, QColor(255, 149, 0)));
    EXPECT_TRUE(badge(*window, "invited only"));
    EXPECT_TRUE(badge(*window, "web link (legacy)"));
    // A badge's border is half a pixel wide at the window's scale: the
    // edge pixel is half covered by the colour at half opacity.
    QWidget* publicWeb = badge(*window, "public web page");
    ASSERT_TRUE(publicWeb);
    QImage drawn(publicWeb->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    publicWeb->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const int edge = qAlpha(drawn.pixel(0, drawn.height() / 2));
    EXPECT_GT(edge, 32);
    EXPECT_LT(edge, 96) << "a whole pixel at half opacity is 128";

    // The link line is selectable and cut in its middle; a copy across the
    // cut gives the whole link, and a wider window shows more of it.
    auto* legacyRow = window->findChild<QWidget*>("row-OLD");
    ASSERT_TRUE(legacyRow);
    auto* link = legacyRow->findChild<QLabel*>("link");
    ASSERT_TRUE(link);
    const QString whole = QString::fromStdString(legacy.link.absoluteString());
    EXPECT_TRUE(link->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(link->text(), whole) << "the window is wide enough for a short link";
    link->resize(120, link->height());
    const QString cut = link->text();
    ASSERT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(whole.startsWith(cut.section(QChar(0x2026), 0, 0)));
    EXPECT_TRUE(whole.endsWith(cut.section(QChar(0x2026), 1)));
    link->setSelection(0, int(cut.size()));
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(link, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
    link->setSelection(0, 4);
    QApplication::sendEvent(link, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole.left(4));
    link->resize(600, link->height());
    EXPECT_EQ(link->text(), whole);
    // A right click on it opens the row's menu.
    QContextMenuEvent menuClick(QContextMenuEvent::Mouse, QPoint(4, 4),
                                link->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(link, &menuClick);
    QMenu* menu = legacyRow->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().front()->text(), "Copy Link");
    menu->close();

    window->resize(640, 460);
    settle(time);
    // Four rows fit: no scroll bar.
    for (auto* scroll : window->findChildren<QScrollArea*>())
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    const auto shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(
        window->grab().save(QString::fromStdString((shots / "published-galleries.png").string())));

    // The invitation asks on the window for an address and sends it trimmed.
    model.promptInvite(invited);
    QMessageBox* box = nullptr;
    for (auto* open : window->findChildren<QMessageBox*>())
        if (open->text().startsWith("Invite someone to")) box = open;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    auto* field = box->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // The address field is 260 by 24 points.
    EXPECT_EQ(field->size(), QSize(260, 24));
    field->setText("  carol@example.org ");
    box->adjustSize();
    EXPECT_TRUE(box->grab().save(
        QString::fromStdString((shots / "published-galleries-invite.png").string())));
    for (auto* button : box->findChildren<QPushButton*>())
        if (button->text() == "Invite") button->click();
    settle(time);
    EXPECT_EQ(service.invited, std::vector<std::string>{"carol@example.org"});

    // The copied mark goes after its time; the window goes when closed.
    time.advanceAndRun(1.5);
    settle(time);
    EXPECT_EQ(buttonTitles(*window, "WEB").front(), "Copy Link");
    window->close();
    settle(time);
    EXPECT_EQ(PublishedGalleriesWindowController::shared(), nullptr);
    // Its unpublish still ends in the list.
    service.unpublished.at(1)({});
    EXPECT_EQ(testing::galleryListIDs(store), (std::vector<std::string>{"WEB", "OLD", "INV"}));
}

}  // namespace
}  // namespace quillmarsh
