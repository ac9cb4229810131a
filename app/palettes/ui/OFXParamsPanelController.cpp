#include "app/palettes/ui/OFXParamsPanelController.hpp"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "app/log/BufferedLogger.hpp"
#include "app/palettes/MGPaletteController.hpp"
#include "app/palettes/OFXParameterRows.hpp"
#include "app/palettes/PaletteSymbols.hpp"
#include "app/palettes/ui/MGPaletteControls.hpp"
#include "app/palettes/ui/MGPalettePanel.hpp"
#include "app/palettes/ui/OFXPresetImages.hpp"
#include "ofx-host/OFXPluginPresets.hpp"
#include "platform/AlertSound.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"
#include "platform/qt/ElidedLabel.hpp"

namespace quillmarsh {

namespace {

using ofxhost::OFXParamDescriptor;
using ofxhost::OFXParamDictionary;
using ofxhost::OFXParamList;

constexpr int sliderSteps = 1000;

// A menu style whose item icons are `side` points square.
class ThumbnailMenuStyle final : public QProxyStyle {
public:
    explicit ThumbnailMenuStyle(int side) : side_(side) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_SmallIconSize) return side_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int side_;
};

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QFont smallFont(const QWidget* w, double points) {
    QFont font = w->font();
    font.setPointSizeF(points);
    return font;
}

void setSwatch(QToolButton* well, const std::array<double, 4>& c) {
    const QColor colour = QColor::fromRgbF(c[0], c[1], c[2], c[3]);
    well->setStyleSheet(QString("background-color: %1; border-radius: 3px;").arg(colour.name()));
    well->setProperty("rgba", QVariantList{c[0], c[1], c[2], c[3]});
}

}  // namespace

OFXParamsPanelController::OFXParamsPanelController(
    ofxhost::MGOFXHost& host, std::string pluginIdentifier, std::string pluginLabel,
    const OFXParamDictionary& values, OnChanged onChanged, std::function<void()> onClosed)
    : pluginIdentifier_(std::move(pluginIdentifier)),
      pluginLabel_(std::move(pluginLabel)),
      onChanged_(std::move(onChanged)),
      onClosed_(std::move(onClosed)) {
    ofxhost::OFXParamValueFlow::Rows rows;
    rows.refreshControls = [this](const std::string& name) { refreshControls(name); };
    rows.updateResetTint = [this](const std::string& name) { updateResetTint(name); };
    rows.hasPopup = [this](const std::string& name) {
        const auto it = controls_.find(name);
        return it != controls_.end() && it->second.popup;
    };
    rows.replacePopupItems = [this](const std::string& name,
                                    const std::vector<std::string>& items) {
        const auto it = controls_.find(name);
        if (it == controls_.end() || !it->second.popup) return;
        suppressCallbacks_ = true;
        it->second.popup->clear();
        for (const auto& item : items) it->second.popup->addItem(text(item));
        suppressCallbacks_ = false;
    };
    rows.setEnabled = [this](const std::string& name, bool enabled,
                             const std::vector<std::string>& options) {
        setEnabled(name, enabled, options);
    };
    rows.setRowHidden = [this](const std::string& name, bool hidden) {
        const auto it = controls_.find(name);
        if (it == controls_.end() || !it->second.row || it->second.row->isHidden() == hidden)
            return false;
        it->second.row->setHidden(hidden);
        return true;
    };
    rows.fitWindow = [this] { fitWindow(); };
    rows.showStatus = [this](const std::string& message) { status_.show(message); };
    flow_ = std::make_unique<ofxhost::OFXParamValueFlow>(
        host, pluginIdentifier_, values,
        [this](const OFXParamDictionary& changed, bool final) {
            if (onChanged_) onChanged_(changed, final);
        },
        rows);
    for (const auto& d : flow_->params()) descriptors_[d.name] = d;

    buildBody();
    MGPaletteEnvironment::PanelRequest request{MGPaletteEnvironment::Content::colorGrading,
                                               pluginLabel_,
                                               ofxpalette::width,
                                               240,
                                               "",
                                               [this] { close(); }};
    panel_ = std::make_unique<MGPalettePanel>(request, body_);
    panel_->setMinimumSize(static_cast<int>(ofxpalette::width), 240);
    panel_->chrome()->setMenuBuilder([this] { return buildOptionsMenu(); });
    panel_->chrome()->addResizeGrip(true, true);
    // Resizable both ways: the body follows the panel's width.
    body_->setMinimumWidth(static_cast<int>(ofxpalette::width));
    body_->setMaximumWidth(QWIDGETSIZE_MAX);
    panel_->onMoved = [this] { savePosition(); };
    statusObservation_ = status_.observe([this] {
        statusLabel_->setText(text(status_.text()));
        statusLabel_->setToolTip(text(status_.text()));
    });
    fitWindow();
    restorePosition();
}

