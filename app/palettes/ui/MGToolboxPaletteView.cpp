#include "app/palettes/ui/MGToolboxPaletteView.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/palettes/MGPaletteController.hpp"
#include "app/palettes/PNWEColorWheelsVM.hpp"
#include "app/palettes/PNWEHSLCurvesVM.hpp"
#include "app/palettes/PaletteSymbols.hpp"
#include "app/palettes/ui/MGPaletteControls.hpp"
#include "app/palettes/ui/MGPalettePanel.hpp"
#include "app/palettes/ui/PNWEColorWheelsPaletteView.hpp"
#include "app/palettes/ui/PNWEHSLCurvesPaletteView.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

QString qtText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

constexpr int glyphSize = 17;

// A tool button that draws itself: a plate while selected or hovered, the
// tool's icon (or its fallback text) in white.
class MGToolboxButton final : public QToolButton {
public:
    MGToolboxButton(const MGToolboxTool& tool, QWidget* parent)
        : QToolButton(parent), glyph_(tool.icon), fallbackGlyph_(qtText(tool.fallback)) {
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const bool hovered = underMouse();
        if (isChecked() || hovered) {
            QPainterPath plate;
            plate.addRoundedRect(QRectF(rect()), 9, 9);
            p.fillPath(plate, QColor::fromRgbF(1, 1, 1, isChecked() ? 0.28 : 0.1));
        }
        if (const QImage glyph =
                platform::qt::symbolImage(glyph_, glyphSize, Qt::white, devicePixelRatioF());
            !glyph.isNull()) {
            p.drawImage(QPoint((width() - glyphSize) / 2, (height() - glyphSize) / 2), glyph);
            return;
        }
        QFont font = p.font();
        font.setPointSizeF(17);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, fallbackGlyph_);
    }
    void enterEvent(QEnterEvent* event) override {
        QToolButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QToolButton::leaveEvent(event);
        update();
    }

private:
    std::string_view glyph_;
    QString fallbackGlyph_;
};

}  // namespace

MGToolboxPaletteView::MGToolboxPaletteView(MGToolboxPalette& palette, QWidget* parent)
    : QWidget(parent), palette_(palette) {
    setFixedSize(static_cast<int>(toolboxWidth),
                 static_cast<int>(toolboxHeight(toolboxTools.size())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 2);
    column->setSpacing(6);
    auto* close = new QToolButton(this);
    close->setAutoRaise(true);
    setPaletteSymbol(close, palettesymbols::close, 11, QColor::fromRgbF(1, 1, 1, 0.55));
    close->setStyleSheet("QToolButton { border: none; }");
    close->setAccessibleName("Close");
    close->setFixedSize(40, 26);
    QObject::connect(close, &QToolButton::clicked, this, [this] { palette_.closeClicked(); });
    column->addWidget(close, 0, Qt::AlignHCenter);
    for (std::size_t i = 0; i < toolboxTools.size(); ++i) {
        const MGToolboxTool& tool = toolboxTools[i];
        auto* button = new MGToolboxButton(tool, this);
        button->setCheckable(true);
        button->setFixedSize(40, 40);
        button->setToolTip(QString::fromStdString(tool.toolTip()));
        button->setAccessibleName(qtText(tool.label));
        button->setObjectName(QString::fromStdString(tool.accessibilityIdentifier()));
        QObject::connect(button, &QToolButton::clicked, this, [this, i] {
            palette_.toolClicked(i);
            refresh();  // a click on the active tool unchecked its button
        });
        buttons_.push_back(button);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    observation_ = palette_.observe([this] { refresh(); });
    refresh();
}

void MGToolboxPaletteView::refresh() {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const bool selected = palette_.selectedTools()[i];
        buttons_[i]->setChecked(selected);
        buttons_[i]->setAccessibleDescription(selected ? "selected" : "");
    }
}

void installPalettePanels() {
    MGPaletteController::setEnvironment(
        {[](const MGPaletteEnvironment::PanelRequest& request)
             -> std::unique_ptr<MGPalettePanelPort> {
             QWidget* content = nullptr;
             switch (request.content) {
                 case MGPaletteEnvironment::Content::colorGrading:
                     content = new PNWEColorWheelsPaletteView(PNWEColorWheelsVM::shared());
                     break;
                 case MGPaletteEnvironment::Content::hslCurves:
                     content = new PNWEHSLCurvesPaletteView(PNWEHSLCurvesVM::shared());
                     break;
                 case MGPaletteEnvironment::Content::tools:
                     content = new MGToolboxPaletteView(MGToolboxPalette::shared());
                     break;
             }
             return std::make_unique<MGPalettePanel>(request, content);
         },
         [] { return currentPaletteScreens(); }, [] { return currentMainWindowFrame(); }});
}

}  // namespace quillmarsh
