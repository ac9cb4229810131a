#include "app/palettes/ui/PNWEHSLCurvesPaletteView.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/palettes/PNWEHSLCurvesValueRow.hpp"
#include "app/palettes/PaletteSymbols.hpp"
#include "app/palettes/ui/MGPaletteControls.hpp"
#include "app/palettes/ui/PNWEHSLCurvesRenderer.hpp"
#include "app/palettes/ui/PNWEPaletteDragSurface.hpp"

namespace quillmarsh {

namespace {

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// A borderless button showing one of the program's symbols.
QToolButton* smallButton(QWidget* parent, std::string_view symbol, double points,
                         const QString& help) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    setPaletteSymbol(button, symbol, points, parent->palette().color(QPalette::WindowText));
    button->setToolTip(help);
    return button;
}

// A mode of the picker: its short label on a small rounded plate, the
// accent's while it is the current mode.
class ModeButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QColor plate = isChecked() ? palette().color(QPalette::Highlight)
                                   : palette().color(QPalette::WindowText);
        plate.setAlphaF(isChecked() ? 0.45 : 0.08);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 3, 3);
        p.fillPath(path, plate);
        p.setPen(palette().color(QPalette::ButtonText));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

QLabel* smallLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(10);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLineEdit* valueField(QWidget* parent, const char* identifier) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(identifier);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setFixedWidth(52);
    QFont font = field->font();
    font.setPointSizeF(11);
    field->setFont(font);
    return field;
}

}  // namespace

PNWEHSLCurveBody::PNWEHSLCurveBody(PNWEHSLCurvesVM& vm, QWidget* parent)
    : QWidget(parent), vm_(vm), model_(vm), surface_(new PNWEPaletteDragSurface(this)) {
    setAccessibleName("HSL curve");
    setObjectName("pnwe.hslcurves.body");
    surface_->setHandlers(
        {[this](PalettePoint p) { model_.down(p); }, [this](PalettePoint p) { model_.dragged(p); },
         [this](PalettePoint) { model_.up(); }, [this](PalettePoint p) { model_.doubleClick(p); },
         [this](PalettePoint p) { model_.rightClick(p); }});
    observation_ = vm_.observe([this] { update(); });
}

void PNWEHSLCurveBody::resizeEvent(QResizeEvent* event) {
    surface_->setGeometry(rect());
    model_.setSize(width(), height());
    QWidget::resizeEvent(event);
}

void PNWEHSLCurveBody::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) surface_->setGesturesEnabled(isEnabled());
    QWidget::changeEvent(event);
}

void PNWEHSLCurveBody::paintEvent(QPaintEvent*) {
    const PNWEHSLCurveMode mode = vm_.mode();
    const int k = modeInfo(mode).histogramIndex;
    const auto& before = vm_.histogramsBefore()[static_cast<std::size_t>(k)];
    const auto& after = vm_.histograms()[static_cast<std::size_t>(k)];
    const auto samples = vm_.samples(mode);
    std::vector<double> xs, ys;
    for (const auto& point : vm_.currentCurve()) {
        xs.push_back(point.x);
        ys.push_back(point.y);
    }
    // The main screen's backing scale, 2 without a screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double scale = screen ? screen->devicePixelRatio() : 2;
    const auto image = PNWEHSLCurvesRenderer::curve(
        rawValue(mode), before,
        vm_.hasLivePreview() ? std::span<const std::uint32_t>(after)
                             : std::span<const std::uint32_t>(),
        samples, xs, ys, vm_.selected().value_or(-1), QSizeF(width(), height()), scale);
    if (!image) return;
    QPainter p(this);
    p.drawImage(QRectF(0, 0, width(), height()), *image);
}

