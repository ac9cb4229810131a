#include "raw-editor/ui/RawEditAccessible.hpp"

#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QPointer>

#include "platform/qt/QtAccessibleFactory.hpp"
#include "raw-editor/ui/RawEditWidget.hpp"

namespace cameraraw {

namespace {

class RawEditAccessibleItem : public QAccessibleInterface,
                              public QAccessibleActionInterface,
                              public QAccessibleValueInterface {
public:
    RawEditAccessibleItem(RawEditWidget* widget, MGRawAXItem item)
        : widget_(widget), item_(std::move(item)) {}

    void adopt(MGRawAXItem item) { item_ = std::move(item); }

    bool isValid() const override { return widget_ && refresh(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return widget_ && widget_->window() ? widget_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return widget_ ? QAccessible::queryAccessibleInterface(widget_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        refresh();
        switch (t) {
            case QAccessible::Name:
                return QString::fromStdString(item_.label);
            case QAccessible::Value:
                return QString::fromStdString(item_.value);
            case QAccessible::Help:
                return QString::fromUtf8(help());
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        refresh();
        const MGRect& r = item_.visibleRect;
        if (!widget_ || r.empty()) return {};
        const QPoint topLeft =
            widget_->mapToGlobal(QPoint(static_cast<int>(r.left), static_cast<int>(r.top)));
        return {topLeft, QSize(static_cast<int>(r.width()), static_cast<int>(r.height()))};
    }

    QAccessible::Role role() const override {
        switch (item_.kind) {
            case MGRawAXKind::picture:
                return item_.wheel < 0 ? QAccessible::Graphic : QAccessible::Indicator;
            case MGRawAXKind::slider:
                return QAccessible::Slider;
            case MGRawAXKind::checkBox:
            case MGRawAXKind::powerSwitch:
                return QAccessible::CheckBox;
            case MGRawAXKind::tool:
                return QAccessible::RadioButton;
            case MGRawAXKind::popUp:
                return QAccessible::ComboBox;
            case MGRawAXKind::menuItem:
                return QAccessible::MenuItem;
            case MGRawAXKind::button:
            case MGRawAXKind::stepper:
                break;
        }
        return QAccessible::Button;
    }

    QAccessible::State state() const override {
        refresh();
        QAccessible::State s;
        s.disabled = !item_.enabled;
        s.invisible = item_.visibleRect.empty();
        switch (item_.kind) {
            case MGRawAXKind::checkBox:
            case MGRawAXKind::powerSwitch:
            case MGRawAXKind::tool:
                s.checkable = true;
                s.checked = item_.on;
                break;
            case MGRawAXKind::menuItem:
                s.selectable = true;
                s.selected = item_.on;
                break;
            case MGRawAXKind::button:
                s.expanded = MGRawButton::sectionHeaders.contains(item_.code) && item_.on;
                s.collapsed = MGRawButton::sectionHeaders.contains(item_.code) && !item_.on;
                break;
            default:
                break;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::ValueInterface && item_.kind == MGRawAXKind::slider)
            return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (item_.kind == MGRawAXKind::slider) return {increaseAction(), decreaseAction()};
        if (static_cast<int>(item_.kind) >= 2) return {pressAction()};
        return {};
    }
    void doAction(const QString& name) override {
        if (!widget_ || !refresh()) return;
        MGDaveRodEditView& view = widget_->view();
        if (name == pressAction() && static_cast<int>(item_.kind) >= 2 && item_.enabled) {
            view.handleEvent([&] { view.axPerformCode(item_.code); });
        } else if (item_.kind == MGRawAXKind::slider &&
                   (name == increaseAction() || name == decreaseAction())) {
            const double step = name == increaseAction() ? stepSize() : -stepSize();
            setCurrentValue(currentValue().toDouble() + step);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QVariant currentValue() const override {
        if (!widget_ || !refresh()) return 0.0;
        const MGDaveRodEditView& view = widget_->view();
        return item_.slider >= 0 ? view.axSliderValue(item_.slider)
                                 : view.axGradingLuma(item_.wheel);
    }
    void setCurrentValue(const QVariant& value) override {
        if (!widget_ || !refresh() || !value.canConvert<double>()) return;
        MGDaveRodEditView& view = widget_->view();
        const float v = static_cast<float>(value.toDouble());
        view.handleEvent([&] {
            if (item_.slider >= 0)
                view.axSetSlider(item_.slider, v);
            else
                view.axSetGradingLuma(item_.wheel, v);
        });
    }
    QVariant maximumValue() const override {
        return item_.slider >= 0 ? kMGAdjustSliders[static_cast<std::size_t>(item_.slider)].maxValue
                                 : 2.0f;
    }
    QVariant minimumValue() const override {
        return item_.slider >= 0 ? kMGAdjustSliders[static_cast<std::size_t>(item_.slider)].minValue
                                 : -2.0f;
    }
    QVariant minimumStepSize() const override { return stepSize(); }

private:
    bool refresh() const { return widget_ && widget_->view().axRefreshItem(item_); }
    double stepSize() const {
        if (item_.slider < 0) return 0.1;
        if (kMGAdjustSliders[static_cast<std::size_t>(item_.slider)].decimals == 0) return 1.0;
        return widget_ ? widget_->view().traits().axDecimalSliderStep : 0.05;
    }
    const char* help() const {
        if (item_.kind == MGRawAXKind::slider)
            return item_.slider >= 0 ? "Double-click the row to reset"
                                     : "Double-click the track to recentre";
        if (item_.kind == MGRawAXKind::picture && item_.wheel >= 0)
            return "Drag inside the wheel to tint this range; double-click it to recentre";
        if (item_.kind == MGRawAXKind::stepper) return "Press to step to the next value";
        return "";
    }

    QPointer<RawEditWidget> widget_;
    mutable MGRawAXItem item_;
};

// The system-engine editor's element: the main editor's, with that
// variant's steps.
class SystemEngineAXElement final : public RawEditAccessibleItem {
public:
    using RawEditAccessibleItem::RawEditAccessibleItem;
};

RawEditAccessibleItem* newAccessibleItem(RawEditWidget* widget, MGRawAXItem item) {
    if (widget->view().variant() == EditorVariant::systemEngine)
        return new SystemEngineAXElement(widget, std::move(item));
    return new RawEditAccessibleItem(widget, std::move(item));
}

QAccessibleInterface* rawEditFactory(const QString&, QObject* object) {
    if (auto* widget = dynamic_cast<RawEditWidget*>(object))
        return new RawEditAccessibleView(widget);
    return nullptr;
}

}  // namespace

void installRawEditAccessibleFactory() {
    platform::qt::installAccessibleFactoryOnce(rawEditFactory);
}

void announceRawEditValue(RawEditWidget& widget, const std::string& identifier) {
    if (!QAccessible::isActive()) return;
    auto* face =
        dynamic_cast<RawEditAccessibleView*>(QAccessible::queryAccessibleInterface(&widget));
    QAccessibleInterface* item = face ? face->interfaceFor(identifier) : nullptr;
    if (!item) return;
    QAccessibleValueChangeEvent event(item, item->text(QAccessible::Value));
    QAccessible::updateAccessibility(&event);
}

void announceRawEditLayout(RawEditWidget& widget) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(&widget, QAccessible::LocationChanged);
    QAccessible::updateAccessibility(&event);
}

RawEditAccessibleView::RawEditAccessibleView(RawEditWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Grouping, QStringLiteral("RAW editor")) {}

RawEditAccessibleView::~RawEditAccessibleView() {
    for (const auto& [id, face] : ids_) QAccessible::deleteAccessibleInterface(face);
}

RawEditWidget* RawEditAccessibleView::editWidget() const {
    return static_cast<RawEditWidget*>(widget());
}

QString RawEditAccessibleView::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) return QStringLiteral("RAW editor");
    return QAccessibleWidget::text(t);
}

std::vector<QAccessibleInterface*> RawEditAccessibleView::children() const {
    std::vector<QAccessibleInterface*> faces;
    std::map<std::string, QAccessible::Id> kept;
    for (auto& item : editWidget()->view().axItems()) {
        const std::string id = item.identifier;
        QAccessibleInterface* face = nullptr;
        if (const auto it = ids_.find(id); it != ids_.end()) {
            face = QAccessible::accessibleInterface(it->second);
            static_cast<RawEditAccessibleItem*>(face)->adopt(std::move(item));
            kept.emplace(id, it->second);
            ids_.erase(it);
        } else {
            face = newAccessibleItem(editWidget(), std::move(item));
            kept.emplace(id, QAccessible::registerAccessibleInterface(face));
        }
        faces.push_back(face);
    }
    for (const auto& [id, face] : ids_) QAccessible::deleteAccessibleInterface(face);
    ids_ = std::move(kept);
    return faces;
}

int RawEditAccessibleView::childCount() const {
    return static_cast<int>(children().size());
}

QAccessibleInterface* RawEditAccessibleView::child(int index) const {
    const auto faces = children();
    return index >= 0 && index < static_cast<int>(faces.size())
               ? faces[static_cast<std::size_t>(index)]
               : nullptr;
}

int RawEditAccessibleView::indexOfChild(const QAccessibleInterface* child) const {
    const auto faces = children();
    const auto it = std::ranges::find(faces, child);
    return it == faces.end() ? -1 : static_cast<int>(it - faces.begin());
}

QAccessibleInterface* RawEditAccessibleView::childAt(int x, int y) const {
    for (QAccessibleInterface* face : children())
        if (face->rect().contains(x, y)) return face;
    return nullptr;
}

QAccessibleInterface* RawEditAccessibleView::interfaceFor(const std::string& identifier) const {
    const auto it = ids_.find(identifier);
    return it == ids_.end() ? nullptr : QAccessible::accessibleInterface(it->second);
}

}  // namespace cameraraw