OFXParamsPanelController::~OFXParamsPanelController() {
    close();
    statusObservation_.cancel();
}

void OFXParamsPanelController::buildBody() {
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    presetsBar_ = new QWidget(body_);
    auto* bar = new QVBoxLayout(presetsBar_);
    bar->setContentsMargins(10, 6, 10, 0);
    bar->setSpacing(6);
    auto* presets = new QPushButton(QString::fromUtf8("Presets \u25BE"), presetsBar_);
    presets->setFont(smallFont(presets, 11));
    presets->setToolTip("Saved parameter presets for this plugin");
    QObject::connect(presets, &QPushButton::clicked, presets, [this, presets] {
        if (QMenu* menu = buildPresetsMenu()) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(presets->mapToGlobal(QPoint(0, presets->height())));
        }
    });
    bar->addWidget(presets, 0, Qt::AlignLeft);
    bar->addWidget(makePaletteDivider(presetsBar_));
    column->addWidget(presetsBar_);

    scroll_ = new MGPaletteStackScrollView(MGPaletteController::defaults(),
                                           ofxpalette::collapsedKey(pluginIdentifier_), body_);
    scroll_->sections().onSectionsChanged = [this] { fitWindow(); };
    column->addWidget(scroll_, 1);

    std::vector<std::string> previous;
    for (const auto& d : flow_->params()) {
        if (!ofxpalette::hasRow(d)) continue;
        for (const auto& header : ofxpalette::headersBetween(previous, d.groups))
            scroll_->addSection(header.level, header.path);
        previous = d.groups;
        if (QWidget* row = buildRow(d, 10 * static_cast<int>(d.groups.size()))) {
            controls_[d.name].row = row;
            scroll_->addRow(row, d.groups);
        }
    }

    scroll_->addRow(makePaletteDivider(), {});
    auto* footer = new QWidget;
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(6, 3, 6, 3);
    line->setSpacing(6);
    auto* resetAll = new QPushButton("Reset to defaults", footer);
    resetAll->setFont(smallFont(resetAll, 11));
    QObject::connect(resetAll, &QPushButton::clicked, footer,
                     [this] { flow_->resetAllToDefaults(); });
    line->addWidget(resetAll);
    statusLabel_ = new platform::qt::ElidedLabel(Qt::ElideRight, footer);
    statusLabel_->setFont(smallFont(statusLabel_, 10));
    statusLabel_->setForegroundRole(QPalette::PlaceholderText);
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(statusLabel_, 1);
    scroll_->addRow(footer, {});
}

void OFXParamsPanelController::addResetPart(QHBoxLayout* line, const std::string& name,
                                            bool enabled, Controls& controls) {
    if (!name.empty() && flow_->defaults().contains(name)) {
        auto* reset = new QToolButton;
        reset->setAutoRaise(true);
        reset->setFocusPolicy(Qt::NoFocus);
        const QString tip = text(platform::L10n::text("Reset to default", "Reset to default"));
        reset->setToolTip(tip);
        reset->setAccessibleName(tip);
        reset->setObjectName(text(name));
        reset->setEnabled(enabled);
        reset->setFixedSize(18, 18);
        QObject::connect(reset, &QToolButton::clicked, reset,
                         [this, name] { flow_->resetParameter(name); });
        controls.reset = reset;
        line->addWidget(reset);
        updateResetTint(name);
    } else {
        auto* blank = new QWidget;
        blank->setFixedSize(18, 18);
        line->addWidget(blank);
    }
}

