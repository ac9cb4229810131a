#include "app/inspector/ui/InspectorWidgets.hpp"

#include <QFontDatabase>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/RoundedPicture.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

InspectorLazyColumn::InspectorLazyColumn(int count, std::function<QWidget*(int, QWidget*)> makeRow,
                                         int spacing, QMargins padding, QWidget* parent)
    : QScrollArea(parent), makeRow_(std::move(makeRow)), count_(count) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    column_ = new QVBoxLayout(content);
    column_->setSpacing(spacing);
    column_->setContentsMargins(padding);
    column_->addStretch(1);
    setWidget(content);
    makeRowsThrough(batch - 1);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeMoreIfNeeded(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { makeMoreIfNeeded(); });
}

void InspectorLazyColumn::makeRowsThrough(int index) {
    const int last = std::min(index, count_ - 1);
    while (made_ <= last) {
        // Before the trailing stretch.
        column_->insertWidget(made_, makeRow_(made_, widget()));
        ++made_;
    }
}

void InspectorLazyColumn::makeMoreIfNeeded() {
    if (made_ >= count_) return;
    const QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() - bar->value() < viewport()->height()) makeRowsThrough(made_ + batch - 1);
}

QScrollArea* inspectorPaneScrollArea(QWidget* pane) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll);
    return scroll;
}

platform::Subscription inspectorFollowSelectedImage(SelectionManager& selection, QObject* receiver,
                                                    std::function<void()> reload) {
    platform::SubscribeOptions options;
    options.skipCurrent = true;
    options.deliverOnMain = true;
    QPointer<QObject> alive(receiver);
    // The file the pane last loaded for: a listing changes the selected image
    // file when it starts or stops listing the selected URL (a selection
    // restored at launch is listed only after the pane was made).
    auto shown =
        std::make_shared<std::optional<platform::URL>>(inspectorSelectedFileURL(selection));
    auto followed = std::make_shared<std::vector<platform::Subscription>>();
    followed->push_back(selection.selectedImageURL.subscribe(
        [alive, reload, shown, &selection](const std::optional<platform::URL>&) {
            if (!alive) return;
            *shown = inspectorSelectedFileURL(selection);
            reload();
        },
        options));
    if (auto source = selection.imageSource.lock())
        followed->push_back(source->observeListings([alive, reload, shown, &selection] {
            if (!alive) return;
            auto now = inspectorSelectedFileURL(selection);
            if (now == *shown) return;
            *shown = std::move(now);
            reload();
        }));
    return platform::Subscription([followed] { followed->clear(); });
}

std::optional<platform::URL> inspectorSelectedFileURL(const SelectionManager& selection) {
    auto file = selection.selectedImageFile();
    return file ? std::optional<platform::URL>(file->url) : std::nullopt;
}

QString inspectorText(std::string_view key, std::string_view english) {
    return QString::fromStdString(platform::L10n::text(key, english));
}

QPixmap inspectorRoundedPicture(const QImage& image, int side, double radius,
                                double devicePixelRatio) {
    return platform::qt::roundedPicture(image, side, radius, devicePixelRatio,
                                        Qt::KeepAspectRatioByExpanding);
}

QLabel* inspectorSquareThumbnail(const std::optional<BitmapImage>& thumb, QWidget* parent) {
    auto* picture = new QLabel(parent);
    picture->setFixedSize(28, 28);
    if (thumb && thumb->pixels) {
        QImage image(thumb->pixels->data(), thumb->width, thumb->height, thumb->width * 4,
                     QImage::Format_RGBA8888);
        picture->setPixmap(inspectorRoundedPicture(image, 28, 5, picture->devicePixelRatioF()));
    } else {
        picture->setStyleSheet("background: rgba(0,0,0,71); border-radius: 5px;");
    }
    return picture;
}

QLabel* inspectorDot(const char* colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(8, 8);
    label->setStyleSheet(QString("background: %1; border-radius: 4px;").arg(colour));
    return label;
}

QHBoxLayout* inspectorRow(QVBoxLayout* column, QWidget* parent, const QString& label) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* title = inspectorLabel(label, 7.5, parent, true);
    title->setFixedWidth(74);
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(title);
    column->addLayout(row);
    return row;
}

