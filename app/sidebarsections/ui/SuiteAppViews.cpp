/*
 * Builds the widgets that report on a sibling application of the suite: a notice about its
 * availability, the placeholder for an empty document list, a bar describing the selected document
 * and a count for the toolbar. Each creates its labels once in its constructor. The three that
 * change rewrite those labels through one private update step, which is run by a subscription or a
 * Qt event and also directly during construction, so they start out right. Wording and symbols
 * come from helper functions keyed by the application or its catalogue entry; an empty text or a
 * missing entry makes the widget fold, blank or hide itself.
 */
#include "app/sidebarsections/ui/SuiteAppViews.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/SuiteDocumentGrid.hpp"
#include "app/siblings/SuiteApp.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

// Picks the colour by palette role rather than by value, so the label follows a later palette
// change.
QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

// A font of 13 points comes back at 12. One sized in pixels reports -1 points and is returned
// unchanged, because setPointSizeF accepts only positive sizes.
QFont calloutFont(QFont font) {
    // A step below the body text.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 12.0 / 13.0);
    return font;
}

QLabel* hintLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName("hint");
    label->setFont(calloutFont(label->font()));
    QPalette ink = label->palette();
    QColor faded = ink.color(QPalette::PlaceholderText);
    // Scales the alpha the palette already has, so a placeholder colour at 0.5 ends at 0.4. The
    // result goes into WindowText because that is the role a QLabel draws its text in.
    faded.setAlphaF(faded.alphaF() * 0.8f);
    ink.setColor(QPalette::WindowText, faded);
    label->setPalette(ink);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The picture is rendered once, in the ink and at the pixel ratio found at this call. The name is
