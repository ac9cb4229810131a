/*
 * Sends made-up drags to a child widget and checks which drops the share link filter keeps for
 * itself and which it lets through. The filter hands a link to the callback, while a drop it
 * leaves alone reaches the sink, so the opened list and the sink's counter together tell where
 * each drop went.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <string>
#include <vector>

#include "app/sharing/ui/ShareLinkDrops.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

constexpr const char* link = "quillmarsh-cloud://local/share/Abcdefghijklmnopqrstuv";

// A widget that takes every drop the filter lets through.
class DropSink final : public QWidget {
public:
    explicit DropSink(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }
    int drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        ++drops;
        event->acceptProposedAction();
    }
};

// A drag enters before it drops; Qt sends the drop to the widget it entered.
bool dropOn(QWidget& target, QMimeData& data) {
    // Both events are sent directly to the target, so no real drag or mouse is needed. The same
    // data serves both and must outlive them.
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

TEST(ShareLinkDrops, ALinkDroppedOnTheWindowOpensAndOtherDropsGoOn) {
    platform::qt::ensureTestApplication();
    QWidget window;
    auto* sink = new DropSink(&window);
    window.show();
    std::vector<std::string> opened;
    installShareLinkDrops(&window, [&](const platform::URL& url) { opened.push_back(url.absoluteString()); });

    QMimeData asURL;
    // The link comes second, after a file, so the whole list has to be searched. The drop is then
    // taken as a whole and the file does not reach the sink.
    asURL.setUrls({QUrl("file:///photos/a.jpg"), QUrl(link)});
    EXPECT_TRUE(dropOn(*sink, asURL));
    QMimeData asText;
    // Blanks and line breaks around the text must be trimmed, or the opened address would differ
    // from the link.
    asText.setText(QString("  \n") + link + "\n");
    EXPECT_TRUE(dropOn(*sink, asText));
    EXPECT_EQ(opened, (std::vector<std::string>{link, link}));
    EXPECT_EQ(sink->drops, 0);

    // Files, other web addresses and drops on other windows are not links.
    QMimeData files;
    files.setUrls({QUrl("file:///photos/a.jpg"), QUrl("https://example.org/share/")});
    dropOn(*sink, files);
    QWidget other;
    auto* otherSink = new DropSink(&other);
    other.show();
    QMimeData elsewhere;
    elsewhere.setUrls({QUrl(link)});
    // The link is valid here, but the filter belongs to the first window, so this sink gets the
    // drop and nothing is opened.
    dropOn(*otherSink, elsewhere);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(sink->drops, 1);
    EXPECT_EQ(otherSink->drops, 1);
}

}  // namespace
}  // namespace quillmarsh
