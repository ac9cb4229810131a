#include "app/inspector/ui/EXIFView.hpp"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/browser/SelectionManager.hpp"
#include "app/inspector/EXIFPaneModel.hpp"
#include "app/inspector/EXIFSections.hpp"
#include "app/inspector/ui/InspectorWidgets.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

QString exifQString(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* exifSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A one-line label that asks for its whole text's width but takes less: then
// it ends its text (or, for a path, cuts its middle) with "…" and shows the
// whole text as its tooltip.
class EXIFElidedLabel : public QLabel {
public:
    EXIFElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
        : QLabel(parent), full_(text), mode_(mode) {
        setTextFormat(Qt::PlainText);
        setText(full_);  // whole until a layout gives it its width
    }
    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        const int whole = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
        return {whole + 1 + margins.left() + margins.right(), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {10, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        laidOut_ = true;
        fit();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange && laidOut_) fit();
    }

private:
    void fit() {
        const int room = contentsRect().width();
        const QString shown = QFontMetricsF(font()).horizontalAdvance(full_) <= room
                                  ? full_
                                  : fontMetrics().elidedText(full_, mode_, room);
        if (shown != text()) setText(shown);
        setToolTip(shown == full_ ? QString() : full_);
    }
    QString full_;
    Qt::TextElideMode mode_;
    bool laidOut_ = false;
};

// An inspector label (as inspectorLabel makes it) that elides to its width.
QLabel* exifLine(const QString& text, double pointSize, QWidget* parent, bool secondary = false,
                 QFont::Weight weight = QFont::Normal, Qt::TextElideMode mode = Qt::ElideRight) {
    auto* label = new EXIFElidedLabel(text, mode, parent);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget* exifSectionCard(const EXIFSection& section, QWidget* parent) {
    auto* card = inspectorCard(parent);
    auto* column = new QVBoxLayout(card);
    column->setSpacing(6);
    column->setContentsMargins(10, 10, 10, 10);
    auto* title = new QHBoxLayout;
    title->setSpacing(4);
    title->addWidget(inspectorSymbol(section.icon, 11, card));
    title->addWidget(
        exifLine(exifQString(section.title), inspectorPoints(11), card, true, QFont::DemiBold), 1);
    column->addLayout(title);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int line = 0;
    for (const auto& [key, value] : section.rows) {
        auto* keyLabel = exifLine(exifQString(key), inspectorPoints(11), card, true);
        keyLabel->setFixedWidth(92);
        grid->addWidget(keyLabel, line, 0, Qt::AlignLeft | Qt::AlignBaseline);
        grid->addWidget(exifSelectable(exifLine(exifQString(value), inspectorPoints(12), card)),
                        line, 1, Qt::AlignBaseline);
        ++line;
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    return card;
}

QWidget* exifRowWidget(const EXIFRow& row, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(2);
    column->setContentsMargins(12, 4, 12, 4);
    column->addWidget(exifLine(exifQString(row.key), inspectorPoints(10), box, true));
    auto* value = exifSelectable(
        inspectorLabel(exifQString(row.value), inspectorPoints(13), box, false, true));
    value->setWordWrap(true);
    column->addWidget(value);
    return box;
}

}  // namespace

EXIFView::EXIFView(SelectionManager& selection, QWidget* parent)
    : EXIFView(selection, EXIFPaneModel::make(), parent) {}

EXIFView::EXIFView(SelectionManager& selection, std::shared_ptr<EXIFPaneModel> model,
                   QWidget* parent)
    : QWidget(parent), selection_(selection), model_(std::move(model)) {
    scroll_ = inspectorPaneScrollArea(this);
    QPointer<EXIFView> self(this);
    model_->onChange = [self] {
        if (self) self->redraw();
    };
    subscription_ = inspectorFollowSelectedImage(selection_, this, [this] { reload(); });
    reload();
}

void EXIFView::reload() {
    model_->load(inspectorSelectedFileURL(selection_));
}

void EXIFView::redraw() {
    const int scrolled = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(14);
    column->setContentsMargins(12, 12, 12, 12);
    rawToggle_ = nullptr;
    const auto& file = model_->file();
    if (!file) {
        column->addWidget(inspectorEmptyState(
            "info.circle", {inspectorText("exif.none", "Select an image to view EXIF data")},
            content));
        scroll_->setWidget(content);
        return;
    }
    const platform::ValueMap& properties = model_->properties();
    auto* header = inspectorCard(content, true);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setSpacing(3);
    headerColumn->setContentsMargins(10, 10, 10, 10);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(exifLine(exifQString(file->lastPathComponent()), inspectorPoints(14), header,
                                false, QFont::DemiBold),
                       0, Qt::AlignBaseline);
    if (auto size = exifPixelSizeText(properties))
        nameRow->addWidget(inspectorLabel(exifQString(*size), inspectorPoints(10), header, true), 0,
                           Qt::AlignBaseline);
    nameRow->addStretch(1);
    headerColumn->addLayout(nameRow);
    auto* path = exifLine(exifQString(file->path()), inspectorPoints(10), header, true,
                          QFont::Normal, Qt::ElideMiddle);
    exifSelectable(path);
    headerColumn->addWidget(path);
    column->addWidget(header);

    if (properties.empty()) {
        auto* none = inspectorLabel(inspectorText("exif.noMetadata", "No metadata available"),
                                    inspectorPoints(13), content, true);
        none->setContentsMargins(4, 0, 4, 0);
        column->addWidget(none);
    } else {
        for (const EXIFSection& section : exifSections(properties))
            column->addWidget(exifSectionCard(section, content));
        const auto rows = exifCompleteList(properties);
        auto* group = new QWidget(content);
        auto* groupColumn = new QVBoxLayout(group);
        groupColumn->setSpacing(0);
        groupColumn->setContentsMargins(4, 0, 4, 0);
        rawToggle_ = new QToolButton(group);
        rawToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        rawToggle_->setAutoRaise(true);
        rawToggle_->setCheckable(true);
        rawToggle_->setChecked(showRaw_);
        rawToggle_->setArrowType(showRaw_ ? Qt::DownArrow : Qt::RightArrow);
        rawToggle_->setText(QString::fromStdString(platform::L10n::format(
            platform::L10n::text("exif.all", "All metadata (%lld)"), std::to_string(rows.size()))));
        rawToggle_->setForegroundRole(QPalette::PlaceholderText);
        rawToggle_->setFont(inspectorFont(inspectorPoints(10)));
        groupColumn->addWidget(rawToggle_);
        // The list is made on the first expansion and hidden, not destroyed,
        // when the group collapses.
        auto* list = new QWidget(group);
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setSpacing(2);
        listColumn->setContentsMargins(0, 0, 0, 0);
        groupColumn->addWidget(list);
        column->addWidget(group);
        auto fill = [list, listColumn, rows]() {
            if (listColumn->count() == 0)
                for (const EXIFRow& row : rows) listColumn->addWidget(exifRowWidget(row, list));
        };
        if (showRaw_) fill();
        list->setVisible(showRaw_);
        connect(rawToggle_, &QToolButton::toggled, list, [this, list, fill](bool on) {
            showRaw_ = on;
            rawToggle_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            if (on) fill();
            list->setVisible(on);
        });
    }
    column->addStretch(1);
    scroll_->setWidget(content);
    if (scroll_->verticalScrollBar()) scroll_->verticalScrollBar()->setValue(scrolled);
}

}  // namespace quillmarsh