// kept as a property, since it can't be read back from the pixmap.
QLabel* symbolLabel(std::string_view symbol, double side, QWidget* parent,
                    std::optional<QColor> color) {
    auto* label = new QLabel(parent);
    label->setObjectName("symbol");
    label->setProperty("symbol", QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
    const QColor ink = color.value_or(label->palette().color(QPalette::PlaceholderText));
    label->setPixmap(QPixmap::fromImage(
        platform::qt::symbolImage(symbol, side, ink, label->devicePixelRatioF())));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

SuiteAppAvailabilityBanner::SuiteAppAvailabilityBanner(std::string appKey, QWidget* parent,
                                                       platform::NotificationCenter& center)
    : QWidget(parent), appKey_(std::move(appKey)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    const QFont callout = calloutFont(label_->font());
    label_->setFont(callout);
    // The symbol's side is the height of one line of the text beside it, so the two stay in
    // proportion at other font sizes.
    symbol_ = symbolLabel(warningSymbol, QFontMetricsF(callout).height(), this, warningInk);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    // A child widget doesn't paint its own Window colour unless this is set; without it the wash
    // below would not show.
    setAutoFillBackground(true);
    QPalette tint = palette();
    QColor wash = warningInk;
    wash.setAlpha(31);  // 12 %
    tint.setColor(QPalette::Window, wash);
    setPalette(tint);
    // Empty until the first lookup, which runs when the banner is shown.
    setAvailability(SuiteAppAvailability::available);
    activation_ = center.observe<ApplicationDidBecomeActive>(
        [weak = std::weak_ptr<int>(alive_), this](const ApplicationDidBecomeActive&) {
            // Delivery goes through the main queue, so the token is tested before anything is
            // reached through the captured pointer; once it has expired the call does nothing.
            if (weak.lock()) refresh();
        },
        platform::DispatchQueue::main());
}

// With a key that names no known application, the banner keeps whatever it showed before.
void SuiteAppAvailabilityBanner::refresh() {
    const auto app = SuiteApp::forKey(appKey_);
    if (!app) return;
    // The catalogue watches the sibling applications' launches, which the
    // lookup's choice of copy relies on.
    (void)SuiteAppsCatalog::shared();
    setAvailability(app->lookup().availability());
}

void SuiteAppAvailabilityBanner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The label's own show does not come here; a hidden banner is shown by
    // its parent, which asks again each time.
    refresh();
}

void SuiteAppAvailabilityBanner::setAvailability(SuiteAppAvailability availability) {
    const std::string text = suiteAppBannerText(appKey_, availability);
    label_->setText(QString::fromStdString(text));
    // Folded rather than hidden, so that showing the window still reaches the
    // banner and looks the application up.
    symbol_->setVisible(!text.empty());
    label_->setVisible(!text.empty());
    // Hiding the two labels would still leave the layout's margins, 8 above and 8 below; a maximum
    // of 0 folds those away too. QWIDGETSIZE_MAX is Qt's value for no limit.
    setMaximumHeight(text.empty() ? 0 : QWIDGETSIZE_MAX);
}

QString SuiteAppAvailabilityBanner::text() const {
    return label_->text();
}

SuiteAppEmptyState::SuiteAppEmptyState(std::string appKey, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SuiteAppAvailabilityBanner(appKey, this));
    // This stretch and the one at the end share the spare height equally, which centres the symbol
    // and texts in the space below the banner.
    column->addStretch(1);
    column->addWidget(symbolLabel(suiteAppEmptySymbol(appKey), 48, this));
    column->addSpacing(16);
    auto* title = secondaryLabel(
        QString::fromStdString(platform::L10n::text("No documents", "No documents")), this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    if (const std::string hint = suiteAppEmptyHint(appKey); !hint.empty()) {
        column->addSpacing(16);
        column->addWidget(hintLabel(QString::fromStdString(hint), this));
    }
    column->addStretch(1);
}

SuiteDocumentInfoBar::SuiteDocumentInfoBar(SelectionManager& selection, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(barHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    symbol_ = symbolLabel(suiteDocumentSymbol, 11, this);
    row->addWidget(symbol_);
    name_ = new QLabel(this);
    QFont nameFont = name_->font();
    nameFont.setPixelSize(11);
    nameFont.setWeight(QFont::Medium);
    name_->setFont(nameFont);
    row->addWidget(name_);
    details_ = secondaryLabel(QString(), this);
    QFont detailFont = details_->font();
    detailFont.setPixelSize(11);
    details_->setFont(detailFont);
    row->addWidget(details_);
    row->addStretch(1);
    observer_ = selection.selectedImageURL.subscribe(
        [this](const std::optional<platform::URL>& url) { showEntry(url); },
        {.deliverOnMain = true});
    // Fills the bar before the constructor returns, whenever the subscription makes its first
    // delivery.
    showEntry(selection.selectedImageURL.get());
}

// A selected URL without a catalogue entry is treated like no selection: the labels are emptied
// and hidden, while the bar keeps its fixed height.
void SuiteDocumentInfoBar::showEntry(const std::optional<platform::URL>& url) {
    std::optional<SuiteCatalogEntry> entry;
    if (url) entry = SuiteDocumentGrid::shared().catalogEntry(*url);
    symbol_->setVisible(entry.has_value());
    name_->setVisible(entry.has_value());
    details_->setVisible(entry.has_value());
    if (!entry) {
        // Must be emptied along with the label, or the next resize would write the old name back
        // through fitName.
        fullName_.clear();
        name_->clear();
        details_->clear();
        setToolTip(QString());
        return;
    }
    const auto texts = suiteDocumentBarTexts(*entry);
    // One line, cut in the middle when the bar is narrow.
    fullName_ = QString::fromStdString(texts.name);
    details_->setText(QString::fromStdString(texts.details));
    // Has to come after the full name and the details are set, as it shortens the one by the width
    // of the other.
    fitName();
    setToolTip(QString::fromStdString(texts.tooltip));
}

// Cuts from the stored full name, not from the label's text, so a widened bar regains the letters
// lost earlier. In a bar 300 wide with a symbol of 11 and details of 100, the name gets 300 - 16 -
// 11 - 100 - 24 = 149.
void SuiteDocumentInfoBar::fitName() {
    if (fullName_.isEmpty()) return;
    // What the margins, the symbol, the details and the gaps beside them leave.
    const int room = width() - 8 - 8 - symbol_->sizeHint().width() -
                     details_->fontMetrics().horizontalAdvance(details_->text()) - 3 * 8;
    name_->setText(name_->fontMetrics().elidedText(fullName_, Qt::ElideMiddle, std::max(room, 0)));
}

void SuiteDocumentInfoBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitName();
}

// Gives the name as displayed, so possibly shortened in the middle, and an empty string when no
// document is shown.
QString SuiteDocumentInfoBar::text() const {
    if (name_->text().isEmpty()) return {};
    return name_->text() + " · " + details_->text();
}

SuiteNodeToolbarCount::SuiteNodeToolbarCount(std::string appKey, SuiteAppsCatalog& catalog,
                                             QWidget* parent)
    : QWidget(parent), appKey_(std::move(appKey)), catalog_(catalog) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = secondaryLabel(QString(), this);
    row->addWidget(label_);
    // The current value is skipped here, so the direct call below does the first fill. The
    // delivered value is ignored: refresh looks the node up in the catalogue again.
    observer_ = catalog_.nodes.subscribe([this](const auto&) { refresh(); },
                                         {.skipCurrent = true, .deliverOnMain = true});
    refresh();
}

// Hiding doesn't end the subscription, so the count reappears once the catalogue has a node for
// the key again.
void SuiteNodeToolbarCount::refresh() {
    const auto node = catalog_.node(appKey_);
    if (!node) {
        label_->clear();
        setVisible(false);
        return;
    }
    label_->setText(QString::fromStdString(suiteNodeToolbarCountText(node->count)));
    label_->setToolTip(QString::fromStdString(suiteAppRowTooltip(node->app.name)));
    setVisible(true);
}

QString SuiteNodeToolbarCount::text() const {
    return label_->text();
}

}  // namespace quillmarsh
