#include "app/palettes/ui/MGToolboxPaletteView.hpp"

#include <QToolButton>
#include <QVBoxLayout>

#include "app/palettes/MGPaletteController.hpp"
#include "app/palettes/PNWEColorWheelsVM.hpp"
#include "app/palettes/PNWEHSLCurvesVM.hpp"
#include "app/palettes/ui/MGPalettePanel.hpp"
#include "app/palettes/ui/PNWEColorWheelsPaletteView.hpp"
#include "app/palettes/ui/PNWEHSLCurvesPaletteView.hpp"

namespace quillmarsh {

namespace {

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

QIcon toolIcon(const MGToolboxTool& tool) {
    for (std::string_view name : tool.symbols)
        if (!name.empty())
            if (QIcon icon = QIcon::fromTheme(text(name)); !icon.isNull()) return icon;
    return {};
}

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
    close->setText(QString::fromUtf8("\u00D7"));
    close->setAccessibleName("Close");
    close->setFixedSize(40, 26);
    QObject::connect(close, &QToolButton::clicked, this, [this] { palette_.closeClicked(); });
    column->addWidget(close, 0, Qt::AlignHCenter);
    for (std::size_t i = 0; i < toolboxTools.size(); ++i) {
        const MGToolboxTool& tool = toolboxTools[i];
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setFixedSize(40, 40);
        if (const QIcon icon = toolIcon(tool); !icon.isNull()) {
            button->setIcon(icon);
            button->setIconSize(QSize(17, 17));
        } else {
            button->setText(text(tool.fallback));
        }
        button->setToolTip(QString::fromStdString(tool.toolTip()));
        button->setAccessibleName(text(tool.label));
        button->setObjectName(QString::fromStdString(tool.accessibilityIdentifier()));
        QObject::connect(button, &QToolButton::clicked, this,
                         [this, i] { palette_.toolClicked(i); });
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
         [] { return currentPaletteScreens(); }});
}

}  // namespace quillmarsh
