// The full-screen viewer laid over the main window: the selected image scaled
// to fit on black, decoded on a global queue at the widget's pixel size.
// Left and Right page through the given list by selecting; Space, Escape and
// Control-Up call onClose. It never shows itself: the host shows and hides it.
// Main thread.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

class SelectionManager;

class FullscreenOverlayGate : public QWidget {
    Q_OBJECT
public:
    // `selection` must outlive the view.
    explicit FullscreenOverlayGate(SelectionManager& selection, QWidget* parent = nullptr);
    ~FullscreenOverlayGate() override;

    // The images paged through, in order.
    void setImages(std::vector<ImageFile> images);
    // The selected image when it is listed (else the selection's own record).
    std::optional<ImageFile> shownImage() const;
    // The decoded picture of the shown image; null until it arrived.
    const QImage& picture() const { return picture_; }

    std::function<void()> onClose;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void page(int delta);
    void reload();

    SelectionManager& selection_;
    std::vector<ImageFile> images_;
    QImage picture_;
    std::optional<platform::URL> pictureURL_;
    int picturePixels_ = 0;
    std::uint64_t generation_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::Subscription selectionObserver_;
};

}  // namespace quillmarsh