PNWEHSLCurvesPaletteView::PNWEHSLCurvesPaletteView(PNWEHSLCurvesVM& vm, QWidget* parent)
    : QWidget(parent), vm_(vm) {
    setFixedWidth(460);
    setMinimumHeight(250);
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 8, 6);
    header->setSpacing(6);
    title_ = new QLabel(this);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(12);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    header->addWidget(title_);
    header->addStretch();
    for (const auto& info : hslCurveModes) {
        auto* button = new ModeButton(this);
        button->setCheckable(true);
        button->setText(text(info.shortLabel));
        button->setToolTip(text(info.title));
        button->setObjectName(QString("pnwe.hslcurves.mode.%1").arg(rawValue(info.mode)));
        button->setFixedSize(24, 16);
        QFont font = button->font();
        font.setPointSizeF(9);
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
        QObject::connect(button, &QToolButton::clicked, this, [this, mode = info.mode] {
            vm_.setMode(mode);
            // A click on the current mode unchecked its button.
            modeButtons_[static_cast<std::size_t>(rawValue(vm_.mode()))]->setChecked(true);
        });
        modeButtons_[static_cast<std::size_t>(rawValue(info.mode))] = button;
        header->addWidget(button);
    }
    auto* divider = makePaletteVerticalDivider(14, this);
    divider->setObjectName("pnwe.hslcurves.divider");
    header->addWidget(divider);
    auto* expand = smallButton(this, palettesymbols::expandCurve, 10, "Expand (not available yet)");
    expand->setEnabled(false);
    header->addWidget(expand);
    curveReset_ = smallButton(this, palettesymbols::reset, 10, "");
    curveReset_->setObjectName("pnwe.hslcurves.reset");
    QObject::connect(curveReset_, &QToolButton::clicked, this, [this] { vm_.resetCurrentCurve(); });
    header->addWidget(curveReset_);
    auto* more = smallButton(this, palettesymbols::moreCurveCommands, 11, "");
    more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more);
    menu->addAction("Reset All Curves", this, [this] { vm_.resetAllCurves(); });
    more->setMenu(menu);
    header->addWidget(more);
    body->addLayout(header);

    auto* area = new QHBoxLayout;
    area->setContentsMargins(8, 0, 8, 0);
    auto* curve = new PNWEHSLCurveBody(vm, this);
    curve->setFixedHeight(170);
    area->addWidget(curve);
    body->addLayout(area);

    auto* values = new QHBoxLayout;
    values->setContentsMargins(8, 6, 8, 6);
    values->setSpacing(6);
    auto* eyedropper = smallButton(this, palettesymbols::pickFromImage, 10,
                                   "Pick from the image (not available yet)");
    eyedropper->setEnabled(false);
    values->addWidget(eyedropper);
    swatchRow_ = new QHBoxLayout;
    swatchRow_->setSpacing(6);
    values->addLayout(swatchRow_);
    values->addStretch();
    inputLabel_ = smallLabel(this);
    values->addWidget(inputLabel_);
    input_ = valueField(this, "pnwe.hslcurves.input");
    QObject::connect(input_, &QLineEdit::returnPressed, this,
                     [this] { hslvalues::commitInput(vm_, input_->text().toStdString()); });
    values->addWidget(input_);
    outputLabel_ = smallLabel(this);
    values->addWidget(outputLabel_);
    output_ = valueField(this, "pnwe.hslcurves.output");
    QObject::connect(output_, &QLineEdit::returnPressed, this,
                     [this] { hslvalues::commitOutput(vm_, output_->text().toStdString()); });
    values->addWidget(output_);
    delete_ = smallButton(this, palettesymbols::deletePoint, 10, "Delete the selected point");
    QObject::connect(delete_, &QToolButton::clicked, this,
                     [this] { hslvalues::deleteSelected(vm_); });
    values->addWidget(delete_);
    reset_ = new QPushButton("Reset", this);
    reset_->setToolTip("Back to the neutral curves");
    reset_->setObjectName("pnwe.hslcurves.cancel");
    QFont resetFont = reset_->font();
    resetFont.setPointSizeF(11);
    reset_->setFont(resetFont);
    QObject::connect(reset_, &QPushButton::clicked, this, [this] { vm_.resetAllCurves(); });
    values->addWidget(reset_);
    body->addLayout(values);

    observation_ = vm_.observe([this] { refresh(); });
    refresh();
}

void PNWEHSLCurvesPaletteView::rebuildSwatches() {
    if (swatchMode_ == vm_.mode()) return;
    swatchMode_ = vm_.mode();
    while (QLayoutItem* item = swatchRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The black and white swatches of the luminance curve carry a faint ring
    // in the primary colour; the hue swatches none.
    const bool ringed = !modeInfo(vm_.mode()).isHueInput;
    QColor ring = palette().color(QPalette::WindowText);
    ring.setAlphaF(0.4);
    for (const auto& swatch : hslvalues::swatches(vm_.mode())) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setFixedSize(13, 13);
        button->setToolTip(text(swatch.help));
        QPixmap dot(18, 18);
        dot.fill(Qt::transparent);
        {
            QPainter p(&dot);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(QColor::fromRgbF(swatch.red, swatch.green, swatch.blue));
            // Drawn at twice the 9-point size: the 1-pixel ring is 0.5 wide.
            p.setPen(ringed ? QPen(ring, 1) : QPen(Qt::NoPen));
            p.drawEllipse(QRectF(0.5, 0.5, 17, 17));
        }
        button->setIcon(QIcon(dot));
        button->setIconSize(QSize(9, 9));
        QObject::connect(button, &QToolButton::clicked, this,
                         [this, p = swatch.position] { hslvalues::addSwatchPoint(vm_, p); });
        swatchRow_->addWidget(button);
    }
}

void PNWEHSLCurvesPaletteView::refresh() {
    const auto& info = modeInfo(vm_.mode());
    title_->setText("Curves - " + text(info.title));
    curveReset_->setToolTip("Reset the " + text(info.title) + " curve");
    for (const auto& mode : hslCurveModes) {
        QToolButton* button = modeButtons_[static_cast<std::size_t>(rawValue(mode.mode))];
        const bool current = mode.mode == vm_.mode();
        button->setChecked(current);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, !current && vm_.isModified(mode.mode)
                                                   ? palette.color(QPalette::Highlight)
                                                   : palette.color(QPalette::WindowText));
        button->setPalette(palette);
    }
    rebuildSwatches();
    inputLabel_->setText(text(hslvalues::inputLabel(vm_.mode())));
    outputLabel_->setText(text(hslvalues::outputLabel(vm_.mode())));
    const QString in = QString::fromStdString(hslvalues::inputText(vm_));
    const QString out = QString::fromStdString(hslvalues::outputText(vm_));
    if (input_->property("shown").toString() != in || in.isEmpty()) {
        input_->setText(in);
        input_->setProperty("shown", in);
    }
    if (output_->property("shown").toString() != out || out.isEmpty()) {
        output_->setText(out);
        output_->setProperty("shown", out);
    }
    input_->setEnabled(!in.isEmpty());
    output_->setEnabled(!out.isEmpty());
    delete_->setEnabled(vm_.selected().has_value());
    reset_->setEnabled(!vm_.isNeutral());
}

void PNWEHSLCurvesPaletteView::hideEvent(QHideEvent* event) {
    vm_.finishGesture();
    QWidget::hideEvent(event);
}

}  // namespace quillmarsh