// What every kind of row needs: its stack, indent, texts, values and controls.
struct OFXParamsPanelController::RowContext {
    QVBoxLayout* stack;
    int indent;
    QString label;
    QString hint;
    OFXParamList values;
    Controls& controls;

    QHBoxLayout* newLine() const {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(indent + 6, 3, 6, 3);
        line->setSpacing(6);
        stack->addLayout(line);
        return line;
    }
    QLabel* labelColumn(const QString& title) const {
        auto* l = new platform::qt::ElidedLabel(Qt::ElideRight);
        l->setText(title);
        l->setFont(smallFont(l, 11));
        l->setFixedWidth(static_cast<int>(ofxrows::labelWidth(indent)));
        l->setToolTip(!hint.isEmpty() ? hint : title);
        return l;
    }
};

void OFXParamsPanelController::addBooleanRow(const OFXParamDescriptor& d, RowContext& row) {
    const std::string& name = d.name;
    QHBoxLayout* line = row.newLine();
    line->addWidget(row.labelColumn(row.label));
    auto* box = new QCheckBox;
    box->setObjectName(text(name));
    box->setChecked(ofxrows::componentNumber(row.values, 0) != 0);
    box->setEnabled(d.enabled);
    box->setToolTip(row.hint);
    QObject::connect(box, &QCheckBox::toggled, box, [this, name](bool on) {
        if (!suppressCallbacks_) flow_->checkboxChanged(name, on);
    });
    row.controls.checkbox = box;
    line->addWidget(box);
    line->addStretch();
    addResetPart(line, name, d.enabled, row.controls);
}

void OFXParamsPanelController::addChoiceRow(const OFXParamDescriptor& d, RowContext& row) {
    const std::string& name = d.name;
    QHBoxLayout* line = row.newLine();
    line->addWidget(row.labelColumn(row.label));
    const auto options = d.options.value_or(std::vector<std::string>{});
    auto* popup = new QComboBox;
    popup->setObjectName(text(name));
    popup->setFont(smallFont(popup, 11));
    if (options.empty()) popup->addItem(QString::fromUtf8("\u2014"));
    for (const auto& option : options) popup->addItem(text(option));
    popup->setEnabled(d.enabled && !options.empty());
    popup->setToolTip(row.hint);
    popup->setCurrentIndex(ofxrows::choiceIndex(d, row.values));
    QObject::connect(popup, &QComboBox::activated, popup, [this, name](int index) {
        if (!suppressCallbacks_) flow_->popupChanged(name, index);
    });
    row.controls.popup = popup;
    line->addWidget(popup, 1);
    addResetPart(line, name, popup->isEnabled(), row.controls);
}

void OFXParamsPanelController::addColourRow(const OFXParamDescriptor& d, RowContext& row) {
    const std::string& name = d.name;
    using Type = ofxhost::OFXParamType;
    QHBoxLayout* line = row.newLine();
    line->addWidget(row.labelColumn(row.label));
    auto* well = new QToolButton;
    well->setObjectName(text(name));
    well->setFixedSize(44, 22);
    well->setEnabled(d.enabled);
    well->setToolTip(row.hint);
    setSwatch(well, ofxrows::colourValue(row.values));
    const bool alpha = d.kind == Type::rgba;
    QObject::connect(well, &QToolButton::clicked, well, [this, name, well, alpha] {
        const QVariantList c = well->property("rgba").toList();
        const QColor start = QColor::fromRgbF(c.value(0).toFloat(), c.value(1).toFloat(),
                                              c.value(2).toFloat(), c.value(3).toFloat());
        // The dialog's moves are the drag, its choice the mouse-up; a
        // cancel puts the colour it started from back as the final one.
        auto* dialog = new QColorDialog(start, well);
        dialog->setObjectName(text(name) + "#dialog");
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QColorDialog::ShowAlphaChannel, alpha);
        auto send = [this, name, well](const QColor& colour, bool mouseUp) {
            if (!colour.isValid() || suppressCallbacks_) return;
            const QColor rgb = colour.toRgb();
            setSwatch(well, {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()});
            flow_->colorChanged(name, rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF(), mouseUp);
        };
        auto moved = std::make_shared<bool>(false);
        QObject::connect(dialog, &QColorDialog::currentColorChanged, dialog,
                         [send, moved](const QColor& colour) {
                             *moved = true;
                             send(colour, false);
                         });
        QObject::connect(dialog, &QColorDialog::colorSelected, dialog,
                         [send](const QColor& colour) { send(colour, true); });
        QObject::connect(dialog, &QDialog::rejected, dialog, [send, start, moved] {
            if (*moved) send(start, true);
        });
        dialog->open();
    });
    row.controls.colorWell = well;
    line->addWidget(well);
    line->addStretch();
    addResetPart(line, name, d.enabled, row.controls);
}

