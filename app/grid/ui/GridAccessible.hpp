// The grid in Qt's accessibility tree: the view is a list named
// "Thumbnails" whose children are its visible cells, each an image (a
// grouping for a folder) with its label, value, frame and selection, which
// can be pressed to select and confirmed ("Open") to open. Main thread only.
#pragma once

#include <QAccessibleWidget>
#include <memory>
#include <unordered_map>

#include "app/grid/GridAccessibility.hpp"

namespace quillmarsh {

class SkiaGridView;

// Makes the view's interface; installed once, by the first grid view.
void installGridAccessibleFactory();
// After a selection change, while assistive technology listens.
void announceGridSelection(SkiaGridView& view);

class GridAccessibleView : public QAccessibleWidget {
public:
    explicit GridAccessibleView(SkiaGridView* view);
    ~GridAccessibleView() override;

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The interface of a cell, made once while the cell stays in view.
    QAccessibleInterface* interfaceFor(const std::shared_ptr<GridAXCell>& cell) const;

private:
    SkiaGridView* gridView() const;
    std::vector<std::shared_ptr<GridAXCell>> cells() const;

    mutable std::unordered_map<const GridAXCell*, QAccessible::Id> ids_;
};

}  // namespace quillmarsh
