#include "app/inspector/ui/XMPDataView.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/browser/SelectionManager.hpp"
#include "app/inspector/XMPDataCards.hpp"
#include "app/inspector/XMPDataModel.hpp"
#include "app/inspector/ui/InspectorWidgets.hpp"
#include "camera-raw/AliasFiles.hpp"
#include "platform/L10n.hpp"
#include "platform/Workspace.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

constexpr const char* xmpOrange = "#f0901e";

QString xmpQString(const std::string& text) {
    return QString::fromStdString(text);
}

// The bipolar bar of a develop row: a faint track and an orange part growing
// from the centre.
class XMPDevelopBar : public QWidget {
public:
    XMPDevelopBar(double fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) {
        setFixedSize(84, 3);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double radius = height() / 2.0;
        painter.setBrush(QColor(255, 255, 255, 31));
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        const XMPBarSpan span = xmpBarSpan(fraction_, width());
        painter.setBrush(QColor(xmpOrange));
        painter.drawRoundedRect(QRectF(span.offset, 0, span.width, height()), radius, radius);
    }

private:
    double fraction_;
};

QLabel* xmpCardTitle(const QString& word, QWidget* parent) {
    auto* title =
        inspectorLabel(word.toUpper(), inspectorPoints(10), parent, true, false, QFont::Bold);
    QFont font = title->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    title->setFont(font);
    return title;
}

QLabel* xmpBadge(const QString& text, QWidget* parent, const QString& colour) {
    auto* badge = inspectorLabel(text, inspectorPoints(10), parent, colour.isEmpty());
    badge->setContentsMargins(8, 3, 8, 3);
    badge->setStyleSheet(QString("QLabel { border: 1px solid %1; border-radius: 9px; %2 }")
                             .arg(colour.isEmpty() ? "rgba(127,127,127,90)" : colour,
                                  colour.isEmpty() ? "" : "color: " + colour + ";"));
    return badge;
}

QWidget* xmpDevelopCard(const std::vector<XMPDevelopRow>& rows, QWidget* parent) {
    auto* card = inspectorCard(parent);
    auto* column = new QVBoxLayout(card);
    column->setSpacing(4);
    column->setContentsMargins(10, 10, 10, 10);
    column->addWidget(xmpCardTitle(inspectorText("xmpData.develop", "Develop"), card));
    for (const XMPDevelopRow& row : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->setContentsMargins(0, 2, 0, 2);
        auto* label = inspectorLabel(xmpQString(row.label), inspectorPoints(11), card, true);
        label->setFixedWidth(92);
        line->addWidget(label);
        auto* value = inspectorLabel(xmpQString(row.value), inspectorPoints(12), card, false, true);
        if (row.highlighted()) value->setStyleSheet(QString("color: %1;").arg(xmpOrange));
        line->addWidget(value);
        inspectorAddGap(line, 4);
        line->addStretch(1);
        if (row.bar) line->addWidget(new XMPDevelopBar(*row.bar, card), 0, Qt::AlignVCenter);
        column->addLayout(line);
    }
    return card;
}

QWidget* xmpLookCard(const std::vector<XMPLookChip>& chips, QWidget* parent) {
    auto* card = inspectorCard(parent);
    auto* column = new QVBoxLayout(card);
    column->setSpacing(6);
    column->setContentsMargins(10, 10, 10, 10);
    column->addWidget(xmpCardTitle(inspectorText("xmpData.look", "Look"), card));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    for (const XMPLookChip& chip : chips) {
        auto* box = new QFrame(card);
        box->setObjectName("xmpChip");
        box->setStyleSheet("#xmpChip { background: rgba(255, 255, 255, 18); border-radius: 6px; }");
        auto* texts = new QHBoxLayout(box);
        texts->setSpacing(4);
        texts->setContentsMargins(8, 4, 8, 4);
        auto* name = inspectorLabel(xmpQString(chip.name), inspectorPoints(9), box, !chip.active,
                                    false, QFont::DemiBold);
        if (chip.active) name->setStyleSheet(QString("color: %1;").arg(xmpOrange));
        texts->addWidget(name);
        texts->addWidget(
            inspectorLabel(xmpQString(chip.value), inspectorPoints(11), box, !chip.active, true));
        row->addWidget(box);
    }
    row->addStretch(1);
    column->addLayout(row);
    return card;
}

}  // namespace

