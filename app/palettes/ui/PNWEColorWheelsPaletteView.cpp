/*
 * Builds the palette's widgets once and afterwards only updates them. Each wheel gets a column
 * that makes its wheel the active one on a press and has a button to reset it. The buttons act on
 * the view model, and its observer calls refresh(), which sets the footer text, the enabled state
 * and the opacity from the model's current values.
 */
#include "app/palettes/ui/PNWEColorWheelsPaletteView.hpp"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/palettes/PaletteSymbols.hpp"
#include "app/palettes/ui/MGPaletteControls.hpp"
#include "app/palettes/ui/PNWEColorWheelFace.hpp"
#include "camera-raw/DevelopPayloadSupport.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

QColor grey(double v) {
    return QColor::fromRgbF(v, v, v);
}

// Works on a copy of the widget's palette and sets both text roles, as labels draw with WindowText
// and buttons with ButtonText.
void setForeground(QWidget* w, double level) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, grey(level));
    palette.setColor(QPalette::ButtonText, grey(level));
    w->setPalette(palette);
}

// A column takes a click anywhere as the choice of its wheel.
class WheelColumn final : public QWidget {
public:
    // index picks from the symbol and name tables unchecked, so it must be 0 to 3; the palette's
    // constructor filters it.
    WheelColumn(PNWEColorWheelsVM& vm, int index, QWidget* parent)
        : QWidget(parent), vm_(vm), index_(index) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 4, 4, 4);
        column->setSpacing(4);
        auto* header = new QHBoxLayout;
        header->setContentsMargins(6, 2, 6, 0);
        header->setSpacing(2);
        auto* symbol = new QLabel(this);
        symbol->setObjectName(QString("pnwe.colorwheels.symbol.%1").arg(index));
        symbol->setPixmap(QPixmap::fromImage(
            platform::qt::symbolImage(palettesymbols::wheelHeaders[static_cast<std::size_t>(index)],
                                      12, grey(0.55), devicePixelRatioF())));
        // Same width as the reset button at the other end, so that the stretches keep the name in
        // the middle.
        symbol->setFixedWidth(22);
        symbol->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->addWidget(symbol);
        header->addStretch();
        auto* name = new QLabel(
            QString::fromUtf8(cameraraw::colorWheelNames[static_cast<std::size_t>(index)].data()),
            this);
        QFont font = name->font();
        font.setPointSizeF(13);
        font.setWeight(QFont::Medium);
        name->setFont(font);
        header->addWidget(name);
        header->addStretch();
        auto* reset = new QToolButton(this);
        reset->setAutoRaise(true);
        setPaletteSymbol(reset, palettesymbols::reset, 12, grey(0.55));
        reset->setFixedWidth(22);
        reset->setToolTip("Reset this wheel");
        reset->setObjectName(QString("pnwe.colorwheels.resetwheel.%1").arg(index));
        setForeground(reset, 0.55);
        QObject::connect(reset, &QToolButton::clicked, this, [this] { vm_.resetWheel(index_); });
        header->addWidget(reset);
        column->addLayout(header);
        column->addWidget(new PNWEColorWheelFace(vm, index, this));
    }

protected:
    // Presses that a child ignores arrive here too, among them those PNWEColorWheelFace passes to
    // its base class.
    void mousePressEvent(QMouseEvent* event) override {
        vm_.setActiveWheel(index_);
        QWidget::mousePressEvent(event);
    }

private:
    PNWEColorWheelsVM& vm_;
    int index_;
};

}  // namespace

PNWEColorWheelsPaletteView::PNWEColorWheelsPaletteView(PNWEColorWheelsVM& vm,
                                                       std::vector<int> visibleWheels, bool compact,
                                                       QWidget* parent)
    : QWidget(parent), vm_(vm), dim_(new QGraphicsOpacityEffect(this)) {
    setForeground(this, 0.85);
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 8, 8, 6);
    row->setSpacing(6);
    row->setAlignment(Qt::AlignTop);
    // Columns appear in the order given; indices outside 0 to 3 are skipped, and a repeated one
    // gets a second column.
    for (int index : visibleWheels)
        if (index >= 0 && index < 4) row->addWidget(new WheelColumn(vm, index, this));
    body->addLayout(row);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet("color: rgba(0, 0, 0, 153);");
    body->addWidget(divider);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 6, 10, 6);
    footer->setSpacing(8);
    footer_ = new QLabel(this);
    QFont small = footer_->font();
    small.setPointSizeF(10);
    footer_->setFont(small);
    setForeground(footer_, 0.55);
    footer->addWidget(footer_, 1);
    reset_ = new QPushButton("Reset", this);
    reset_->setObjectName("pnwe.colorwheels.reset");
    QFont buttonFont = reset_->font();
    buttonFont.setPointSizeF(11);
    reset_->setFont(buttonFont);
    QObject::connect(reset_, &QPushButton::clicked, this, [this] {
        // The reset comes first, so that the change is announced after it.
        vm_.resetAll();
        vm_.emitLiveChange();
    });
    footer->addWidget(reset_);
    body->addLayout(footer);
    // With faces 160 wide, four columns take 4 × 168 + 3 × 6 + 16 = 706 of the 712 points. Compact
    // leaves the width to the layout.
    if (!compact) setFixedWidth(712);
    setGraphicsEffect(dim_);
    observation_ = vm_.observe([this] { refresh(); });
    // Sets the first state; it uses footer_, reset_ and dim_, so all three must exist by now.
    refresh();
}

PNWEColorWheelsPaletteView::~PNWEColorWheelsPaletteView() = default;

void PNWEColorWheelsPaletteView::refresh() {
    footer_->setText(vm_.statusNote().empty() ? QString::fromUtf8(colorWheelsHelpLine)
                                              : QString::fromStdString(vm_.statusNote()));
    reset_->setEnabled(!vm_.isNeutral());
    // Disabling the view disables its children too, which reaches each face as EnabledChange. The
    // Reset button's own flag is separate: with neutral wheels it stays off when the view is
    // enabled again.
    setEnabled(vm_.isPhoto());
    dim_->setOpacity(vm_.isPhoto() ? 1.0 : 0.55);
}

void PNWEColorWheelsPaletteView::hideEvent(QHideEvent* event) {
    // Hiding can interrupt a drag whose release then never arrives, so an open gesture is ended
    // here.
    vm_.finishGesture();
    QWidget::hideEvent(event);
}

}  // namespace quillmarsh
