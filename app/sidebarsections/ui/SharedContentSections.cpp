#include "app/sidebarsections/ui/SharedContentSections.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "app/folders/FolderManager.hpp"
#include "app/folders/ZelkoCollectionTree.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/sidebarsections/MirroredFolderRows.hpp"
#include "app/sidebarsections/SharedContentTexts.hpp"
#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "app/sidebarsections/SidebarNodeSelection.hpp"
#include "app/sidebarsections/ZelkoSidebar.hpp"
#include "app/sidebarsections/ui/SidebarKeyView.hpp"
#include "app/sidebarsections/ui/SidebarRowViews.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/Workspace.hpp"
#include "platform/qt/ApplicationIcons.hpp"

namespace quillmarsh {

namespace {

constexpr int thumbnailSide = 48;

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

QString localized(std::string_view text) {
    return qt(platform::L10n::text(text, text));
}

QColor secondary() {
    return QGuiApplication::palette().color(QPalette::PlaceholderText);
}

// `widget` inside margins, as one item of a section's column.
QWidget* padded(QWidget* widget, int left, int top, int right, int bottom, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(left, top, right, bottom);
    row->setSpacing(0);
    widget->setParent(box);
    row->addWidget(widget);
    return box;
}

SidebarRowPiece mirrorThumbnail(const SharedContentContext& context, const platform::UUID& folder,
                                std::string symbol, QColor color) {
    QImage mosaic;
    if (context.mosaic) mosaic = context.mosaic(folder);
    return {QSize(thumbnailSide, thumbnailSide),
            [mosaic, symbol = std::move(symbol), color](QPainter& painter, const QRect& area) {
                paintFolderMirrorThumbnail(painter, area, mosaic, symbol, color);
            }};
}

std::optional<platform::URL> plainFolder(const SharedContentContext& context) {
    if (!context.folders) return std::nullopt;
    return context.folders->plainFolderDirectory();
}

void navigate(const SharedContentContext& context, const platform::URL& url) {
    if (context.folders) context.folders->navigateTo(url);
}

void reveal(const SharedContentContext& context, const platform::URL& url) {
    if (context.reveal) context.reveal(url);
}

void select(const SharedContentContext& context, const SidebarNode& node) {
    if (!context.selection) return;
    context.selection->select(node);
    if (context.focusKeyView) context.focusKeyView();
}

void addRemoval(QMenu& menu, const SharedContentContext& context, const SidebarNode& node,
                bool destructive) {
    QAction* action = menu.addAction(localized(node.removalTitle()));
    if (destructive) action->setData(QStringLiteral("destructive"));
    SidebarNodeSelection* selection = context.selection;
    QObject::connect(action, &QAction::triggered, [selection, node] {
        if (selection) selection->performRemoval(node);
    });
}

// A shared-with-me or from-my-devices folder: a click selects its node and
// opens its local copy.
QWidget* mirroredFolderRow(const SharedContentContext& context, const SharedFolderEntry& entry,
                           MirroredFolderKind kind, bool showsOwnerInSubtitle, QWidget* parent) {
    const bool device = kind == MirroredFolderKind::device;
    SidebarFolderRowValues values;
    values.title = qt(mirroredFolderTitle(entry));
    values.subtitle = qt(device ? mirroredFolderCountAndSize(entry)
                                : sharedFolderSubtitle(entry, showsOwnerInSubtitle));
    values.isSelected = isCurrentMirroredFolder(entry, plainFolder(context));
    const auto symbol = mirroredFolderFallbackSymbol(entry, kind);
    values.thumbnail = mirrorThumbnail(context, entry.folderID, symbol.name,
                                       symbol.accent ? desktopAccent() : secondary());
    if (const auto badge = mirroredFolderBadge(entry, kind)) {
        values.accessoryText = qt(*badge);
        values.accessories.push_back(sidebarReadOnlyBadge(values.accessoryText, values.isSelected));
    }
    const SidebarNode node =
        device ? SidebarNode::deviceFolder(entry.folderID) : SidebarNode::sharedFolder(entry.folderID);
    const auto* ctx = &context;
    auto onTap = [ctx, node, url = entry.localURL] {
        select(*ctx, node);
        navigate(*ctx, url);
    };
    auto menu = [ctx, node, device, url = entry.localURL](QMenu& menu) {
        QObject::connect(menu.addAction(localized("Open")), &QAction::triggered,
                         [ctx, url] { navigate(*ctx, url); });
        if (device) {
            QObject::connect(menu.addAction(localized("Show in File Manager")),
                             &QAction::triggered, [ctx, url] { reveal(*ctx, url); });
        } else {
            // Returns at once; the zones are read again at the default priority.
            QObject::connect(
                menu.addAction(localized("Refresh sharing status")), &QAction::triggered,
                [refresh = ctx->refreshSharedZones] {
                    if (refresh)
                        platform::DispatchQueue::global(platform::QoS::defaultQoS).async(refresh);
                });
        }
        menu.addSeparator();
        addRemoval(menu, *ctx, node, !device);
    };
    auto* row = new SidebarFolderRow(std::move(values), std::move(onTap), std::move(menu), parent);
    row->setToolTip(qt(mirroredFolderTooltip(entry, kind)));
    return row;
}

QWidget* groupRow(const SharedContentContext& context, std::string_view symbol,
                  const std::string& name, std::size_t count, const SidebarNode& node,
                  bool destructiveRemoval, QWidget* parent) {
    const auto* ctx = &context;
    const bool selected = ctx->selection && ctx->selection->isSelected(node);
    return new SidebarGroupRow(
        symbol, qt(name), std::int64_t(count), selected,
        [ctx, node] { select(*ctx, node); },
        [ctx, node, destructiveRemoval](QMenu& menu) {
            addRemoval(menu, *ctx, node, destructiveRemoval);
        },
        parent);
}

// The 12 x 16 box before a library or a set: a chevron when it folds.
class ZelkoDisclosure final : public QWidget {
public:
    ZelkoDisclosure(bool isExpanded, bool isVisible, std::function<void()> onToggle,
                    QWidget* parent)
        : QWidget(parent), expanded_(isExpanded), visible_(isVisible), onToggle_(std::move(onToggle)) {
        setFixedSize(12, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!visible_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = sidebarSymbolSide(9);
        paintSidebarSymbol(painter, QRectF((width() - side) / 2, 0, side, height()),
                           expanded_ ? "chevron.down" : "chevron.right", side, secondary());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (visible_ && event->button() == Qt::LeftButton && onToggle_) onToggle_();
    }

private:
    bool expanded_, visible_;
    std::function<void()> onToggle_;
};

// One set or collection under a Zelko library.
class ZelkoCollectionRowView final : public QWidget {
public:
    ZelkoCollectionRowView(const ZelkoSidebarRow& row, bool selected, std::function<void()> onTap,
                           std::function<void()> onToggle, QWidget* parent)
        : QWidget(parent),
          name_(qt(row.node->name)),
          collection_(row.node->kind == ZelkoCollectionNodeKind::collection),
          count_(QLocale().toString(qlonglong(row.node->memberAssetIDs.size()))),
          selected_(selected),
          leading_(int(row.leadingPadding)),
          onTap_(std::move(onTap)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(leading_ + 6, 3, 8 + 6, 3);
        line->setSpacing(4);
        line->addWidget(new ZelkoDisclosure(row.isExpanded, row.isExpandable, std::move(onToggle), this));
        line->addStretch(1);
        setToolTip(qt(zelkoCollectionRowTooltip(*row.node)));
    }
    QSize sizeHint() const override { return {120, 3 + 16 + 3}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect target = rect().adjusted(leading_, 0, -8, 0);
        if (selected_) {
            QPainterPath shape;
            shape.addRoundedRect(target, 14, 14);
            painter.fillPath(shape, sidebarSelectionFill());
        }
        QRect area = target.adjusted(6 + 12 + 4, 3, -6, -3);
        QFont font;
        font.setPixelSize(11);
        painter.setFont(font);
        const double symbol = sidebarSymbolSide(11);
        paintSidebarSymbol(
            painter, QRectF(area.left() + (16 - symbol) / 2, area.top(), symbol, area.height()),
            collection_ ? "rectangle.stack" : "shippingbox", symbol,
            selected_ ? QColor(Qt::black) : secondary());
        area.setLeft(area.left() + 16 + 4);
        font.setPixelSize(10);
        painter.setFont(font);
        const int countWidth = QFontMetrics(font).horizontalAdvance(count_);
        QColor countColor = selected_ ? QColor(0, 0, 0, 153) : secondary();
        painter.setPen(countColor);
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignRight, count_);
        area.setRight(area.right() - countWidth - 4 - 4 - 4);  // 4 apart, a gap of at least 4
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(selected_ ? QColor(Qt::black) : palette().color(QPalette::Text));
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(name_, Qt::ElideMiddle, area.width()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QRect target = rect().adjusted(leading_, 0, -8, 0);
        if (event->button() == Qt::LeftButton && target.contains(event->position().toPoint()) &&
            onTap_)
            onTap_();
    }

private:
    QString name_;
    bool collection_;
    QString count_;
    bool selected_;
    int leading_;
    std::function<void()> onTap_;
};

void addZelkoLibraryBlock(QVBoxLayout& column, const SharedContentContext& context,
                          const ZelkoLibrary& library, QWidget* parent) {
    const auto* ctx = &context;
    const auto roots =
        ctx->zelkoRoots ? ctx->zelkoRoots(library) : ZelkoCollectionTree::roots(library);
    const std::set<std::string> collapsed =
        ctx->expansion ? ctx->expansion->collapsed.get() : std::set<std::string>{};
    const bool expanded = !collapsed.contains(library.id);

    auto* header = new QWidget(parent);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(6, 2, 8, 2);
    line->setSpacing(2);
    line->addWidget(new ZelkoDisclosure(expanded, !roots.empty(), [ctx, id = library.id] {
        if (ctx->expansion) ctx->expansion->toggle(id);
    }, header));
    SidebarFolderRowValues values;
    values.title = qt(library.name);
    values.subtitle = qt(zelkoLibrarySubtitle(library));
    values.isSelected = isCurrentZelkoLibrary(library, plainFolder(context));
    const auto firstFolder =
        library.folders.empty() ? platform::UUID::random() : library.folders.front().folderID;
    values.thumbnail = mirrorThumbnail(context, firstFolder, "photo.stack", desktopAccent());
    const auto url = library.directoryURL;
    auto* row = new SidebarFolderRow(
        std::move(values), [ctx, url] { navigate(*ctx, url); },
        [ctx, url](QMenu& menu) {
            QObject::connect(menu.addAction(localized("Open")), &QAction::triggered,
                             [ctx, url] { navigate(*ctx, url); });
            QObject::connect(menu.addAction(localized("Show in File Manager")),
                             &QAction::triggered, [ctx, url] { reveal(*ctx, url); });
        },
        header);
    row->setToolTip(qt(zelkoLibraryTooltip(library)));
    line->addWidget(row, 1);
    column.addWidget(header);

    const std::optional<ZelkoCollectionRef> open =
        ctx->folders ? ctx->folders->openZelkoCollection.get() : std::nullopt;
    for (const auto& item : zelkoSidebarRows(library, roots, collapsed)) {
        const bool selected = isSelectedZelkoCollection(open, library.id, *item.node);
        ZelkoCollectionRef ref{library.id, item.node->id};
        column.addWidget(new ZelkoCollectionRowView(
            item, selected,
            [ctx, ref] {
                if (ctx->folders) ctx->folders->setOpenZelkoCollection(ref);
            },
            [ctx, id = item.node->id] {
                if (ctx->expansion) ctx->expansion->toggle(id);
            },
            parent));
    }
}

}  // namespace

// ---- Common ----

SharedContentSection::SharedContentSection(const SharedContentContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void SharedContentSection::rebuild() {
    scheduled_ = false;
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool shown = build(*column);
    layout_->addWidget(content_);
    // A layout shows a widget added under a shown parent only when the event
    // loop next runs; until then the section would read as empty.
    content_->show();
    setVisible(shown);
}

void SharedContentSection::scheduleRebuild() {
    if (scheduled_) return;
    scheduled_ = true;
    platform::DispatchQueue::main().async([weak = std::weak_ptr<int>(alive_), this] {
        if (weak.lock()) rebuild();
    });
}

void SharedContentSection::follow(platform::Subscription subscription) {
    observers_.push_back(std::move(subscription));
}

void SharedContentSection::addHeader(QVBoxLayout& column, std::string_view symbol,
                                     const QString& title, std::int64_t count) {
    column.addSpacing(4);
    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column.addWidget(divider);
    column.addWidget(new SidebarSectionHeader(symbol, title, count, expanded_,
                                              [this](bool expanded) {
                                                  expanded_ = expanded;
                                                  scheduleRebuild();
                                              },
                                              content_));
}

// Every section follows its models with one rule: rebuild on the next turn.
#define QM_FOLLOW(published)                                                            \
    follow((published).subscribe([this](const auto&) { scheduleRebuild(); },            \
                                 {.skipCurrent = true, .deliverOnMain = true}))

// ---- Shared by me ----

SharedByMeSection::SharedByMeSection(const SharedContentContext& context, QWidget* parent)
    : SharedContentSection(context, parent) {
    if (context.sharedPaths) QM_FOLLOW(*context.sharedPaths);
    if (context.folders) QM_FOLLOW(context.folders->currentDirectory);
    if (context.folderPreviews.follow)
        follow(context.folderPreviews.follow([this] { scheduleRebuild(); }));
    rebuild();
}

bool SharedByMeSection::build(QVBoxLayout& column) {
    if (!context_.sharedPaths) return false;
    const auto urls = sharedByMeURLs(context_.sharedPaths->get());
    if (urls.empty()) return false;
    addHeader(column, "person.crop.circle.badge.checkmark", QStringLiteral("Shared by me"),
              std::int64_t(urls.size()));
    if (!isExpanded()) return true;
    QWidget* parent = column.parentWidget();
    const auto* ctx = &context_;
    const auto open = plainFolder(context_);
    for (const auto& url : urls) {
        SidebarFolderRowValues values;
        values.title = qt(url.lastPathComponent());
        const auto counts =
            ctx->folderPreviews.counts ? ctx->folderPreviews.counts(url) : std::nullopt;
        if (const auto subtitle = sharedByMeSubtitle(
                counts ? std::optional(counts->first) : std::nullopt,
                counts ? std::optional(counts->second) : std::nullopt))
            values.subtitle = qt(*subtitle);
        values.isSelected = open && open->standardized().path() == url.standardized().path();
        values.thumbnail = {QSize(thumbnailSide, thumbnailSide),
                            [ctx, url](QPainter& painter, const QRect& area) {
                                if (ctx->folderPreviews.paint)
                                    ctx->folderPreviews.paint(painter, area, url);
                                else
                                    paintFolderMirrorThumbnail(painter, area, QImage(),
                                                               "folder.fill", secondary());
                            }};
        if (ctx->folderPreviews.view)
            values.thumbnailView = [ctx, url](QWidget* parent) {
                return ctx->folderPreviews.view(url, thumbnailSide, parent);
            };
        const bool selected = values.isSelected;
        const double badge = sidebarSymbolSide(12);
        values.accessories.push_back(SidebarRowPiece{
            QSize(int(std::ceil(badge)), int(std::ceil(badge))),
            [badge, selected](QPainter& painter, const QRect& area) {
                paintSidebarSymbol(painter, area, "person.crop.circle.badge.checkmark", badge,
                                   selected ? QColor(0, 0, 0, 179) : desktopAccent());
            }});
        const SidebarNode node = SidebarNode::sharedByMeFolder(url.path());
        auto* row = new SidebarFolderRow(
            std::move(values),
            [ctx, node, url] {
                select(*ctx, node);
                navigate(*ctx, url);
            },
            [ctx, url](QMenu& menu) {
                QObject::connect(menu.addAction(localized("Open")), &QAction::triggered,
                                 [ctx, url] { navigate(*ctx, url); });
                QObject::connect(menu.addAction(localized("Show in File Manager")),
                                 &QAction::triggered, [ctx, url] { reveal(*ctx, url); });
                const auto command = [&menu, url](std::string_view title,
                                                  const std::function<void(const platform::URL&)>& run) {
                    QAction* action = menu.addAction(localized(title));
                    action->setEnabled(bool(run));
                    QObject::connect(action, &QAction::triggered, [run, url] {
                        if (run) run(url);
                    });
                };
                menu.addSeparator();
                command("Sharing Options…", ctx->sharingOptions);
                command("Shared With…", ctx->sharedWith);
                menu.addSeparator();
                command("Stop Sharing", ctx->stopSharing);
                if (ctx->innerShareLines)
                    for (const auto& line : ctx->innerShareLines(url))
                        menu.addAction(qt(line))->setEnabled(false);
            },
            parent);
        row->setToolTip(qt(sharedByMeTooltip()));
        column.addWidget(padded(row, 8, 2, 8, 2, parent));
    }
    return true;
}

// ---- Shared with me ----

SharedWithMeSection::SharedWithMeSection(const SharedContentContext& context, QWidget* parent)
    : SharedContentSection(context, parent) {
    if (context.model) {
        QM_FOLLOW(context.model->folders);
        QM_FOLLOW(context.model->lastError);
    }
    if (context.selection) QM_FOLLOW(context.selection->selected);
    if (context.folders) QM_FOLLOW(context.folders->currentDirectory);
    rebuild();
}

bool SharedWithMeSection::build(QVBoxLayout& column) {
    if (!context_.model) return false;
    const auto folders = context_.model->folders.get();
    if (folders.empty()) return false;
    addHeader(column, "person.2", QStringLiteral("Shared with me"), std::int64_t(folders.size()));
    if (!isExpanded()) return true;
    QWidget* parent = column.parentWidget();
    for (const auto& group : sharedOwnerGroups(folders)) {
        if (group.ownerName)
            column.addWidget(padded(groupRow(context_, "person.crop.circle", *group.ownerName,
                                             group.folders.size(),
                                             SidebarNode::person(*group.ownerName), true, parent),
                                    0, 0, 0, 0, parent));
        const int indent = group.ownerName ? 12 : 0;
        for (const auto& entry : group.folders)
            column.addWidget(padded(mirroredFolderRow(context_, entry, MirroredFolderKind::shared,
                                                      !group.ownerName, parent),
                                    8 + indent, 2, 8, 2, parent));
    }
    if (const auto error = context_.model->lastError.get()) {
        auto* label = new QLabel(qt(*error), parent);
        label->setWordWrap(true);
        QFont caption = label->font();
        caption.setPixelSize(10);
        label->setFont(caption);
        label->setStyleSheet(QStringLiteral("color: rgb(255, 149, 0);"));
        column.addWidget(padded(label, 12, 0, 12, 4, parent));
    }
    return true;
}

// ---- From my devices ----

FromMyDevicesSection::FromMyDevicesSection(const SharedContentContext& context, QWidget* parent)
    : SharedContentSection(context, parent) {
    if (context.model) {
        QM_FOLLOW(context.model->deviceFolders);
        QM_FOLLOW(context.model->zelkoLibraries);
    }
    if (context.catalog) QM_FOLLOW(context.catalog->nodes);
    if (context.selection) QM_FOLLOW(context.selection->selected);
    if (context.folders) QM_FOLLOW(context.folders->currentDirectory);
    rebuild();
}

bool FromMyDevicesSection::build(QVBoxLayout& column) {
    if (!context_.model) return false;
    const bool catalogListsZelko = context_.catalog && context_.catalog->node("zelko");
    const auto visible = visibleDeviceFolders(context_.model->deviceFolders.get(),
                                              context_.model->zelkoLibraries.get(),
                                              catalogListsZelko);
    if (visible.empty()) return false;
    addHeader(column, "ipad.and.iphone", QStringLiteral("From my devices"),
              std::int64_t(visible.size()));
    if (!isExpanded()) return true;
    QWidget* parent = column.parentWidget();
    for (const auto& group : deviceFolderGroups(visible)) {
        column.addWidget(groupRow(context_, "desktopcomputer", group.name, group.folders.size(),
                                  SidebarNode::device(group.key), false, parent));
        for (const auto& entry : group.folders)
            column.addWidget(padded(
                mirroredFolderRow(context_, entry, MirroredFolderKind::device, false, parent),
                8 + 12, 2, 8, 2, parent));
    }
    return true;
}

// ---- Apps ----

SuiteAppsSection::SuiteAppsSection(const SharedContentContext& context, QWidget* parent)
    : SharedContentSection(context, parent) {
    if (context.catalog) QM_FOLLOW(context.catalog->nodes);
    if (context.model) QM_FOLLOW(context.model->zelkoLibraries);
    if (context.folders) {
        QM_FOLLOW(context.folders->openSuiteAppKey);
        QM_FOLLOW(context.folders->openZelkoCollection);
        QM_FOLLOW(context.folders->currentDirectory);
    }
    if (context.expansion) QM_FOLLOW(context.expansion->collapsed);
    if (context.collections) QM_FOLLOW(context.collections->revision);
    rebuild();
}

#undef QM_FOLLOW

bool SuiteAppsSection::build(QVBoxLayout& column) {
    const auto nodes =
        context_.catalog ? context_.catalog->nodes.get() : std::vector<SuiteAppsCatalog::Node>{};
    std::map<std::string, QPixmap> icons;
    if (nodes.empty()) {
        icons_ = std::move(icons);
        return false;
    }
    addHeader(column, "square.grid.2x2", localized("Apps"), std::int64_t(nodes.size()));
    if (!isExpanded()) {
        icons_ = std::move(icons);
        return true;
    }
    QWidget* parent = column.parentWidget();
    const auto libraries =
        context_.model ? context_.model->zelkoLibraries.get() : std::vector<ZelkoLibrary>{};
    const auto open =
        context_.folders ? context_.folders->openSuiteAppKey.get() : std::optional<std::string>{};
    const auto* ctx = &context_;
    for (const auto& node : nodes) {
        const bool zelko = node.app.key == "zelko";
        SidebarFolderRowValues values;
        values.title = qt(std::string(node.app.name));
        values.subtitle = qt(suiteAppRowSubtitle(
            node.count, node.bytes,
            zelko ? std::optional<std::int64_t>(std::int64_t(libraries.size())) : std::nullopt));
        values.isSelected = open && *open == node.app.key;
        const std::string key(node.app.key);
        QPixmap icon;
        if (const auto known = icons_.find(key); known != icons_.end())
            icon = known->second;
        else if (ctx->appIcon)
            icon = ctx->appIcon(node.app, thumbnailSide);
        icons.emplace(key, icon);
        values.thumbnail = {QSize(thumbnailSide, thumbnailSide),
                            [icon, symbol = std::string(node.app.systemImage)](
                                QPainter& painter, const QRect& area) {
                                if (!icon.isNull()) {
                                    // Themes may hold only a smaller size.
                                    painter.save();
                                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                                    painter.drawPixmap(area, icon);
                                    painter.restore();
                                    return;
                                }
                                paintFolderMirrorThumbnail(painter, area, QImage(), symbol,
                                                           secondary(), false);
                            }};
        auto* row = new SidebarFolderRow(
            std::move(values),
            [ctx, key = std::string(node.app.key)] {
                if (ctx->folders) ctx->folders->setOpenSuiteAppKey(key);
            },
            {}, parent);
        row->setToolTip(qt(suiteAppRowTooltip(node.app.name)));
        column.addWidget(padded(row, 8, 2, 8, 2, parent));
        if (zelko)
            for (const auto& library : libraries)
                addZelkoLibraryBlock(column, context_, library, parent);
    }
    icons_ = std::move(icons);
    return true;
}

// ---- Column ----

SharedContentColumn::SharedContentColumn(SharedContentContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    if (!context_.reveal)
        context_.reveal = [](const platform::URL& url) {
            platform::Workspace::revealInFileManager(url);
        };
    if (!context_.appIcon) {
        // The icon of the copy that would open the application's links.
        context_.appIcon = [](const SuiteApp& app, int side) {
            QPixmap icon;
            if (const auto lookup = app.lookup(); const auto* found = lookup.found())
                icon = platform::qt::ApplicationIcons::icon(found->url, side);
            return icon;
        };
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (context_.selection) {
        keyView_ = new SidebarKeyView(*context_.selection, context_.grid, this);
        column->addWidget(keyView_);
        if (!context_.focusKeyView)
            context_.focusKeyView = [view = QPointer<SidebarKeyView>(keyView_)] {
                if (view) view->takeFocus();
            };
    }
    column->addSpacing(6);
    sharedWithMe_ = new SharedWithMeSection(context_, this);
    column->addWidget(sharedWithMe_);
    sharedByMe_ = new SharedByMeSection(context_, this);
    column->addWidget(sharedByMe_);
    fromMyDevices_ = new FromMyDevicesSection(context_, this);
    column->addWidget(fromMyDevices_);
    apps_ = new SuiteAppsSection(context_, this);
    column->addWidget(apps_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

SharedContentColumn::~SharedContentColumn() = default;

}  // namespace quillmarsh
