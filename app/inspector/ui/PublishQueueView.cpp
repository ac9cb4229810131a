#include "app/inspector/ui/PublishQueueView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/inspector/PublishQueueRows.hpp"
#include "app/inspector/ui/InspectorWidgets.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Workspace.hpp"
#include "platform/qt/ElidedLabel.hpp"

namespace quillmarsh {

namespace {

QString publishQ(const std::string& text) {
    return QString::fromStdString(text);
}

const char* publishColour(PublishPhaseColour colour) {
    switch (colour) {
        case PublishPhaseColour::orange:
            return "#f0901e";
        case PublishPhaseColour::green:
            return "#34c759";
        case PublishPhaseColour::red:
            return "#ff3b30";
        case PublishPhaseColour::secondary:
            break;
    }
    return nullptr;
}

// One line at 11 points, monospaced, ending in "…" where the row is narrower.
QLabel* publishMonoLine(const QString& text, bool secondary, QWidget* parent) {
    auto* label = new platform::qt::ElidedLabel(Qt::ElideRight, parent);
    label->setText(text);
    label->setFont(inspectorFont(inspectorPoints(11), true));
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

void PublishQueueView::loadFromCache(const platform::URL& file,
                                     std::function<void(std::optional<QImage>)> done) {
    MultiResolutionCache::shared().requestLevel(
        file, CacheLevel::tiny, CacheLane::prefetch, 0, false,
        [done = std::move(done)](std::optional<BitmapImage> image, std::optional<std::string>) {
            if (!image || !image->pixels) return done(std::nullopt);
            QImage copy(image->pixels->data(), image->width, image->height, image->width * 4,
                        QImage::Format_RGBA8888);
            done(copy.copy());
        });
}

PublishQueueView::PublishQueueView(QWidget* parent)
    : PublishQueueView(PublishQueueFeed::installed(), loadFromCache, {}, parent) {}

PublishQueueView::PublishQueueView(std::shared_ptr<PublishQueueFeed> feed, ThumbnailLoader loader,
                                   PublishFileExists exists, QWidget* parent)
    : QWidget(parent),
      feed_(std::move(feed)),
      loader_(std::move(loader)),
      exists_(std::move(exists)) {
    auto* scroll = inspectorPaneScrollArea(this);
    auto* holder = new QWidget;
    column_ = new QVBoxLayout(holder);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(0);
    column_->addStretch(1);
    scroll->setWidget(holder);
    QPointer<PublishQueueView> self(this);
    subscription_ = feed_->observe([self] {
        if (self) self->scheduleRebuild();
    });
    rebuild();
}

void PublishQueueView::scheduleRebuild() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QPointer<PublishQueueView> self(this);
    platform::DispatchQueue::main().async([self] {
        if (!self) return;
        self->rebuildPending_ = false;
        self->rebuild();
    });
}

QWidget* PublishQueueView::thumbnail(const platform::URL& file, int side, int radius,
                                     QWidget* parent) {
    auto* picture = new QLabel(parent);
    picture->setFixedSize(side, side);
    const std::string key = file.standardized().path();
    if (auto it = thumbs_.find(key); it != thumbs_.end()) {
        picture->setPixmap(inspectorRoundedPicture(it->second.toImage(), side, radius,
                                                   picture->devicePixelRatioF()));
        return picture;
    }
    picture->setStyleSheet(QString("background: rgba(0,0,0,71); border-radius: %1px;").arg(radius));
    if (loading_.insert(key).second) {
        QPointer<PublishQueueView> self(this);
        loader_(file, [self, key](std::optional<QImage> image) {
            platform::DispatchQueue::main().async([self, key, image = std::move(image)] {
                if (!self) return;
                self->loading_.erase(key);  // a failed load is tried again on the next rebuild
                if (!image) return;
                self->thumbs_[key] = QPixmap::fromImage(*image);
                self->scheduleRebuild();
            });
        });
    }
    return picture;
}

void PublishQueueView::rebuild() {
    auto* column = renewInspectorContent(column_, content_, column_->parentWidget(), 0);
    column->addWidget(
        inspectorSectionHeader(inspectorText("Upload Queue", "Upload Queue"), content_));
    const auto rows = feed_->rows();
    if (rows.empty()) {
        auto* none = inspectorLabel(inspectorText("nothing publishing", "nothing publishing"), 9,
                                    content_, true);
        none->setContentsMargins(0, 4, 0, 4);
        column->addWidget(none);
    }
    for (const PublishQueueRow& row : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->setContentsMargins(0, 3, 0, 3);
        line->addWidget(thumbnail(row.url, 24, 4, content_));
        line->addWidget(publishMonoLine(publishQ(row.url.lastPathComponent()), false, content_), 1);
        inspectorAddGap(line, 4);
        const PublishPhaseText phase = publishPhaseText(row.phase);
        auto* text = publishMonoLine(publishQ(phase.text),
                                     phase.colour == PublishPhaseColour::secondary, content_);
        if (const char* colour = publishColour(phase.colour))
            text->setStyleSheet(QString("color: %1;").arg(colour));
        line->addWidget(text);
        column->addLayout(line);
    }
    column->addWidget(inspectorSectionHeader(
        inspectorText("Recently Published", "Recently Published"), content_));
    const auto galleries = recentWebGalleries(feed_->galleries());
    if (galleries.empty()) {
        auto* none = inspectorLabel(inspectorText("no web galleries yet", "no web galleries yet"),
                                    9, content_, true);
        none->setContentsMargins(0, 4, 0, 4);
        column->addWidget(none);
    }
    QPointer<PublishQueueView> self(this);
    for (const PublishQueueGallery& gallery : galleries) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->setContentsMargins(0, 3, 0, 3);
        if (const auto cover = publishCoverPath(gallery, exists_)) {
            line->addWidget(thumbnail(platform::URL::fileURL(*cover), 36, 5, content_));
        } else {
            auto* placeholder = new QLabel(content_);
            placeholder->setFixedSize(36, 36);
            placeholder->setStyleSheet("background: rgba(0,0,0,71); border-radius: 5px;");
            line->addWidget(placeholder);
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title =
            inspectorLabel(publishQ(gallery.title), 9, content_, false, false, QFont::Medium);
        texts->addWidget(title);
        texts->addWidget(
            inspectorLabel(publishQ(publishGalleryDetail(gallery)), 7.5, content_, true));
        line->addLayout(texts, 1);
        inspectorAddGap(line, 4);
        auto* open = new QPushButton(inspectorText("Open", "Open"), content_);
        open->setFlat(true);
        QFont linkFont = open->font();
        linkFont.setPointSizeF(inspectorPoints(11));  // 11 points, as the file names
        open->setFont(linkFont);
        open->setCursor(Qt::PointingHandCursor);
        open->setStyleSheet("QPushButton { color: palette(link); border: none; }");
        const platform::URL link = gallery.link;
        connect(open, &QPushButton::clicked, open,
                [link] { platform::Workspace::openURLs({link}); });
        line->addWidget(open);
        column->addLayout(line);
    }
    column_->insertWidget(0, content_);
    content_->show();
    column_->activate();
}

}  // namespace quillmarsh
