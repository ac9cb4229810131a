#include "app/search/ui/SearchIndexInspectorView.hpp"

#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/browser/SelectionManager.hpp"
#include "app/search/PeopleEngine.hpp"
#include "app/search/SearchEngine.hpp"
#include "app/search/SearchFieldCore.hpp"
#include "app/search/SearchTagLocalizer.hpp"
#include "app/search/SearchVision.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

QString localized(std::string_view key) {
    return QString::fromStdString(platform::L10n::text(key, key));
}
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QString colourName(InspectorColour colour) {
    switch (colour) {
        case InspectorColour::primary:
            return "palette(text)";
        case InspectorColour::secondary:
            return "#8a8a8a";
        case InspectorColour::orange:
            return "#e08a00";
        case InspectorColour::green:
            return "#2ea043";
        case InspectorColour::red:
            return "#d73a49";
    }
    return "palette(text)";
}

QLabel* label(const QString& text, int points, InspectorColour colour,
              QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(points);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setStyleSheet("color: " + colourName(colour) + ";");
    return l;
}

QColor colourOf(InspectorColour colour) {
    if (colour == InspectorColour::primary) return QGuiApplication::palette().color(QPalette::Text);
    return QColor(colourName(colour));
}

// The colour at `opacity`, as rich text writes it.
QString translucent(InspectorColour colour, double opacity) {
    if (opacity >= 1.0) return colourName(colour);
    const auto c = colourOf(colour);
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(opacity);
}

// The symbol of a text at font size `points`, as tall as that size plus one.
QLabel* symbolIcon(std::string_view symbol, int points, const QColor& ink,
                   QWidget* parent = nullptr) {
    auto* icon = new QLabel(parent);
    icon->setObjectName("symbol");
    icon->setProperty("symbol", QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
    icon->setPixmap(QPixmap::fromImage(
        platform::qt::symbolImage(symbol, points + 1, ink, icon->devicePixelRatioF())));
    return icon;
}

// A label in the system's monospaced font.
QLabel* monospaced(const QString& text, int points, InspectorColour colour) {
    auto* l = label(text, points, colour);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(points);
    l->setFont(mono);
    return l;
}

// A divider with `padding` above and below.
QWidget* paddedDivider(int padding) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, padding, 0, padding);
    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    v->addWidget(divider);
    return box;
}

QColor accent(double opacity) {
    QColor c = QGuiApplication::palette().color(QPalette::Highlight);
    c.setAlphaF(float(opacity));
    return c;
}

// A chip's capsule: the accent at 0.18 with its 0.5-wide outline at 0.35,
// or white at 0.06 with none.
void paintCapsule(QWidget& widget, bool accented) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(widget.rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double radius = box.height() / 2;
    painter.setBrush(accented ? accent(0.18) : QColor::fromRgbF(1, 1, 1, 0.06f));
    painter.setPen(accented ? QPen(accent(0.35), 0.5) : QPen(Qt::NoPen));
    painter.drawRoundedRect(box, radius, radius);
}

