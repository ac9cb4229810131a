#include "app/inspector/ui/CacheStateView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/inspector/CacheStateModel.hpp"
#include "app/inspector/ui/InspectorWidgets.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/ElidedLabel.hpp"

namespace quillmarsh {

namespace {

// The name, path lines and captions keep their 12 : 10 : 10 proportions.
constexpr double cacheNamePoints = 9;
constexpr double cachePathPoints = 7.5;
constexpr double cacheCaptionPoints = 7.5;

QLabel* cachePathLine(const QString& text, QWidget* parent, bool current) {
    // One line that gives up its beginning.
    auto* label = new platform::qt::ElidedLabel(Qt::ElideLeft, parent);
    label->setText(text);
    label->setFont(inspectorFont(cachePathPoints, true));
    if (current)
        label->setStyleSheet("color: #f0901e;");
    else
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

CacheStateView::CacheStateView(std::optional<platform::URL> url,
                               std::shared_ptr<CacheStateModel> model,
                               std::function<std::string(std::int64_t)> byteCount, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), byteCount_(std::move(byteCount)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    QPointer<CacheStateView> self(this);
    model_->onChange = [self] {
        if (self) self->redraw();
    };
    std::weak_ptr<CacheStateModel> weak = model_;
    timer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [weak] {
        if (auto model = weak.lock()) model->tick();
    });
    timer_->schedule(1.0, 1.0);
    timer_->resume();
    model_->setURL(std::move(url));
    redraw();
}

CacheStateView::~CacheStateView() {
    timer_->cancel();
    model_->onChange = nullptr;
}

void CacheStateView::setURL(std::optional<platform::URL> url) {
    if (url == model_->url()) return;
    model_->setURL(std::move(url));
}

void CacheStateView::redraw() {
    paths_ = nullptr;
    auto* column = renewInspectorContent(layout_, content_, this, 0);
    layout_->addWidget(content_, 1);
    const auto& url = model_->url();
    if (!url) {
        auto* none = inspectorLabel(inspectorText("cacheTab.none", "No image selected"),
                                    cacheCaptionPoints, content_, true);
        none->setContentsMargins(12, 12, 12, 12);
        column->addWidget(none);
        column->addStretch(1);
        content_->show();
        layout_->activate();
        return;
    }
    // One line cut in its middle.
    auto* name = new platform::qt::ElidedLabel(Qt::ElideMiddle, content_);
    name->setText(QString::fromStdString(url->lastPathComponent()));
    name->setFont(inspectorFont(cacheNamePoints, false, QFont::DemiBold));
    name->setContentsMargins(12, 8, 12, 8);
    column->addWidget(name);
    column->addWidget(inspectorDivider(content_));
    for (const auto& entry : model_->entries()) {
        const CacheLevelRow row = cacheLevelRow(entry, byteCount_);
        auto* line = new QWidget(content_);
        auto* cells = new QHBoxLayout(line);
        cells->setSpacing(10);
        cells->setContentsMargins(12, 5, 12, 5);
        auto* pixels = inspectorLabel(QString::fromStdString(row.pixels), cacheCaptionPoints, line,
                                      false, true);
        pixels->setFixedWidth(62);
        cells->addWidget(pixels);
        cells->addWidget(row.exists ? inspectorSymbol("checkmark.circle.fill", 12, line,
                                                      QColor(0x34, 0xc7, 0x59))
                                    : inspectorSymbol("circle.dashed", 12, line));
        if (row.exists) {
            cells->addWidget(
                inspectorLabel(QString::fromStdString(row.size), cacheCaptionPoints, line));
            if (!row.time.empty())
                cells->addWidget(inspectorLabel(QString::fromStdString(row.time),
                                                cacheCaptionPoints, line, true));
        } else {
            cells->addWidget(inspectorLabel(QString::fromStdString(row.missing), cacheCaptionPoints,
                                            line, true));
        }
        cells->addStretch(1);
        column->addWidget(line);
    }
    column->addWidget(inspectorDivider(content_));
    if (!model_->queueLine().empty()) {
        auto* queue = inspectorLabel(QString::fromStdString(model_->queueLine()),
                                     cacheCaptionPoints, content_, true, true);
        queue->setContentsMargins(12, 6, 12, 6);
        column->addWidget(queue);
    }
    const std::string current = model_->currentPath();
    const auto queued = model_->queuedPaths();
    if (!current.empty() || !queued.empty()) {
        const int offset = current.empty() ? 0 : 1;
        paths_ = new InspectorLazyColumn(
            int(queued.size()) + offset,
            [current, queued, offset](int index, QWidget* parent) -> QWidget* {
                if (index < offset)
                    return cachePathLine(
                        QString::fromStdString(platform::L10n::format(
                            platform::L10n::text("cacheTab.current", "\u25B6 %@"), current)),
                        parent, true);
                return cachePathLine(QString::fromStdString(queued[std::size_t(index - offset)]),
                                     parent, false);
            },
            2, QMargins(12, 6, 12, 6), content_);
        column->addWidget(paths_, 1);
    } else {
        column->addStretch(1);
    }
    content_->show();
    layout_->activate();
}

}  // namespace quillmarsh