void OFXParamsPanelController::addButtonRow(const OFXParamDescriptor& d, RowContext& row) {
    const std::string& name = d.name;
    QHBoxLayout* line = row.newLine();
    auto* button = new QPushButton(row.label);
    button->setObjectName(text(name));
    button->setFont(smallFont(button, 11));
    button->setEnabled(d.enabled);
    button->setToolTip(row.hint);
    QObject::connect(button, &QPushButton::clicked, button,
                     [this, name] { flow_->pushButtonPressed(name); });
    row.controls.button = button;
    line->addWidget(button);
    line->addStretch();
}

void OFXParamsPanelController::addTextRow(const OFXParamDescriptor& d, RowContext& row) {
    const std::string& name = d.name;
    using Type = ofxhost::OFXParamType;
    QHBoxLayout* line = row.newLine();
    line->addWidget(row.labelColumn(row.label));
    auto* field = new QLineEdit(text(ofxrows::componentText(row.values, 0)));
    field->setObjectName(text(ofxrows::controlIdentifier(name, 0)));
    field->setFont(smallFont(field, 11));
    field->setMinimumWidth(60);
    field->setEnabled(d.enabled);
    field->setToolTip(row.hint);
    QObject::connect(field, &QLineEdit::editingFinished, field, [this, name, field] {
        if (!suppressCallbacks_)
            flow_->textFieldChanged(name, 0, field->text().toStdString(), std::nullopt);
    });
    row.controls.fields.push_back(field);
    line->addWidget(field, 1);
    if (d.kind == Type::string) addResetPart(line, name, d.enabled, row.controls);
}

void OFXParamsPanelController::addNumberRows(const OFXParamDescriptor& d, RowContext& row) {
    const std::string& name = d.name;
    const bool integer = ofxhost::isIntegerParam(d.kind);
    const int n = ofxhost::componentCount(d.kind);
    for (int i = 0; i < n; ++i) {
        QHBoxLayout* line = row.newLine();
        line->addWidget(row.labelColumn(i == 0 ? row.label : QString()));
        const double v = ofxrows::componentNumber(row.values, static_cast<std::size_t>(i));
        const auto range = ofxrows::sliderRange(d, static_cast<std::size_t>(i), v);
        auto* slider = new MGPaletteSlider;
        slider->setObjectName(text(ofxrows::controlIdentifier(name, i)));
        slider->setProperty("lo", range.lo);
        slider->setProperty("hi", range.hi);
        if (integer) {
            slider->setRange(static_cast<int>(range.lo), static_cast<int>(range.hi));
            if (range.tickMarks > 0) slider->setTickPosition(QSlider::TicksBelow);
        } else {
            slider->setRange(0, sliderSteps);
        }
        slider->setEnabled(d.enabled);
        slider->setToolTip(row.hint);
        slider->setMinimumWidth(60);
        auto valueOf = [slider, integer] {
            if (integer) return static_cast<double>(slider->value());
            const double lo = slider->property("lo").toDouble();
            const double hi = slider->property("hi").toDouble();
            return lo + (hi - lo) * slider->value() / sliderSteps;
        };
        auto* field = makePaletteValueField(text(ofxrows::numberText(v, integer)));
        // Each step shows its number in the field beside the slider at once.
        auto step = [this, name, i, valueOf, field, integer](bool mouseUp) {
            if (suppressCallbacks_) return;
            flow_->sliderChanged(name, i, valueOf(), mouseUp);
            const auto value = flow_->values().find(name);
            if (value != flow_->values().end())
                field->setText(text(ofxrows::numberText(
                    ofxrows::componentNumber(value->second, static_cast<std::size_t>(i)),
                    integer)));
        };
        QObject::connect(slider, &QSlider::valueChanged, slider, [step] { step(false); });
        QObject::connect(slider, &QSlider::sliderReleased, slider, [step] { step(true); });
        field->setObjectName(text(ofxrows::controlIdentifier(name, i)));
        field->setFixedWidth(52);
        field->setEnabled(d.enabled);
        QObject::connect(field, &QLineEdit::editingFinished, field, [this, name, i, field] {
            if (suppressCallbacks_) return;
            flow_->textFieldChanged(name, i, field->text().toStdString(), sliderRange(name, i));
            // The slider moves to the number as it was taken, and the field
            // shows it.
            refreshControls(name);
        });
        row.controls.sliders.push_back(slider);
        row.controls.fields.push_back(field);
        line->addWidget(slider, 1);
        line->addWidget(field);
        addResetPart(line, i == 0 ? name : std::string(), d.enabled, row.controls);
    }
}