XMPDataView::XMPDataView(SelectionManager& selection, QWidget* parent)
    : XMPDataView(selection, XMPDataModel::make(), parent) {}

XMPDataView::XMPDataView(SelectionManager& selection, std::shared_ptr<XMPDataModel> model,
                         QWidget* parent)
    : QWidget(parent), selection_(selection), model_(std::move(model)) {
    scroll_ = inspectorPaneScrollArea(this);
    QPointer<XMPDataView> self(this);
    model_->onChange = [self](bool loaded) {
        if (!self) return;
        if (loaded) self->showXML_ = false;  // every load collapses the raw text
        self->redraw();
    };
    subscription_ = inspectorFollowSelectedImage(selection_, this, [this] { reload(); });
    reload();
}

void XMPDataView::reload() {
    model_->load(inspectorSelectedFileURL(selection_));
}

void XMPDataView::redraw() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);
    column->setContentsMargins(12, 12, 12, 12);
    rawToggle_ = nullptr;
    const auto& file = model_->file();
    if (!file) {
        auto* prompt =
            inspectorLabel(inspectorText("xmpData.none", "Select an image to view XMP data"),
                           inspectorPoints(13), content, true);
        prompt->setAlignment(Qt::AlignCenter);
        column->addWidget(prompt, 1);
        scroll_->setWidget(content);
        return;
    }
    const XMPDataLoad& state = model_->state();
    const std::optional<CameraRawSettings>& settings =
        state.metadata ? state.metadata->cameraRawSettings : std::nullopt;
    const std::optional<BasicXMPMetadata>& basic =
        state.metadata ? state.metadata->basic : std::nullopt;

    // 1. The file card.
    auto* fileCard = inspectorCard(content, true);
    auto* lines = new QVBoxLayout(fileCard);
    lines->setSpacing(4);
    lines->setContentsMargins(10, 10, 10, 10);
    lines->addWidget(inspectorLabel(xmpQString(file->lastPathComponent()), inspectorPoints(14),
                                    fileCard, false, false, QFont::DemiBold));
    const std::string path = file->path();
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    // One line that gives up the path's beginning first.
    auto* folderLabel = new platform::qt::ElidedLabel(Qt::ElideLeft, fileCard);
    folderLabel->setObjectName("xmpFolder");
    folderLabel->setText(xmpQString(folder));
    folderLabel->setFont(inspectorFont(inspectorPoints(10)));
    folderLabel->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(folderLabel);
    if (basic && basic->modifyDate)
        lines->addWidget(
            inspectorLabel(xmpQString(platform::L10n::format(
                               platform::L10n::text("xmpData.modified", "Modified %@"),
                               platform::L10n::abbreviatedDateTime(*basic->modifyDate))),
                           inspectorPoints(10), fileCard, true));
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    badges->setContentsMargins(0, 4, 0, 0);
    if (state.sidecarExists) {
        const std::string sidecarPath = state.sidecarPath;
        auto* button = new QPushButton(
            xmpQString(sidecarPath.substr(sidecarPath.find_last_of('/') + 1)), fileCard);
        button->setObjectName("doc.text.fill");
        button->setIcon(QIcon(QPixmap::fromImage(platform::qt::symbolImage(
            "doc.text.fill", 10, QColor(xmpOrange), button->devicePixelRatioF()))));
        button->setIconSize(QSize(10, 10));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(inspectorText("xmpData.reveal", "Show sidecar in the file manager"));
        button->setStyleSheet(
            QString("QPushButton { color: %1; border: 1px solid rgba(240,144,30,128); "
                    "border-radius: 9px; padding: 3px 8px; font-size: %2pt; }")
                .arg(xmpOrange)
                .arg(inspectorPoints(10)));
        connect(button, &QPushButton::clicked, button, [sidecarPath] {
            platform::Workspace::revealInFileManager(platform::URL::fileURL(sidecarPath));
        });
        badges->addWidget(button);
    } else {
        badges->addWidget(xmpBadge(inspectorText("xmpData.noSidecar", "No sidecar"), fileCard, {}));
    }
    // The file found now, read at each drawing.
    if (const auto aliasOf = cameraraw::aliasOriginalPath(path))
        badges->addWidget(
            xmpBadge(xmpQString(platform::L10n::format(
                         platform::L10n::text("xmpData.aliasOf", "alias of %@"), *aliasOf)),
                     fileCard, {}));
    badges->addStretch(1);
    lines->addLayout(badges);
    column->addWidget(fileCard);

    // 2. Develop, 3. Look.
    if (settings && settings->hasSettings) {
        const auto rows = xmpDevelopRows(*settings);
        if (!rows.empty()) column->addWidget(xmpDevelopCard(rows, content));
    }
    if (settings) {
        const auto chips = xmpLookChips(*settings);
        if (!chips.empty()) column->addWidget(xmpLookCard(chips, content));
    }
    // 4. Rating.
    const auto stars = basic ? xmpRatingStars(basic->rating) : std::nullopt;
    if (stars || (basic && basic->label)) {
        auto* card = inspectorCard(content);
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setSpacing(6);
        cardColumn->setContentsMargins(10, 10, 10, 10);
        cardColumn->addWidget(xmpCardTitle(inspectorText("xmpData.rating", "Rating"), card));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        if (stars) {
            auto* starLabel = inspectorLabel(xmpQString(*stars), inspectorPoints(13), card);
            starLabel->setStyleSheet(QString("color: %1;").arg(xmpOrange));
            row->addWidget(starLabel);
        }
        if (basic->label) {
            auto* label = inspectorLabel(xmpQString(*basic->label), inspectorPoints(10), card);
            label->setContentsMargins(8, 2, 8, 2);
            label->setStyleSheet(
                "QLabel { background: rgba(255, 255, 255, 26); border-radius: 8px; }");
            row->addWidget(label);
        }
        row->addStretch(1);
        cardColumn->addLayout(row);
        column->addWidget(card);
    }
    // 5. The raw text.
    if (!state.rawXML.empty()) {
        // The group stands 4 in from the cards' edges.
        auto* group = new QWidget(content);
        auto* groupColumn = new QVBoxLayout(group);
        groupColumn->setSpacing(0);
        groupColumn->setContentsMargins(4, 0, 4, 0);
        rawToggle_ = new QToolButton(group);
        rawToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        rawToggle_->setAutoRaise(true);
        rawToggle_->setCheckable(true);
        rawToggle_->setChecked(showXML_);
        rawToggle_->setArrowType(showXML_ ? Qt::DownArrow : Qt::RightArrow);
        rawToggle_->setFont(inspectorFont(inspectorPoints(10)));
        rawToggle_->setForegroundRole(QPalette::PlaceholderText);
        rawToggle_->setText(xmpQString(
            platform::L10n::format(platform::L10n::text("xmpData.raw", "Raw XML (%lld lines)"),
                                   std::to_string(xmpRawLineCount(state.rawXML)))));
        groupColumn->addWidget(rawToggle_);
        auto* text =
            inspectorLabel(xmpQString(state.rawXML), inspectorPoints(10), group, false, true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        text->setContentsMargins(8, 8, 8, 8);
        text->setStyleSheet("QLabel { background: rgba(0,0,0,64); border-radius: 6px; }");
        text->setVisible(showXML_);
        groupColumn->addWidget(text);
        column->addWidget(group);
        connect(rawToggle_, &QToolButton::toggled, text, [this, text](bool on) {
            showXML_ = on;
            rawToggle_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            text->setVisible(on);
        });
    }
    // 6. Footer.
    if (settings) {
        if (auto footer = xmpFooterText(*settings)) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(4, 0, 4, 0);
            row->addWidget(inspectorLabel(xmpQString(*footer), inspectorPoints(9), content, true));
            row->addStretch(1);
            row->addWidget(
                inspectorLabel(inspectorText("xmpData.compatible", "Camera Raw compatible"),
                               inspectorPoints(9), content, true));
            column->addLayout(row);
        }
    }
    column->addStretch(1);
    scroll_->setWidget(content);
}

}  // namespace quillmarsh
