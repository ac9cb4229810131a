#include "app/sidebar/ui/FilterPanelView.hpp"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/folders/FolderManager.hpp"
#include "app/sidebar/ui/PeopleSectionView.hpp"
#include "app/sidebar/ui/SidebarViewSupport.hpp"
#include "app/sidebarsections/ui/VStackSplitView.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

bool optionHeld() {
    return QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
}

// A section's title under the panel's own key, so that another part's table
// knowing the same English word ("Orientation") never answers for the panel.
QString sectionTitle(std::string_view title) {
    return QString::fromStdString(
        platform::L10n::text(std::string("filterPanel.title.").append(title), title));
}

// A header bar that reports vertical drags and double clicks, or with a
// split handle moves the sidebar's split.
class HeaderBar final : public QWidget {
public:
    std::function<void()> onBegin;
    std::function<void(int)> onDrag;
    std::function<void()> onReset;
    std::unique_ptr<SplitHandleMouse> split;

    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (split) return split->press(*event);
        origin_ = event->globalPosition().y();
        if (onBegin) onBegin();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (split) return split->move(*event);
        if (event->buttons() & Qt::LeftButton && onDrag)
            onDrag(int(event->globalPosition().y() - origin_));
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (split) split->release();
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (split) return split->doubleClick();
        if (onReset) onReset();
    }
    void hideEvent(QHideEvent*) override {
        if (split) split->disappeared();
    }

private:
    double origin_ = 0;
};

// One entry: its check box symbol, the name and the count in brackets, 6
// apart, 2 above and below; a click anywhere on it flips the entry.
class FilterItemRow final : public QCheckBox {
public:
    static constexpr int boxSide = 12;
    static constexpr int gap = 6;
    static constexpr int verticalPadding = 2;

    FilterItemRow(const std::string& name, const std::string& count, QWidget* parent)
        : QCheckBox(QString::fromStdString(name + " " + count), parent),
          name_(QString::fromStdString(name)),
          count_(QString::fromStdString(count)) {
        nameFont_ = font();
        nameFont_.setPixelSize(12);
        countFont_ = font();
        countFont_.setPixelSize(11);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        const QFontMetrics name(nameFont_), count(countFont_);
        return {
            boxSide + gap + name.horizontalAdvance(name_) + gap + count.horizontalAdvance(count_),
            verticalPadding + std::max({boxSide, name.height(), count.height()}) + verticalPadding};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& at) const override { return rect().contains(at); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF box(0, (height() - boxSide) / 2.0, boxSide, boxSide);
        if (isChecked()) {
            platform::qt::paintSymbol(painter, box, "checkmark.square.fill", sidebarAccentColor());
        } else {
            platform::qt::paintSymbol(painter, box, "square", QColor(128, 128, 128));
        }
        int x = boxSide + gap;
        painter.setFont(nameFont_);
        painter.setPen(palette().color(QPalette::WindowText));
        const int nameWidth = QFontMetrics(nameFont_).horizontalAdvance(name_);
        painter.drawText(QRect(x, 0, nameWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, name_);
        x += nameWidth + gap;
        painter.setFont(countFont_);
        painter.setPen(QColor(128, 128, 128));
        painter.drawText(QRect(x, 0, std::max(0, width() - x), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, count_);
    }

private:
    QString name_;
    QString count_;
    QFont nameFont_;
    QFont countFont_;
};

}  // namespace

FilterPanelView::FilterPanelView(FolderManager& folders, QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<FilterPanelModel>(folders, platform::UserDefaults::standard(),
                                                platform::NotificationCenter::defaultCenter())) {
    setObjectName("FilterPanel");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    model_->onChange = [this] { scheduleRebuild(); };
    // Empty while the face models are not available; the filter header then
    // moves the sidebar's split.
    people_ = new PeopleSectionView(folders, PeopleSource::searchIndex(),
                                    PersonThumbnailStore::shared(), this);
    people_->onAvailabilityChange = [this] { scheduleRebuild(); };
    rebuild();
}

void FilterPanelView::setPeopleSection(PeopleSectionView* section) {
    delete people_;
    people_ = section;
    if (people_) {
        people_->setParent(this);
        people_->onAvailabilityChange = [this] { scheduleRebuild(); };
    }
    rebuild();
}

FilterPanelView::~FilterPanelView() {
    model_->onChange = nullptr;
    if (people_) people_->onAvailabilityChange = nullptr;
    // Its end would write the model, which goes before the panel's children.
    if (animation_) {
        animation_->disconnect();
        delete animation_;
    }
}

void FilterPanelView::animateHeights(const std::vector<QWidget*>& widgets, bool opening,
                                     std::function<void()> done) {
    quillmarsh::animateHeights(this, animation_, widgets, opening, std::move(done));
}

void FilterPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->appeared();
}