QWidget* OFXParamsPanelController::buildRow(const OFXParamDescriptor& d, int indent) {
    const std::string& name = d.name;
    using Type = ofxhost::OFXParamType;
    switch (d.kind) {
        case Type::none:
        case Type::unknown:
        case Type::group:
        case Type::page:
            return nullptr;
        default:
            break;
    }
    auto* widget = new QWidget;
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 1, 0, 1);
    stack->setSpacing(2);
    RowContext row{stack,
                   indent,
                   text(d.label.empty() ? name : d.label),
                   text(d.hint),
                   flow_->values().contains(name) ? flow_->values().at(name) : OFXParamList{},
                   controls_[name]};
    switch (d.kind) {
        case Type::boolean:
            addBooleanRow(d, row);
            break;
        case Type::choice:
        case Type::strChoice:
            addChoiceRow(d, row);
            break;
        case Type::rgb:
        case Type::rgba:
            addColourRow(d, row);
            break;
        case Type::pushButton:
            addButtonRow(d, row);
            break;
        case Type::string:
        case Type::custom:
            addTextRow(d, row);
            break;
        default:
            addNumberRows(d, row);
            break;
    }
    refreshControls(name);
    return widget;
}

std::pair<double, double> OFXParamsPanelController::sliderRange(const std::string& name,
                                                                int index) const {
    const auto it = controls_.find(name);
    if (it == controls_.end() || index >= static_cast<int>(it->second.sliders.size()))
        return {0, 1};
    const MGPaletteSlider* slider = it->second.sliders[static_cast<std::size_t>(index)];
    return {slider->property("lo").toDouble(), slider->property("hi").toDouble()};
}

void OFXParamsPanelController::refreshControls(const std::string& name) {
    const auto it = controls_.find(name);
    if (it == controls_.end()) return;
    Controls& c = it->second;
    const OFXParamList values =
        flow_->values().contains(name) ? flow_->values().at(name) : OFXParamList{};
    const auto d = descriptors_.find(name);
    const bool integer = d != descriptors_.end() && ofxhost::isIntegerParam(d->second.kind);
    const bool textual = d != descriptors_.end() && !ofxhost::isNumericParam(d->second.kind);
    suppressCallbacks_ = true;
    for (std::size_t i = 0; i < c.sliders.size(); ++i) {
        const double v = ofxrows::componentNumber(values, i);
        MGPaletteSlider* slider = c.sliders[i];
        if (integer) {
            slider->setValue(static_cast<int>(std::lround(v)));
        } else {
            const double lo = slider->property("lo").toDouble();
            const double hi = slider->property("hi").toDouble();
            slider->setValue(static_cast<int>(std::lround((v - lo) / (hi - lo) * sliderSteps)));
        }
    }
    for (std::size_t i = 0; i < c.fields.size(); ++i)
        c.fields[i]->setText(
            textual ? text(ofxrows::componentText(values, i))
                    : text(ofxrows::numberText(ofxrows::componentNumber(values, i), integer)));
    if (c.checkbox) c.checkbox->setChecked(ofxrows::componentNumber(values, 0) != 0);
    if (c.colorWell) setSwatch(c.colorWell, ofxrows::colourValue(values));
    if (c.popup && d != descriptors_.end())
        c.popup->setCurrentIndex(ofxrows::choiceIndex(d->second, values));
    suppressCallbacks_ = false;
    updateResetTint(name);
}

