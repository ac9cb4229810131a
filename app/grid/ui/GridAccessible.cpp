/*
 * Exposes the grid's cells to assistive technology. Qt asks the installed factory for an interface
 * when it meets a grid view, and that interface then makes child interfaces for cells on demand,
 * keyed by cell address and registered with Qt under an id. Labels, frames, selection and actions
 * are read live from the view's GridAccessibility model, so the interfaces hold no copies that
 * could go stale. Fetching the cell list also deletes the interfaces of cells no longer in it, so
 * a child pointer obtained earlier may not outlive the next query.
 */
#include "app/grid/ui/GridAccessible.hpp"

#include <QAccessibleActionInterface>
#include <QPointer>

#include "app/grid/ui/SkiaGridView.hpp"
#include "platform/qt/QtAccessibleFactory.hpp"

namespace quillmarsh {

namespace {

// One cell as a leaf of the accessibility tree. It has no QObject of its own, so Qt cannot track
// its lifetime through one; GridAccessibleView registers and deletes it by id. The view is held by
// a QPointer, which turns null when the view is destroyed, and the methods that read the model
// test it first.
class GridAccessibleCell final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    GridAccessibleCell(SkiaGridView* view, std::shared_ptr<GridAXCell> cell)
        : view_(view), cell_(std::move(cell)) {}