// A word chip: its label at 11 points on one line, padded 8 by 3, on its capsule.
class CapsuleChip final : public QPushButton {
public:
    CapsuleChip(const QString& text, bool term) : QPushButton(text), term_(term) {
        QFont f = font();
        f.setPixelSize(11);
        setFont(f);
        setFlat(true);
        setCursor(term ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (!term) setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override {
        const auto m = fontMetrics();
        return {m.horizontalAdvance(text()) + 16, m.height() + 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        paintCapsule(*this, term_);
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(term_ ? palette().color(QPalette::ButtonText)
                             : colourOf(InspectorColour::secondary));
        painter.drawText(rect().adjusted(8, 3, -8, -3), Qt::AlignCenter, text());
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (term_) QPushButton::mousePressEvent(event);
    }

private:
    bool term_;
};

// A text after its symbol, both in `colour`; the symbol as tall as the text's
// font size plus one. A text longer than the column wraps at its words.
QWidget* symbolLabel(const QString& text, std::string_view symbol, int points,
                     InspectorColour colour, QFont::Weight weight = QFont::Normal) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    h->addWidget(symbolIcon(symbol, points, colourOf(colour), line), 0, Qt::AlignVCenter);
    auto* words = label(text, points, colour, QFont::Normal, line);
    QFont font = words->font();
    font.setWeight(weight);
    words->setFont(font);
    h->addWidget(words, 0, Qt::AlignVCenter);
    h->addStretch(1);
    return line;
}

QFrame* card(QVBoxLayout*& layout, int spacing) {
    auto* frame = new QFrame;
    frame->setObjectName("inspectorCard");
    frame->setStyleSheet(
        "#inspectorCard { background: rgba(255,255,255,0.04); border-radius: 8px; }");
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(spacing);
    return frame;
}

QWidget* keyValue(const char* key, const std::string& value, bool mono = false) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    // The key beside the value's first line, however many lines it wraps to.
    auto* k = label(key, 10, InspectorColour::secondary);
    k->setFixedWidth(92);
    h->addWidget(k, 0, Qt::AlignTop);
    h->addWidget(mono ? monospaced(qs(value), 11, InspectorColour::primary)
                      : label(qs(value), 11, InspectorColour::primary),
                 1, Qt::AlignTop);
    return row;
}

// A path on at most two lines, cut in the middle with "…" where it is longer.
class PathLabel final : public QLabel {
public:
    explicit PathLabel(QString path) : path_(std::move(path)) {
        setWordWrap(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(path_);
    }
    // No wider than it is: its lines are cut to its width.
    QSize sizeHint() const override {
        QSize size = QLabel::sizeHint();
        if (width() > 0) size.setWidth(std::min(size.width(), width()));
        return size;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const int width = contentsRect().width();
        const auto m = fontMetrics();
        QString shown = path_;
        if (width > 0 && m.horizontalAdvance(path_) > width) {
            qsizetype head = 0;
            while (head < path_.size() && m.horizontalAdvance(path_.left(head + 1)) <= width)
                ++head;
            const QString rest = path_.mid(head);
            shown = path_.left(head) + "\n" +
                    (m.horizontalAdvance(rest) <= width ? rest
                                                        : m.elidedText(rest, Qt::ElideLeft, width));
        }
        if (shown != text()) setText(shown);
    }

private:
    QString path_;
};

// A label's confidence: a track of white at 0.07 and over it, from the
// leading edge, the filled capsule in the accent colour at 0.55.
class ConfidenceBar final : public QWidget {
public:
    explicit ConfidenceBar(VisionLabelRow row) : row_(std::move(row)) {
        setFixedHeight(int(VisionLabelRow::barHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(int(VisionLabelRow::shortestFill));
    }
    double fillWidth() const { return row_.barFill(width()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = height() / 2.0;
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(track, QColor::fromRgbF(1, 1, 1, 0.07f));
        QPainterPath fill;
        fill.addRoundedRect(QRectF(0, 0, fillWidth(), height()), radius, radius);
        painter.fillPath(fill, accent(0.55));
    }

private:
    VisionLabelRow row_;
};

SearchPresenter& installedPresenter() {
    static SearchPresenter presenter;
    return presenter;
}

}  // namespace

void SearchIndexInspectorView::setPresenter(SearchPresenter presenter) {
    installedPresenter() = std::move(presenter);
}

bool SearchIndexInspectorView::hasPresenter() {
    const SearchPresenter& presenter = installedPresenter();
    return presenter.clearSearch && presenter.presentSearch && presenter.presentSimilar;
}

namespace {

std::vector<QWidget*> wordChipWidgets(const std::vector<WordChip>& chips) {
    std::vector<QWidget*> widgets;
    for (const auto& chip : chips) {
        if (chip.term) {
            auto* button = new CapsuleChip(qs(chip.label), true);
            button->setToolTip(
                chip.help ? qs(*chip.help)
                          : qs(platform::L10n::format(
                                platform::L10n::text("Search “%@”", "Search “%@”"), *chip.term)));
            QObject::connect(button, &QPushButton::clicked, button,
                             [term = *chip.term] { SearchFieldCore::requestFocus(term); });
            widgets.push_back(button);
        } else {
            auto* shown = new CapsuleChip(qs(chip.label), false);
            shown->setObjectName("displayChip");
            shown->setToolTip(chip.help
                                  ? qs(*chip.help)
                                  : localized("The query grammar does not filter by this yet."));
            widgets.push_back(shown);
        }
    }
    return widgets;
}

}  // namespace

ChipFlowView::ChipFlowView(const std::vector<WordChip>& chips, QWidget* parent)
    : ChipFlowView(wordChipWidgets(chips), parent) {}

ChipFlowView::ChipFlowView(const std::vector<QWidget*>& chips, QWidget* parent, double spacing)
    : QWidget(parent), chips_(chips) {
    flow_.spacing = spacing;
    for (auto* chip : chips_) chip->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

std::vector<ChipFlow::Size> ChipFlowView::sizes() const {
    std::vector<ChipFlow::Size> out;
    for (auto* chip : chips_) {
        const auto hint = chip->sizeHint();
        out.push_back({double(hint.width()), double(hint.height())});
    }
    return out;
}

int ChipFlowView::heightForWidth(int width) const {
    return int(flow_.sizeThatFits(sizes(), width).height);
}

QSize ChipFlowView::sizeHint() const {
    // The ideal size leaves the width open: every chip on one line.
    const auto size = flow_.sizeThatFits(sizes(), std::numeric_limits<double>::infinity());
    return {int(size.width), int(size.height)};
}

void ChipFlowView::resizeEvent(QResizeEvent* event) {
    const auto s = sizes();
    const auto points = flow_.place(s, event->size().width());
    for (std::size_t i = 0; i < chips_.size(); ++i)
        chips_[i]->setGeometry(int(points[i].x), int(points[i].y), int(s[i].width),
                               int(s[i].height));
}

SearchIndexInspectorView::SearchIndexInspectorView(QWidget* parent)
    : SearchIndexInspectorView(
          [] {
              auto c = SearchIndexInspectorModel::Collaborators::standard();
              c.selectedPath = []() -> std::optional<std::string> {
                  const auto image = SelectionManager::shared().selectedImageFile();
                  if (!image) return std::nullopt;
                  return image->url.standardized().path();
              };
              return c;
          }(),
          parent) {
    // A hidden tab reloads when it is shown again.
    selection_ = SelectionManager::shared().selectedImageURL.subscribe(
        [this](const auto&) {
            if (isVisible()) model_->reload(true);
        },
        {.skipCurrent = true, .deliverOnMain = true, .onlyWhenChanged = false});
    progress_ = SearchIndexer::shared().observeProgress(
        [this](const auto&) {
            if (isVisible()) progressChanged();
        },
        {.skipCurrent = true, .deliverOnMain = true, .onlyWhenChanged = false});
}

SearchIndexInspectorView::SearchIndexInspectorView(
    SearchIndexInspectorModel::Collaborators collaborators, QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<SearchIndexInspectorModel>(std::move(collaborators))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* status = new QWidget(this);
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(12, 6, 12, 6);
    statusLayout->setSpacing(2);
    status->setToolTip(localized(
        "The whole index, not this photo: how many files have been read, how many have been "
        "through the on-device Vision analysis, and whether the background pump is running, off, "
        "or held back."));
    for (std::size_t i = 0; i < 2; ++i) {
        auto* row = new QWidget(status);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        statusSymbol_[i] = new QLabel(row);
        h->addWidget(statusSymbol_[i]);
        status_[i] = label("", 11, InspectorColour::primary, QFont::Normal, row);
        status_[i]->setWordWrap(false);
        h->addWidget(status_[i]);
        // One line, cut at its tail where the column is narrower than the text.
        statusText_[i] = new platform::qt::ElidedLabel(Qt::ElideRight, row);
        QFont font = statusText_[i]->font();
        font.setPixelSize(11);
        statusText_[i]->setFont(font);
        statusText_[i]->setStyleSheet("color: " + colourName(InspectorColour::secondary) + ";");
        h->addWidget(statusText_[i], 1);
        statusLayout->addWidget(row);
    }
    layout->addWidget(status);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);
    model_->onChange = [this] { refresh(); };
    refresh();
}

void SearchIndexInspectorView::progressChanged() {
    refreshStatus();
    model_->reload(false);
}

void SearchIndexInspectorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->reload(true);
}

void SearchIndexInspectorView::refreshStatus() {
    const auto& c = model_->collaborators();
    const auto progress = c.progress ? c.progress() : SearchIndexer::Progress{};
    const auto lines = statusLines(progress, model_->snapshot());
    for (std::size_t i = 0; i < 2; ++i) {
        QColor ink = colourOf(lines[i].colour);
        ink.setAlphaF(ink.alphaF() * float(lines[i].symbolOpacity));
        statusSymbol_[i]->setObjectName("symbol");
        statusSymbol_[i]->setProperty(
            "symbol", QString::fromUtf8(lines[i].symbol.data(), qsizetype(lines[i].symbol.size())));
        statusSymbol_[i]->setPixmap(QPixmap::fromImage(platform::qt::symbolImage(
            lines[i].symbol, 11 + 1, ink, statusSymbol_[i]->devicePixelRatioF())));
        status_[i]->setText(
            QString("<tt style='color:%1'>%2</tt> "
                    "<span style='color:#8a8a8a'>·</span>")
                .arg(colourName(lines[i].counterColour), qs(lines[i].counter).toHtmlEscaped()));
        statusText_[i]->setText(qs(lines[i].status));
    }
}

void SearchIndexInspectorView::refresh() {
    refreshStatus();
    const auto& c = model_->collaborators();
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(12);
    const auto path = c.selectedPath ? c.selectedPath() : std::nullopt;
    if (!path) {
        auto* placeholder = new QWidget;
        placeholder->setObjectName("placeholder");
        auto* stack = new QVBoxLayout(placeholder);
        stack->setSpacing(16);
        stack->addStretch(1);
        stack->addWidget(
            symbolIcon("magnifyingglass.circle", 48, colourOf(InspectorColour::secondary)), 0,
            Qt::AlignHCenter);
        // The body font: 13 beside the file card's 14-point name.
        auto* text = label(localized("Select an image to see what the search index knows about it"),
                           13, InspectorColour::secondary);
        text->setAlignment(Qt::AlignCenter);
        stack->addWidget(text);
        stack->addStretch(1);
        v->addWidget(placeholder, 1);
    } else {
        v->addWidget(fileCard(*path));
        v->addWidget(stateCard());
        v->addWidget(visionCard(*path));
        v->addWidget(wordsCard(path));
        v->addWidget(actionsCard(*path));
        v->addStretch(1);
    }
    scroll_->setWidget(content);
}

namespace {

// A face chip: its symbol, name and size side by side, padded 8 by 3, on
// the accent's capsule when the face is assigned, else on white at 0.06.
class FaceChipButton final : public QToolButton {
public:
    explicit FaceChipButton(const FaceChip& chip) : assigned_(chip.personID.has_value()) {
        setAutoRaise(true);
        setPopupMode(QToolButton::InstantPopup);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(8, 3, 8, 3);
        h->setSpacing(4);
        h->addWidget(symbolIcon(assigned_ ? "person.crop.circle.fill" : "person.crop.circle.dashed",
                                10, colourOf(InspectorColour::primary), this),
                     0, Qt::AlignVCenter);
        auto* name = label(qs(chip.label), 11, InspectorColour::primary, QFont::Normal, this);
        name->setWordWrap(false);
        name->setTextInteractionFlags(Qt::NoTextInteraction);
        h->addWidget(name, 0, Qt::AlignVCenter);
        auto* size = label(qs(chip.size), 10, InspectorColour::secondary, QFont::Normal, this);
        size->setWordWrap(false);
        size->setTextInteractionFlags(Qt::NoTextInteraction);
        h->addWidget(size, 0, Qt::AlignVCenter);
        setText(qs(chip.label) + "  " + qs(chip.size));
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override { paintCapsule(*this, assigned_); }

private:
    bool assigned_;
};

}  // namespace

QWidget* SearchIndexInspectorView::faceChipButton(const FaceChip& chip) {
    auto* button = new FaceChipButton(chip);
    button->setToolTip(qs(chip.tooltip));
    auto* menu = new QMenu(button);
    if (chip.personID) {
        const auto face = chip.faceID;
        const auto person = *chip.personID;
        connect(menu->addAction(localized("Not this person")), &QAction::triggered, this,
                [this, face, person] { model_->rejectFace(face, person); });
        connect(menu->addAction(localized("Use as Cover")), &QAction::triggered, this,
                [this, face, person] { model_->useAsCover(face, person); });
    }
    if (chip.searchName)
        connect(menu->addAction(qs(platform::L10n::format(
                    platform::L10n::text("Search “%@”", "Search “%@”"), *chip.searchName))),
                &QAction::triggered, this,
                [name = *chip.searchName] { SearchFieldCore::requestFocus(name); });
    button->setMenu(menu);
    return button;
}

QWidget* SearchIndexInspectorView::fileCard(const std::string& path) {
    QVBoxLayout* v = nullptr;
    auto* frame = card(v, 3);
    v->addWidget(label(qs(platform::URL::fileURL(path).lastPathComponent()), 14,
                       InspectorColour::primary, QFont::DemiBold));
    auto* shownPath = new PathLabel(qs(path));
    shownPath->setObjectName("filePath");
    QFont caption = shownPath->font();
    caption.setPixelSize(10);
    shownPath->setFont(caption);
    shownPath->setStyleSheet("color: " + colourName(InspectorColour::secondary) + ";");
    v->addWidget(shownPath);
    return frame;
}

QWidget* SearchIndexInspectorView::stateCard() {
    const auto& snapshot = model_->snapshot();
    QVBoxLayout* v = nullptr;
    auto* frame = card(v, 8);
    const auto& state = look(indexState(snapshot));
    auto* header = new QWidget;
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(symbolIcon(state.symbol, 14, colourOf(state.colour)), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(localized(state.title), 12, InspectorColour::primary, QFont::DemiBold));
    texts->addWidget(label(localized(state.explanation), 11, InspectorColour::secondary));
    h->addLayout(texts, 1);
    v->addWidget(header);
    const IndexedImage* row = snapshot && snapshot->row ? &*snapshot->row : nullptr;
    if (row && row->error && !row->error->empty())
        v->addWidget(monospaced(qs(*row->error), 11, InspectorColour::red));
    const std::string never = platform::L10n::text("never", "never");
    v->addWidget(
        keyValue("indexed_at", row && row->indexedAt ? inspectorDate(*row->indexedAt) : never));
    v->addWidget(
        keyValue("vision_at", row && row->visionAt ? inspectorDate(*row->visionAt) : never));
    v->addWidget(
        keyValue("vision_device", row && !row->visionDevice.empty()
                                      ? row->visionDevice
                                      : platform::L10n::text("this computer", "this computer")));
    if (row && row->visionError && !row->visionError->empty())
        v->addWidget(monospaced(qs(*row->visionError), 11, InspectorColour::red));
    v->addWidget(paddedDivider(2));
    const auto progress = model_->collaborators().progress ? model_->collaborators().progress()
                                                           : SearchIndexer::Progress{};
    for (const auto& stage : stageRows(snapshot, progress, PeopleEngine::modelsAvailable())) {
        auto* line = new QWidget;
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        l->addWidget(symbolIcon(stage.symbol, 11, colourOf(stage.colour)));
        l->addWidget(label(qs(stage.title), 11, stage.titleColour), 1);
        l->addWidget(label(qs(stage.status), 10, InspectorColour::secondary));
        v->addWidget(line);
    }
    if (!progress.analysisModelsAvailable) {
        auto* missing =
            label(qs(SearchVision::pictureModelsMissingText()), 10, InspectorColour::secondary);
        missing->setObjectName("PictureModelsMissing");
        v->addWidget(missing);
    }
    return frame;
}

QWidget* SearchIndexInspectorView::visionCard(const std::string& path) {
    const auto& snapshot = model_->snapshot();
    QVBoxLayout* v = nullptr;
    auto* frame = card(v, 10);
    v->addWidget(symbolLabel(localized("On-device analysis (Vision)"), "eye", 11,
                             InspectorColour::secondary, QFont::DemiBold));
    const IndexedImage* row = snapshot && snapshot->row ? &*snapshot->row : nullptr;
    const bool analysed =
        row && row->stages.contains(SearchStage::vision) && row->visionVersion > 0;
    const auto progress = model_->collaborators().progress ? model_->collaborators().progress()
                                                           : SearchIndexer::Progress{};
    if (!analysed)
        v->addWidget(label(
            progress.visionEnabled
                ? localized("Not analyzed yet. The analysis runs after the metadata pass, on the "
                            "thumbnail the app has already made — it never opens the original — "
                            "and it stops while you are working.")
                : localized("Photo content analysis is off (Settings ▸ Search)."),
            10, InspectorColour::secondary));
    if (const auto rows = visionLabelRows(snapshot); !rows.empty()) {
        auto* labels = new QWidget;
        labels->setObjectName("visionLabels");
        auto* column = new QVBoxLayout(labels);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        for (const auto& tag : rows) column->addWidget(visionLabelRow(tag));
        v->addWidget(labels);
    }
    const std::int64_t faces = row ? row->faceCount : 0;
    auto* facts = new QWidget;
    auto* h = new QHBoxLayout(facts);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    h->addWidget(symbolLabel(qs(faceCountText(faces)), "person.crop.square", 10,
                             faces >= 1 ? InspectorColour::primary : InspectorColour::secondary));
    const bool print = row && row->hasFeaturePrint;
    h->addWidget(symbolLabel(print ? localized("fingerprint stored") : localized("no fingerprint"),
                             "square.stack.3d.up", 10,
                             print ? InspectorColour::primary : InspectorColour::secondary));
    h->addStretch(1);
    v->addWidget(facts);
    if (const auto chips = faceChips(snapshot); !chips.empty()) {
        std::vector<QWidget*> buttons;
        for (const auto& chip : chips) buttons.push_back(faceChipButton(chip));
        auto* flow = new ChipFlowView(buttons);
        flow->setObjectName("faceChips");
        v->addWidget(flow);
    }
    if (row && !row->ocrText.empty()) {
        auto* ocr = new QWidget;
        ocr->setObjectName("ocrText");
        auto* column = new QVBoxLayout(ocr);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(symbolLabel(localized("Text read in the photo (OCR)"), "text.viewfinder",
                                      10, InspectorColour::secondary, QFont::Medium));
        auto* text = label(qs(row->ocrText), 11, InspectorColour::primary);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        text->setFont(mono);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setContentsMargins(6, 6, 6, 6);
        text->setStyleSheet("color: " + colourName(InspectorColour::primary) +
                            "; background: transparent;");
        auto* box = new QScrollArea;
        box->setObjectName("ocrBox");
        box->setWidget(text);
        box->setWidgetResizable(true);
        box->setMaximumHeight(120);
        box->setFrameShape(QFrame::NoFrame);
        box->setStyleSheet(
            "#ocrBox { background: rgba(0,0,0,0.18); border-radius: 6px; } "
            "#ocrBox > QWidget > QWidget { background: transparent; }");
        box->viewport()->setAutoFillBackground(false);
        column->addWidget(box);
        v->addWidget(ocr);
    } else if (analysed) {
        v->addWidget(
            label(localized("No text found in this photo."), 10, InspectorColour::secondary));
    }
    auto* actions = new QWidget;
    auto* line = new QHBoxLayout(actions);
    line->setContentsMargins(0, 2, 0, 0);
    line->setSpacing(8);
    auto* similar = new QPushButton(localized("Find Similar"));
    // The small control size: its 11-point text.
    QFont small = similar->font();
    small.setPixelSize(11);
    similar->setFont(small);
    similar->setEnabled(
        findSimilarEnabled(snapshot, findingSimilar_, progress.analysisModelsAvailable));
    if (row) connect(similar, &QPushButton::clicked, this, [this, path] { findSimilar(path); });
    line->addWidget(similar);
    if (findingSimilar_) {
        // The small indicator, scaled to 0.6.
        auto* spinner = new platform::qt::Spinner(10);
        spinner->setObjectName("findSimilarProgress");
        line->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    v->addWidget(actions);
    return frame;
}

QWidget* SearchIndexInspectorView::visionLabelRow(const VisionLabelRow& tag) {
    auto* button = new QPushButton;
    button->setObjectName("visionLabelRow");
    button->setFlat(true);
    button->setStyleSheet("QPushButton { border: none; padding: 0; text-align: left; }");
    button->setToolTip(qs(tag.tooltip));
    connect(button, &QPushButton::clicked, this,
            [term = tag.label] { SearchFieldCore::requestFocus(term); });
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(int(VisionLabelRow::spacing));
    auto* name = label(qs(tag.label), 11, InspectorColour::primary);
    name->setWordWrap(false);
    name->setTextInteractionFlags(Qt::NoTextInteraction);
    name->setFixedWidth(int(VisionLabelRow::nameWidth));
    name->setText(name->fontMetrics().elidedText(qs(tag.label), Qt::ElideRight,
                                                 int(VisionLabelRow::nameWidth)));
    line->addWidget(name);
    line->addWidget(new ConfidenceBar(tag), 1, Qt::AlignVCenter);
    auto* value = label(qs(tag.value), 10, InspectorColour::secondary);
    value->setObjectName("visionLabelValue");
    value->setWordWrap(false);
    value->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    value->setFont(mono);
    value->setFixedWidth(int(VisionLabelRow::valueWidth));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(value);
    // The mark's slot stays when empty, so the values line up.
    auto* mark = new QLabel;
    mark->setObjectName("visionExportMark");
    mark->setFixedWidth(int(VisionLabelRow::markWidth));
    mark->setAlignment(Qt::AlignCenter);
    if (tag.exported) {
        mark->setPixmap(QPixmap::fromImage(
            platform::qt::symbolImage("tag.fill", 8, accent(0.8), button->devicePixelRatioF())));
        mark->setToolTip(qs(tag.markHelp));
    }
    line->addWidget(mark);
    button->setFixedHeight(std::max(name->sizeHint().height(), value->sizeHint().height()));
    return button;
}

void SearchIndexInspectorView::findSimilar(const std::string& path) {
    if (findingSimilar_) return;
    findingSimilar_ = true;
    refresh();
    QPointer<SearchIndexInspectorView> view = this;
    const auto& index = model_->collaborators().index;
    SearchIndex* target = index ? &index() : nullptr;
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([path, view, target] {
        auto outcome = SearchEngine::findSimilar(platform::URL::fileURL(path), target);
        platform::DispatchQueue::main().async([view, outcome = std::move(outcome)] {
            if (!view) return;
            view->findingSimilar_ = false;
            if (auto* results = std::get_if<SearchResultSet>(&outcome))
                if (installedPresenter().presentSimilar)
                    installedPresenter().presentSimilar(*results);
            view->refresh();
        });
    });
}

QWidget* SearchIndexInspectorView::actionsCard(const std::string& path) {
    QVBoxLayout* v = nullptr;
    auto* frame = card(v, 6);
    v->addWidget(symbolLabel(localized("Debug"), "ladybug", 11, InspectorColour::secondary,
                             QFont::DemiBold));
    for (const auto& r : debugRows(model_->snapshot(), path)) {
        if (r.dividerBefore) v->addWidget(paddedDivider(2));
        if (r.key == "name") {
            auto* heading =
                label(localized("FTS document (as stored)"), 10, InspectorColour::secondary);
            QFont medium = heading->font();
            medium.setWeight(QFont::Medium);
            heading->setFont(medium);
            v->addWidget(heading);
        }
        auto* line = keyValue(r.key.c_str(), r.value, r.monospaced);
        if (r.warn)
            for (auto* l : line->findChildren<QLabel*>())
                if (l->text() == qs(r.value))
                    l->setStyleSheet("color: " + colourName(InspectorColour::orange) + ";");
        v->addWidget(line);
    }
    const auto& c = model_->collaborators();
    const bool enabled = c.indexingEnabled ? c.indexingEnabled() : true;
    const bool indexed = model_->snapshot() && model_->snapshot()->row;
    auto* reindex = new QPushButton(localized(indexed ? "Reindex This File" : "Index This File"));
    reindex->setEnabled(enabled);
    connect(reindex, &QPushButton::clicked, this, [this] { model_->reindexFile(); });
    auto* copy = new QPushButton(localized("Copy Debug Info"));
    connect(copy, &QPushButton::clicked, this, [this, path] {
        const auto& c = model_->collaborators();
        const auto dump = debugDump(model_->snapshot(), path,
                                    c.progress ? c.progress() : SearchIndexer::Progress{});
        QGuiApplication::clipboard()->setText(qs(dump));
    });
    for (auto* button : {reindex, copy}) {
        QFont small = button->font();
        small.setPixelSize(11);
        button->setFont(small);
    }
    auto* actions = new QWidget;
    actions->setObjectName("debugActions");
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    // Side by side where the column holds both, the second under the first
    // where it does not (longer texts than English).
    row->addWidget(new ChipFlowView({reindex, copy}, nullptr, 8), 1);
    if (model_->loading()) {
        // The small indicator, scaled to 0.6.
        auto* spinner = new platform::qt::Spinner(10);
        spinner->setObjectName("loadingProgress");
        row->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    v->addWidget(actions);
    if (!enabled)
        v->addWidget(label(localized("Background indexing is off (Settings ▸ Search)."), 10,
                           InspectorColour::secondary));
    return frame;
}

QWidget* SearchIndexInspectorView::wordsCard(const std::optional<std::string>& path) {
    QVBoxLayout* v = nullptr;
    auto* frame = card(v, 10);
    v->addWidget(symbolLabel(localized("Searchable words"), "text.magnifyingglass", 11,
                             InspectorColour::secondary, QFont::DemiBold));
    v->addWidget(label(localized("Every term the index will match for this photo. Click one to "
                                 "search it."),
                       10, InspectorColour::secondary));
    const auto names = [](const std::string& label) {
        return SearchTagLocalizer::shared().translatedNames(label);
    };
    for (const auto& group : wordGroups(model_->snapshot(), path, names)) {
        auto* view = new QWidget;
        view->setObjectName(qs(group.id));
        auto* stack = new QVBoxLayout(view);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(5);
        stack->addWidget(symbolLabel(qs(group.title), group.icon, 10, InspectorColour::secondary,
                                     QFont::Medium));
        if (group.chips.empty()) {
            auto* empty = label(localized(group.notYet ? "not yet" : "nothing here"), 10,
                                InspectorColour::secondary);
            empty->setStyleSheet("color: " + translucent(InspectorColour::secondary, 0.7) +
                                 "; padding-left: 2px;");
            stack->addWidget(empty);
        } else {
            stack->addWidget(new ChipFlowView(group.chips));
        }
        v->addWidget(view);
    }
    return frame;
}

}  // namespace quillmarsh