void inspectorAddGap(QHBoxLayout* row, int minimum) {
    // A spacer item takes no spacing of its own: the one beside it is added.
    row->addSpacing(minimum + row->spacing());
}

QFont inspectorFont(double pointSize, bool monospace, QFont::Weight weight) {
    QFont font = monospace ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QLabel* inspectorLabel(const QString& text, double pointSize, QWidget* parent, bool secondary,
                       bool monospace, QFont::Weight weight) {
    auto* label = new QLabel(text, parent);
    label->setFont(inspectorFont(pointSize, monospace, weight));
    label->setTextFormat(Qt::PlainText);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* inspectorCard(QWidget* parent, bool controlBackground) {
    auto* card = new QFrame(parent);
    card->setObjectName("inspectorCard");
    card->setStyleSheet(controlBackground
                            ? "#inspectorCard { background: palette(base); border-radius: 8px; }"
                            : "#inspectorCard { background: rgba(255, 255, 255, 10); "
                              "border-radius: 8px; }");
    return card;
}

QWidget* inspectorSectionHeader(const QString& title, QWidget* parent,
                                InspectorHeaderDivider divider) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* label = inspectorLabel(title.toUpper(), 7.5, box, true, false, QFont::DemiBold);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    if (divider == InspectorHeaderDivider::top) {
        // The line lies on the padding above the title.
        auto* line = inspectorDivider(box);
        column->addWidget(line);
        column->addSpacing(14 - line->sizeHint().height());
        column->addWidget(label);
        column->addSpacing(4);
    } else {
        // The divider closes the header: the block follows it at once.
        column->addSpacing(14);
        column->addWidget(label);
        column->addSpacing(4);
        column->addWidget(inspectorDivider(box));
    }
    return box;
}

QString inspectorCutAfterLines(const QString& text, const QFont& font, int width, int lines) {
    if (width <= 0 || lines <= 0) return text;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (int(shown.size()) == lines - 1) {
            const QString rest = text.mid(line.textStart());
            shown.push_back(QFontMetrics(font).elidedText(rest.trimmed(), Qt::ElideRight, width));
            break;
        }
        shown.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

namespace {

// Its text is the whole text; it draws the cut one.
class InspectorLinesLabel : public QLabel {
public:
    InspectorLinesLabel(const QString& text, int lines, QWidget* parent)
        : QLabel(text, parent), lines_(lines) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setProperty("lines", lines);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int shown =
            int(inspectorCutAfterLines(text(), font(), width, lines_).count('\n')) + 1;
        return shown * fontMetrics().lineSpacing();
    }
    QSize sizeHint() const override {
        return {QLabel::sizeHint().width(), heightForWidth(width())};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignTop,
                         inspectorCutAfterLines(text(), font(), contentsRect().width(), lines_));
    }

private:
    int lines_;
};

}  // namespace

QLabel* inspectorLinesLabel(const QString& text, int lines, double pointSize, QWidget* parent,
                            bool secondary) {
    auto* label = new InspectorLinesLabel(text, lines, parent);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    label->setFont(font);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QVBoxLayout* renewInspectorContent(QLayout* host, QWidget*& content, QWidget* parent, int spacing) {
    if (content) {
        host->removeWidget(content);
        content->hide();
        content->deleteLater();
    }
    content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QFrame* inspectorDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QLabel* inspectorSymbol(std::string_view name, double side, QWidget* parent,
                        std::optional<QColor> ink) {
    auto* label = new QLabel(parent);
    const QColor colour = ink ? *ink : label->palette().color(QPalette::PlaceholderText);
    label->setPixmap(QPixmap::fromImage(
        platform::qt::symbolImage(name, side, colour, label->devicePixelRatioF())));
    label->setObjectName(QString::fromUtf8(name.data(), qsizetype(name.size())));
    return label;
}

QWidget* inspectorEmptyState(std::string_view symbolName, const QStringList& texts,
                             QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(16);
    column->addStretch(1);
    auto* symbol = inspectorSymbol(symbolName, 48, box);
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    bool first = true;
    for (const QString& text : texts) {
        // The first text in the body font, the others as captions.
        auto* label = inspectorLabel(text, inspectorPoints(first ? 13 : 10), box, true);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        column->addWidget(label);
        first = false;
    }
    column->addStretch(1);
    return box;
}

}  // namespace quillmarsh
