// The small rounded square of a favourite: its preview filling the square,
// else a folder or photo symbol (a crossed-out disk while its disk is not
// connected). The view asks the store for the preview each time it comes on
// screen: when it is shown, and when a scroll area around it brings it back
// into sight. Main thread.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

class QPainter;
class QScrollBar;

namespace quillmarsh {

// The corner radius of a thumbnail square of `side` points.
inline double favoriteThumbnailRadius(double side) {
    return 0.18 * side;
}

// The preview's pixels as an image; null without a preview.
QImage favoriteThumbnailImage(const std::optional<BitmapImage>& image);
// Draws the square into `square`.
void paintFavoriteThumbnail(QPainter& painter, const QRect& square, const QImage& image,
                            bool isPhoto, bool available);

class FavoriteThumbnailView : public QWidget {
    Q_OBJECT
public:
    // `store` must outlive the view.
    FavoriteThumbnailView(platform::URL folder, int side, bool isPhoto,
                          FavoriteThumbnailStore& store, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Follows the scroll areas around the view, so that scrolling it back
    // into sight counts as coming on screen.
    void followScrolling();
    void checkOnScreen();

    platform::URL folder_;
    bool onScreen_ = false;
    std::vector<QPointer<QScrollBar>> followed_;
    bool isPhoto_;
    FavoriteThumbnailStore& store_;
    platform::Subscription observer_;
};

}  // namespace quillmarsh