void FilterPanelView::scheduleRebuild() {
    redraw_.schedule();
}

QWidget* FilterPanelView::headerBar(const QString& title, bool open, bool catalog) {
    auto* bar = new HeaderBar(content_);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128, 26));
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    auto* label = new QLabel(title, bar);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    row->addWidget(label);
    row->addStretch(1);
    auto* icon = new QToolButton(bar);
    icon->setObjectName(catalog ? "CatalogIcon" : "FilterIcon");
    icon->setAutoRaise(true);
    // Grey while its area is open, the primary colour while it is closed.
    const QColor ink = palette.color(open ? QPalette::PlaceholderText : QPalette::WindowText);
    icon->setIcon(QIcon(QPixmap::fromImage(platform::qt::symbolImage(
        "line.3.horizontal.decrease", headerIconSide, ink, devicePixelRatioF()))));
    icon->setIconSize(QSize(headerIconSide, headerIconSide));
    icon->setCursor(Qt::PointingHandCursor);
    icon->setToolTip(
        catalog ? localizedText("Collapse or expand the Catalog section (Alt-click: clear catalog "
                                "selection)")
                : localizedText("Collapse or expand the Filter section (Alt-click: clear all "
                                "filters)"));
    connect(icon, &QToolButton::clicked, this, [this, catalog] {
        const auto click = [this, catalog](bool option) {
            if (catalog) {
                model_->catalogIconClicked(option);
            } else {
                model_->filterIconClicked(option);
            }
        };
        if (optionHeld()) return click(true);
        const bool open = catalog ? model_->isCatalogSectionOpen() : model_->isFilterSectionOpen();
        if (!open) {
            openingArea_ = catalog ? Area::catalog : Area::filter;
            return click(false);
        }
        // The area folds up first, then closes.
        animateHeights(areaWidgets(catalog), false, [click] { click(false); });
    });
    row->addWidget(icon);

    const bool people =
        !catalog && people_ && model_->filterHeaderDragsPeople(people_->shownAvailable());
    if (people) {
        bar->onBegin = [this] { model_->beginPeopleDrag(); };
        bar->onDrag = [this](int dy) { model_->dragPeople(dy); };
        bar->onReset = [this] { model_->resetPeopleHeight(); };
    } else if (splitHandle) {
        bar->split = std::make_unique<SplitHandleMouse>(splitHandle);
        bar->setCursor(Qt::SizeVerCursor);
    }
    return bar;
}

std::vector<QWidget*> FilterPanelView::areaWidgets(bool catalog) const {
    if (!catalog) return {filterScroll_};
    std::vector<QWidget*> widgets{catalogBox_};
    if (people_ && people_->isVisibleTo(this)) widgets.push_back(people_);
    return widgets;
}

QWidget* FilterPanelView::section(int key, const QString& title, bool expanded,
                                  std::function<void(bool)> setExpanded,
                                  const std::vector<FilterRow>& rows,
                                  std::function<void(std::size_t)> toggle) {
    auto* box = new QWidget(content_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = makeSectionHeader(title, expanded, box);
    header->setObjectName("SectionHeader");
    connect(header, &QPushButton::clicked, this, [this, box, key, setExpanded, expanded] {
        if (!expanded) {
            openingSection_ = key;
            return setExpanded(true);
        }
        // The rows fold up first, then the section closes.
        auto* list = box->findChild<QWidget*>("SectionList", Qt::FindDirectChildrenOnly);
        if (!list) return setExpanded(false);
        animateHeights({list}, false, [setExpanded] { setExpanded(false); });
    });
    column->addWidget(header);
    if (expanded) {
        auto* list = new QWidget(box);
        list->setObjectName("SectionList");
        auto* items = new QVBoxLayout(list);
        items->setContentsMargins(24, 0, 12, 8);
        items->setSpacing(2);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const FilterRow& row = rows[k];
            const std::string count =
                platform::L10n::format(platform::L10n::text("(%lld)", "(%lld)"), row.count);
            auto* check = new FilterItemRow(row.name, count, list);
            check->setChecked(row.isSelected);
            connect(check, &QCheckBox::clicked, this, [toggle, k] { toggle(k); });
            items->addWidget(check);
        }
        column->addWidget(list);
        if (openingSection_ == key) {
            openingSection_.reset();
            animateHeights({list}, true, {});
        }
    }
    return box;
}

