#include "app/inspector/ui/ThumbnailCacheActivityView.hpp"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/inspector/ThumbnailPaneTexts.hpp"
#include "app/inspector/ui/InspectorWidgets.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/Paths.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/Spinner.hpp"

namespace quillmarsh {

namespace {

constexpr const char* paneOrange = "#f0901e";

QString paneQ(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* paneDot(PipelineDot dot, QWidget* parent) {
    return inspectorDot(dot == PipelineDot::green    ? "#34c759"
                        : dot == PipelineDot::orange ? paneOrange
                                                     : "#ffcc00",
                        parent);
}

QHBoxLayout* paneRow(QVBoxLayout* column, QWidget* parent, const QString& label) {
    return inspectorRow(column, parent, label);
}

// One line that gives way with "…" (in its middle, or at its end).
QLabel* paneElided(const QString& text, double size, QWidget* parent, bool monospace,
                   Qt::TextElideMode mode = Qt::ElideMiddle, bool secondary = false) {
    auto* label = new platform::qt::ElidedLabel(mode, parent);
    label->setText(text);
    label->setFont(inspectorFont(size, monospace));
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

ThumbnailCacheActivityView::ThumbnailCacheActivityView(
    ThumbnailPipelineInspectorModel& model, std::function<std::string(std::int64_t)> byteCount,
    InspectorCacheActivity activity, QWidget* parent)
    : QWidget(parent),
      model_(model),
      byteCount_(std::move(byteCount)),
      activity_(std::move(activity)) {
    auto* scroll = inspectorPaneScrollArea(this);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(0);
    column_->addWidget(status_ = new QWidget(content));
    column_->addWidget(inspectorSectionHeader(inspectorText("Per Favorite", "Per Favorite"),
                                              content, InspectorHeaderDivider::under));
    column_->addWidget(favorites_ = new QWidget(content));
    column_->addWidget(inspectorSectionHeader(inspectorText("Queue", "Queue"), content,
                                              InspectorHeaderDivider::under));
    column_->addWidget(queue_ = new QWidget(content));
    column_->addStretch(1);
    scroll->setWidget(content);

    platform::SubscribeOptions options;
    options.skipCurrent = true;
    options.deliverOnMain = true;
    QPointer<ThumbnailCacheActivityView> self(this);
    auto later = [self](const auto&) {
        if (self) self->scheduleRedraw();
    };
    subscriptions_.push_back(model_.snapshot.subscribe(later, options));
    subscriptions_.push_back(model_.rate.subscribe(later, options));
    subscriptions_.push_back(model_.cacheSize.subscribe(later, options));
    subscriptions_.push_back(model_.coverage.subscribe(later, options));
    subscriptions_.push_back(model_.currentThumb.subscribe(later, options));
    if (activity_.currentPath)
        subscriptions_.push_back(activity_.currentPath->subscribe(later, options));
    redraw();
}

ThumbnailCacheActivityView::~ThumbnailCacheActivityView() {
    if (demanded_) model_.endDemand();
}

void ThumbnailCacheActivityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (demanded_) return;
    demanded_ = true;
    model_.beginDemand();
}

void ThumbnailCacheActivityView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!demanded_) return;
    demanded_ = false;
    model_.endDemand();
}

void ThumbnailCacheActivityView::scheduleRedraw() {
    if (redrawPending_) return;
    redrawPending_ = true;
    QPointer<ThumbnailCacheActivityView> self(this);
    platform::DispatchQueue::main().async([self] {
        if (!self) return;
        self->redrawPending_ = false;
        self->redraw();
    });
}

void ThumbnailCacheActivityView::replace(QWidget*& box, QWidget* made, int index) {
    column_->removeWidget(box);
    box->hide();
    box->deleteLater();
    box = made;
    column_->insertWidget(index, made);
    made->show();
}

void ThumbnailCacheActivityView::redraw() {
    const auto snapshot = model_.snapshot.get();
    const auto rate = model_.rate.get();
    const auto cacheSize = model_.cacheSize.get();
    const ThumbnailPaneStatus s = thumbnailPaneStatus(snapshot, rate, cacheSize, byteCount_);
    QWidget* parent = column_->parentWidget();

    const std::string statusKey = s.status + "|" + s.counts.value_or("") + "|" +
                                  s.openFolder.value_or("") + "|" + s.governor + "|" +
                                  s.governorTip + "|" + s.folderPath + "|" + s.rate.value_or("") +
                                  "|" + s.cache.value_or("");
    if (firstDraw_ || statusKey != statusKey_) {
        statusKey_ = statusKey;
        auto* box = new QWidget(parent);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        auto* status = paneRow(rows, box, inspectorText("Status", "Status"));
        status->addWidget(paneDot(s.statusDot, box));
        status->addWidget(inspectorLabel(paneQ(s.status), 9, box, false, false, QFont::DemiBold));
        status->addStretch(1);
        if (s.counts) {
            auto* counts = paneRow(rows, box, QString());
            counts->addWidget(
                paneElided(paneQ(*s.counts), inspectorPoints(11), box, false, Qt::ElideRight, true),
                1);
        }
        if (s.openFolder) {
            auto* open = paneRow(rows, box, QString());
            open->addWidget(paneElided(paneQ(*s.openFolder), inspectorPoints(11), box, false,
                                       Qt::ElideRight, true),
                            1);
        }
        auto* governor = paneRow(rows, box, inspectorText("Governor", "Governor"));
        governor->addWidget(paneDot(s.governorDot, box));
        auto* governorText = inspectorLabel(paneQ(s.governor), 9, box);
        governorText->setToolTip(paneQ(s.governorTip));
        governor->addWidget(governorText);
        governor->addStretch(1);
        auto* folder = paneRow(rows, box, inspectorText("Folder", "Folder"));
        if (s.folder) {
            auto* name = paneElided(paneQ(*s.folder), 9, box, false);
            name->setToolTip(paneQ(s.folderPath));
            folder->addWidget(name, 1);
        } else {
            folder->addWidget(inspectorLabel(QStringLiteral("\u2014"), 9, box, true));
            folder->addStretch(1);
        }
        auto* rateRow = paneRow(rows, box, inspectorText("Rate", "Rate"));
        rateRow->addWidget(inspectorLabel(paneQ(s.rate.value_or("\u2014")), 9, box, !s.rate));
        rateRow->addStretch(1);
        auto* cacheRow = paneRow(rows, box, inspectorText("Cache", "Cache"));
        auto* cacheText = inspectorLabel(
            s.cache ? paneQ(*s.cache) : inspectorText("measuring\u2026", "measuring\u2026"), 9, box,
            !s.cache);
        if (s.cache)
            cacheText->setToolTip(QString::fromStdString(platform::Paths::caches().string()));
        cacheRow->addWidget(cacheText);
        cacheRow->addStretch(1);
        replace(status_, box, 0);
    }

    const auto coverage = model_.coverage.get();
    const CacheLevel level = model_.coverageLevel.get();
    const auto working =
        activity_.currentPath ? activity_.currentPath->get() : std::optional<std::string>();
    if (firstDraw_ || coverage != shownCoverage_ || working != shownActivity_) {
        shownCoverage_ = coverage;
        shownActivity_ = working;
        auto* box = new QWidget(parent);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        if (coverage.empty()) {
            auto* none = paneRow(rows, box, QString());
            none->addWidget(inspectorLabel(inspectorText("No favorite with a connected disk",
                                                         "No favorite with a connected disk"),
                                           9, box, true));
            none->addStretch(1);
        }
        for (const CoverageRow& row : coverage) {
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            if (activity_.isGeneratingInside &&
                activity_.isGeneratingInside(platform::URL::fileURL(row.path, true)))
                line->addWidget(new platform::qt::Spinner(10, box));
            auto* name = paneElided(paneQ(row.name), 9, box, false);
            name->setToolTip(paneQ(row.path));
            QFont medium = name->font();
            medium.setWeight(QFont::Medium);
            name->setFont(medium);
            line->addWidget(name, 1);
            inspectorAddGap(line, 6);
            line->addWidget(inspectorLabel(paneQ(coverageCountText(row, level)),
                                           inspectorPoints(11), box, true, row.total.has_value()));
            rows->addLayout(line);
            if (row.total && *row.total >= 1) {
                auto* bar = new QProgressBar(box);
                bar->setTextVisible(false);
                bar->setFixedHeight(6);
                bar->setRange(0, int(std::min<std::int64_t>(*row.total, 1 << 30)));
                bar->setValue(int(std::min(row.done, *row.total)));
                bar->setStyleSheet(
                    QString("QProgressBar { border: none; background: rgba(127,127,127,50); "
                            "border-radius: 3px; } QProgressBar::chunk { background: %1; "
                            "border-radius: 3px; }")
                        .arg(row.done >= *row.total ? "#34c759" : paneOrange));
                rows->addWidget(bar);
            }
        }
        replace(favorites_, box, 2);
    }

    std::string queueKey = snapshot.currentPath.value_or("") + "|" + snapshot.currentLevels + "|" +
                           snapshot.currentLane + "|" + std::to_string(snapshot.more) + "|" +
                           (model_.currentThumb.get() ? "thumb" : "");
    for (const auto& row : snapshot.rows) queueKey += "|" + row.path + row.levels + row.lane;
    if (firstDraw_ || queueKey != queueKey_) {
        queueKey_ = queueKey;
        auto* box = new QWidget(parent);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        if (snapshot.currentPath) {
            auto* working = paneRow(rows, box, inspectorText("working", "working"));
            auto* picture = inspectorSquareThumbnail(model_.currentThumb.get(), box);
            working->addWidget(picture);
            const std::string& path = *snapshot.currentPath;
            auto* name = paneElided(paneQ(path.substr(path.find_last_of('/') + 1)),
                                    inspectorPoints(11), box, true);
            name->setToolTip(paneQ(path));
            working->addWidget(name, 1);
            inspectorAddGap(working, 4);
            working->addWidget(
                inspectorLabel(paneQ(snapshot.currentLevels + " \u00B7 " + snapshot.currentLane),
                               inspectorPoints(9), box, true));
        }
        if (!snapshot.rows.empty()) {
            auto* list = new QVBoxLayout;
            list->setContentsMargins(8, 0, 0, 0);
            list->setSpacing(2);
            const std::string visible = platform::L10n::text("visible", "visible");
            for (const auto& row : snapshot.rows) {
                auto* line = new QHBoxLayout;
                line->setSpacing(6);
                auto* name = paneElided(paneQ(row.name), 7.5, box, true);
                name->setToolTip(paneQ(row.path));
                line->addWidget(name, 1);
                inspectorAddGap(line, 4);
                line->addWidget(inspectorLabel(paneQ(row.levels), inspectorPoints(9), box, true));
                auto* lane =
                    inspectorLabel(paneQ(row.lane), inspectorPoints(9), box, row.lane != visible);
                if (row.lane == visible) lane->setStyleSheet(QString("color: %1;").arg(paneOrange));
                lane->setFixedWidth(50);
                lane->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                line->addWidget(lane);
                list->addLayout(line);
            }
            if (snapshot.more >= 1)
                list->addWidget(inspectorLabel(
                    paneQ(platform::L10n::format(
                        platform::L10n::text("\u2026and %lld more", "\u2026and %lld more"),
                        std::to_string(snapshot.more))),
                    7.5, box, true));
            rows->addLayout(list);
        }
        if (!snapshot.currentPath && snapshot.rows.empty()) {
            auto* nothing = paneRow(rows, box, QString());
            nothing->addWidget(
                inspectorLabel(inspectorText("Nothing queued", "Nothing queued"), 9, box, true));
            nothing->addStretch(1);
        }
        replace(queue_, box, 4);
    }
    firstDraw_ = false;
    column_->activate();
}

}  // namespace quillmarsh