    // Becomes false once the view is gone or the model no longer finds an item for the cell.
    bool isValid() const override { return view_ && model().item(*cell_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!view_) return {};
        switch (t) {
            case QAccessible::Name:
                return QString::fromStdString(model().label(*cell_));
            case QAccessible::Value:
            case QAccessible::Description:
                // Value and Description share one answer, and a cell without a value gives an
                // empty string.
                if (const auto value = model().value(*cell_)) return QString::fromStdString(*value);
                return {};
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!view_ || !view_->window()) return {};
        // The model's frame is in view coordinates, while Qt expects screen coordinates, hence
        // mapToGlobal. Casting to int drops fractions, so a width of 120.8 is reported as 120. An
        // empty frame gives a null rectangle, which contains no point and so never matches in
        // childAt.
        const GridRect frame = model().frame(*cell_);
        if (frame.isEmpty()) return {};
        const QPoint topLeft = view_->mapToGlobal(QPoint(int(frame.x), int(frame.y)));
        return {topLeft, QSize(int(frame.width), int(frame.height))};
    }
    QAccessible::Role role() const override {
        // The && binds tighter than ?:, so a destroyed view yields Graphic without touching the
        // model.
        return view_ && model().isFolder(*cell_) ? QAccessible::Grouping : QAccessible::Graphic;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        if (!view_) return s;
        s.selected = model().isSelected(*cell_);
        const auto& focus = view_->controller().selectedItemID();
        // Selection and focus are separate: selected follows isSelected for this cell, while
        // focused needs the controller's selected item ID to be set and equal to this cell's.
        s.focused = focus && *focus == cell_->itemID;
        s.invisible = model().frame(*cell_).isEmpty();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters because the result travels as void*: the action base sits at a
        // different address from the first base, and a plain this would point Qt at the wrong
        // subobject.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        return {pressAction(), QString::fromUtf8(GridAccessibility::openActionName)};
    }
    // Accepts the names that actionNames hands out; another name does nothing.
    void doAction(const QString& name) override {
        if (!view_) return;
        if (name == pressAction())
            model().press(*cell_);
        else if (name == QString::fromUtf8(GridAccessibility::openActionName))
            model().confirm(*cell_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const GridAXCell* cell() const { return cell_.get(); }

private:
    // Dereferences view_ unchecked, so callers have to test view_ first.
    GridAccessibility& model() const { return view_->accessibility(); }

    // Does not own the view; cleared by Qt when the view is destroyed.
    QPointer<SkiaGridView> view_;
    // Shared ownership keeps the cell's address from being reused while this interface exists,
    // which is what lets GridAccessibleView use raw cell pointers as map keys.
    std::shared_ptr<GridAXCell> cell_;
};

// Returning null tells Qt to try other factories. The class name has to match the meta-object name
// with its namespace, and it is what justifies the static_cast.
QAccessibleInterface* gridFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quillmarsh::SkiaGridView") && object && object->isWidgetType())
        return new GridAccessibleView(static_cast<SkiaGridView*>(object));
    return nullptr;
}

}  // namespace

void installGridAccessibleFactory() {
    platform::qt::installAccessibleFactoryOnce(gridFactory);
}

void announceGridSelection(SkiaGridView& view) {
    // Skips building interfaces and events when no accessibility client is active.
    if (!QAccessible::isActive()) return;
    QAccessibleEvent within(&view, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&within);
    // The cast relies on gridFactory being installed, as that is what makes Qt answer with a
    // GridAccessibleView for this view. The selection event above goes out even when no cell is
    // selected; the focus event needs a cell to name.
    auto* face = static_cast<GridAccessibleView*>(QAccessible::queryAccessibleInterface(&view));
    const auto cell = view.accessibility().cellForSelection();
    if (!face || !cell) return;
    QAccessibleEvent focus(face->interfaceFor(cell), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

GridAccessibleView::GridAccessibleView(SkiaGridView* view)
    : QAccessibleWidget(view, QAccessible::List, QString::fromUtf8(GridAccessibility::viewLabel)) {}

GridAccessibleView::~GridAccessibleView() {
    // The cell interfaces are owned by Qt's registry rather than by ids_, so they have to be
    // deleted by id here or they would outlive their parent.
    for (const auto& [cell, id] : ids_) QAccessible::deleteAccessibleInterface(id);
}

SkiaGridView* GridAccessibleView::gridView() const {
    return static_cast<SkiaGridView*>(widget());
}

// Returns the model's current cells and prunes ids_ on the way, which is why ids_ is mutable.
// Cells are compared by address, so an interface survives as long as the model keeps returning the
// same GridAXCell object.
std::vector<std::shared_ptr<GridAXCell>> GridAccessibleView::cells() const {
    auto cells = gridView()->accessibility().cells();
    // Interfaces of cells that left the view go with them.
    for (auto it = ids_.begin(); it != ids_.end();) {
        const bool shown =
            std::ranges::any_of(cells, [&](const auto& c) { return c.get() == it->first; });
        if (shown) {
            ++it;
        } else {
            QAccessible::deleteAccessibleInterface(it->second);
            it = ids_.erase(it);
        }
    }
    return cells;
}

// Looks the cell up first so that repeated queries give a client the same interface and id.
// Registering hands ownership of a new interface to Qt; the stored id is the handle for finding
// and deleting it later.
QAccessibleInterface* GridAccessibleView::interfaceFor(
    const std::shared_ptr<GridAXCell>& cell) const {
    if (const auto it = ids_.find(cell.get()); it != ids_.end())
        return QAccessible::accessibleInterface(it->second);
    auto* face = new GridAccessibleCell(gridView(), cell);
    ids_.emplace(cell.get(), QAccessible::registerAccessibleInterface(face));
    return face;
}

QString GridAccessibleView::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) return QString::fromUtf8(GridAccessibility::viewLabel);
    return QAccessibleWidget::text(t);
}

int GridAccessibleView::childCount() const {
    // Uses the second part of the visible range as a length, without fetching the cells. child()
    // checks its index against the fetched list itself.
    return static_cast<int>(gridView()->accessibility().visibleRange().second);
}

QAccessibleInterface* GridAccessibleView::child(int index) const {
    const auto shown = cells();
    if (index < 0 || index >= static_cast<int>(shown.size())) return nullptr;
    return interfaceFor(shown[index]);
}

int GridAccessibleView::indexOfChild(const QAccessibleInterface* child) const {
    const auto* cell = dynamic_cast<const GridAccessibleCell*>(child);
    if (!cell) return -1;
    const auto shown = cells();
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i].get() == cell->cell()) return static_cast<int>(i);
    return -1;
}

QAccessibleInterface* GridAccessibleView::childAt(int x, int y) const {
    // Goes through the cells in model order and returns the first whose screen rectangle holds the
    // point, making interfaces for the cells it passes.
    for (const auto& cell : cells())
        if (QAccessibleInterface* face = interfaceFor(cell); face->rect().contains(x, y))
            return face;
    return nullptr;
}

QAccessibleInterface* GridAccessibleView::focusChild() const {
    const auto cell = gridView()->accessibility().cellForSelection();
    return cell ? interfaceFor(cell) : nullptr;
}

}  // namespace quillmarsh
