// The Publish tab: the files of the current web publication with their
// phases, and the newest public web galleries with a cover, their title,
// photo count and time, and an Open link. Thumbnails come from the image
// cache's smallest level on the prefetch lane, each file's once. Main thread.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/inspector/PublishQueueRows.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

class QVBoxLayout;

namespace quillmarsh {

class PublishQueueFeed;

class PublishQueueView : public QWidget {
    Q_OBJECT
public:
    // Asks for a file's small picture; the answer may come on any thread.
    using ThumbnailLoader =
        std::function<void(const platform::URL& file, std::function<void(std::optional<QImage>)>)>;
    static void loadFromCache(const platform::URL& file,
                              std::function<void(std::optional<QImage>)> done);

    PublishQueueView(std::shared_ptr<PublishQueueFeed> feed, ThumbnailLoader loader,
                     PublishFileExists exists, QWidget* parent = nullptr);
    explicit PublishQueueView(QWidget* parent = nullptr);

    void rebuild();

private:
    QWidget* thumbnail(const platform::URL& file, int side, int radius, QWidget* parent);
    void scheduleRebuild();

    std::shared_ptr<PublishQueueFeed> feed_;
    ThumbnailLoader loader_;
    PublishFileExists exists_;
    std::map<std::string, QPixmap> thumbs_;
    std::set<std::string> loading_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    bool rebuildPending_ = false;
    platform::Subscription subscription_;
};

}  // namespace quillmarsh