void OFXParamsPanelController::updateResetTint(const std::string& name) {
    const auto it = controls_.find(name);
    if (it == controls_.end() || !it->second.reset) return;
    QToolButton* reset = it->second.reset;
    // The accent while the parameter differs from its default.
    const QPalette& palette = reset->palette();
    setPaletteSymbol(reset, palettesymbols::resetParameter, 13,
                     flow_->isModified(name) ? palette.color(QPalette::Highlight)
                                             : palette.color(QPalette::PlaceholderText));
}

void OFXParamsPanelController::setEnabled(const std::string& name, bool enabled,
                                          const std::vector<std::string>& options) {
    const auto it = controls_.find(name);
    if (it == controls_.end()) return;
    Controls& c = it->second;
    for (auto* s : c.sliders) s->setEnabled(enabled);
    for (auto* f : c.fields) f->setEnabled(enabled);
    if (c.checkbox) c.checkbox->setEnabled(enabled);
    if (c.colorWell) c.colorWell->setEnabled(enabled);
    if (c.button) c.button->setEnabled(enabled);
    if (c.popup) c.popup->setEnabled(enabled && !options.empty());
    if (c.reset) c.reset->setEnabled(enabled && (!c.popup || !options.empty()));
}

void OFXParamsPanelController::fitWindow() {
    if (!panel_) return;
    std::optional<double> screenHeight;
    if (QScreen* screen = panel_->screen() ? panel_->screen() : QGuiApplication::primaryScreen())
        screenHeight = screen->availableGeometry().height();
    const QWidget* document = scroll_->widget();
    const double height = ofxpalette::preferredHeight(presetsBar_->sizeHint().height(),
                                                      document->sizeHint().height(), screenHeight);
    if (std::fabs(height - panel_->height()) <= 0.5) return;
    // The top edge stays where it is.
    panel_->resize(panel_->width(), static_cast<int>(std::lround(height)));
}

void OFXParamsPanelController::savePosition() const {
    if (!panel_ || !panel_->isVisible()) return;
    const PaletteRect frame = panel_->frame();
    char stored[64];
    std::snprintf(stored, sizeof stored, "{%g, %g}", frame.x, frame.y);
    MGPaletteController::defaults().set(ofxpalette::topLeftKey, platform::Value(stored));
}

void OFXParamsPanelController::restorePosition() {
    std::optional<PalettePoint> stored;
    if (const auto saved = MGPaletteController::defaults().stringForKey(ofxpalette::topLeftKey)) {
        double x = 0, y = 0;
        if (std::sscanf(saved->c_str(), "{%lf, %lf}", &x, &y) != 2) x = y = 0;
        stored = PalettePoint{x, y};
    }
    const PaletteRect frame = panel_->frame();
    if (const auto origin =
            ofxpalette::restoredOrigin(stored, frame.width, frame.height, currentPaletteScreens()))
        panel_->setOrigin(*origin);
    else
        panel_->centre();
}

void OFXParamsPanelController::apply(const OFXParamDictionary& values) {
    flow_->apply(values);
}

void OFXParamsPanelController::close() {
    if (closed_) return;
    closed_ = true;
    status_.show("");
    flow_->close();
    if (panel_) panel_->hide();
    if (onClosed_) onClosed_();
}

QMenu* OFXParamsPanelController::buildOptionsMenu() {
    auto* menu = new QMenu;
    menu->addAction("Reset to defaults", menu, [this] { flow_->resetAllToDefaults(); });
    menu->addSeparator();
    menu->addAction("Expand all", menu, [this] { scroll_->setAllExpanded(true); });
    menu->addAction("Collapse all", menu, [this] { scroll_->setAllExpanded(false); });
    menu->addSeparator();
    menu->addAction("Close", menu, [this] { close(); });
    return menu;
}