FilterPanelView::Shown FilterPanelView::shownNow() const {
    const FilterPanelModel& model = *model_;
    Shown shown{.catalogOpen = model.isCatalogSectionOpen(),
                .catalogExpanded = model.isCatalogExpanded(),
                .catalogRows = model.catalogRows(),
                .people = people_,
                .peopleDrag = people_ && model.filterHeaderDragsPeople(people_->shownAvailable()),
                .filterOpen = model.isFilterSectionOpen(),
                .facets = {}};
    for (const auto& [which, title] : facetSectionTitles)
        shown.facets.push_back({model.isSectionExpanded(which), model.rows(which)});
    return shown;
}

QWidget* FilterPanelView::catalogSection() {
    return section(
        catalogKey, sectionTitle("File Type"), model_->isCatalogExpanded(),
        [this](bool expanded) { model_->setCatalogExpanded(expanded); }, model_->catalogRows(),
        [this](std::size_t k) { model_->toggleCatalogRow(k); });
}

QWidget* FilterPanelView::facetSection(std::size_t index) {
    const auto& [facet, title] = facetSectionTitles[index];
    return section(
        int(index), sectionTitle(title), model_->isSectionExpanded(facet),
        [this, facet](bool expanded) { model_->setSectionExpanded(facet, expanded); },
        model_->rows(facet), [this, facet](std::size_t k) { model_->toggleRow(facet, k); });
}

bool FilterPanelView::sameFrame(const Shown& a, const Shown& b) {
    return a.catalogOpen == b.catalogOpen && a.people == b.people && a.peopleDrag == b.peopleDrag &&
           a.filterOpen == b.filterOpen;
}

void FilterPanelView::replaceSection(QLayout& layout, QWidget*& box, QWidget* fresh) {
    delete layout.replaceWidget(box, fresh);
    box->hide();
    box->deleteLater();
    fresh->show();
    box = fresh;
}

void FilterPanelView::rebuild() {
    // The rows are made again only when what they show has changed, and
    // only the sections whose rows changed when the headers stay as they are.
    Shown shown = shownNow();
    if (content_ && shown_ == shown) return;
    if (content_ && sameFrame(*shown_, shown)) {
        if (catalogBox_ && (shown.catalogExpanded != shown_->catalogExpanded ||
                            shown.catalogRows != shown_->catalogRows))
            replaceSection(*content_->layout(), catalogBox_, catalogSection());
        for (std::size_t k = 0; k < facetBoxes_.size(); ++k)
            if (shown.facets[k] != shown_->facets[k])
                replaceSection(*facetColumn_, facetBoxes_[k], facetSection(k));
        shown_ = std::move(shown);
        return;
    }
    shown_ = std::move(shown);
    catalogBox_ = nullptr;
    filterScroll_ = nullptr;
    facetColumn_ = nullptr;
    facetBoxes_.clear();
    // The people section outlives the panel's rows.
    if (people_) {
        people_->hide();
        people_->setParent(this);
    }
    auto* stack = replaceContent(*layout_, content_, this);

    FilterPanelModel& model = *model_;
    stack->addWidget(headerBar(localizedText("Catalog"), model.isCatalogSectionOpen(), true));
    if (model.isCatalogSectionOpen()) {
        catalogBox_ = catalogSection();
        stack->addWidget(catalogBox_);
        if (people_) {
            stack->addWidget(people_);
            people_->show();
        }
    }
    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    stack->addWidget(divider);
    stack->addWidget(headerBar(localizedText("Filter"), model.isFilterSectionOpen(), false));
    if (model.isFilterSectionOpen()) {
        auto* scroll = new QScrollArea(content_);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* sections = new QWidget(scroll);
        facetColumn_ = new QVBoxLayout(sections);
        facetColumn_->setContentsMargins(0, 8, 0, 8);
        facetColumn_->setSpacing(0);
        for (std::size_t k = 0; k < std::size(facetSectionTitles); ++k) {
            if (k > 0) {
                auto* line = new QFrame(sections);
                line->setFrameShape(QFrame::HLine);
                line->setFrameShadow(QFrame::Plain);
                line->setStyleSheet("color: rgba(128,128,128,60); margin: 4px 0;");
                facetColumn_->addWidget(line);
            }
            facetBoxes_.push_back(facetSection(k));
            facetColumn_->addWidget(facetBoxes_.back());
        }
        facetColumn_->addStretch(1);
        scroll->setWidget(sections);
        stack->addWidget(scroll, 1);
        filterScroll_ = scroll;
    } else {
        stack->addStretch(1);
    }
    layout_->addWidget(content_);
    // An area just opened unfolds.
    if (const auto area = std::exchange(openingArea_, std::nullopt)) {
        const bool catalog = *area == Area::catalog;
        if (catalog ? model.isCatalogSectionOpen() : model.isFilterSectionOpen())
            animateHeights(areaWidgets(catalog), true, {});
    }
}

}  // namespace quillmarsh