QMenu* OFXParamsPanelController::buildPresetsMenu() {
    using Kind = ofxhost::OFXPresetMenuItem::Kind;
    auto* menu = new QMenu;
    QMenu* manage = nullptr;
    bool thumbnails = false;
    for (const auto& item :
         ofxhost::OFXPluginPresets::menuItems(pluginIdentifier_, flow_->valuesToSend())) {
        switch (item.kind) {
            case Kind::preset: {
                QAction* action = menu->addAction(
                    text(item.title), menu,
                    [this, file = item.file, title = item.title] { applyPreset(file, title); });
                if (item.image) {
                    const QImage thumbnail =
                        presetThumbnailImage(*item.image, presetThumbnailHeight);
                    if (!thumbnail.isNull()) {
                        action->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
                        thumbnails = true;
                    }
                }
                action->setCheckable(true);
                action->setChecked(item.checked);
                break;
            }
            case Kind::noPresets:
                menu->addAction(text(item.title))->setEnabled(false);
                break;
            case Kind::separator:
                menu->addSeparator();
                break;
            case Kind::save:
                menu->addAction(text(item.title), menu, [this] { savePreset(); });
                break;
            case Kind::manage:
                manage = menu->addMenu(text(item.title));
                break;
            case Kind::remove:
                if (manage)
                    manage->addAction(text(item.title), manage, [file = item.file] {
                        ofxhost::OFXPluginPresets::remove(file);
                    });
                break;
        }
    }
    // Qt menus draw icons in a square of the small icon size: one of the
    // thumbnail's height.
    if (thumbnails) {
        auto* style = new ThumbnailMenuStyle(static_cast<int>(presetThumbnailHeight));
        style->setParent(menu);
        menu->setStyle(style);
    }
    return menu;
}

void OFXParamsPanelController::applyPreset(const std::filesystem::path& file,
                                           const std::string& title) {
    const auto values = ofxhost::OFXPluginPresets::loadValues(file);
    if (!values) {
        platform::playAlertSound();
        return;
    }
    flow_->applyAndReport(*values);
    BufferedLogger::log("\U0001F39B\uFE0F OFX preset applied: \u201C" + title + "\u201D \u2192 " +
                        pluginIdentifier_);
}

void OFXParamsPanelController::savePreset() {
    const OFXParamDictionary values = flow_->valuesToSend();
    const std::string suggested =
        ofxhost::OFXPluginPresets::suggestedPresetName(pluginIdentifier_, pluginLabel_, values);
    const std::weak_ptr<bool> alive = alive_;
    auto write = [this, alive, values](const std::string& name,
                                       std::optional<cameraraw::MGDevelopedImage> snapshot) {
        if (alive.expired()) return;
        // A snapshot without PNG bytes still counts as a thumbnail given: the
        // store then drops the older one.
        std::optional<platform::Data> png;
        if (snapshot) png = pngDataOfImage(*snapshot).value_or(platform::Data{});
        if (ofxhost::OFXPluginPresets::save(name, pluginIdentifier_, values, png))
            status_.show(std::string());
        else
            status_.show("\u26A0\uFE0F Could not save preset \u201C" + name + "\u201D");
    };
    auto named = [this, alive, write](const std::string& name) {
        if (alive.expired()) return;
        if (!onRequestSnapshot) return write(name, std::nullopt);
        onRequestSnapshot(presetSnapshotLongEdge,
                          [write, name](std::optional<cameraraw::MGDevelopedImage> snapshot) {
                              write(name, std::move(snapshot));
                          });
    };
    // A blank answer from the dialog ends the save; the suggested name is
    // saved as it is, so a blank one fails and says so.
    if (onRequestPresetName)
        onRequestPresetName(suggested, [named](std::optional<std::string> answer) {
            if (!answer) return;
            const std::string name = platform::Text::trimWhitespace(*answer);
            if (!name.empty()) named(name);
        });
    else
        named(suggested);
}

}  // namespace quillmarsh
