// The views of an opened Zelko collection: the empty state in the grid's
// place and the toolbar count of its photos. Main thread.
#pragma once

#include <QLabel>
#include <QWidget>

#include "app/folders/SuiteDocumentListing.hpp"

namespace quillmarsh {

class ZelkoCollectionEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit ZelkoCollectionEmptyState(const ZelkoCollectionListing& info,
                                       QWidget* parent = nullptr);
};

class ZelkoCollectionToolbarCount : public QLabel {
    Q_OBJECT
public:
    ZelkoCollectionToolbarCount(int shown, int total, QWidget* parent = nullptr);
};

}  // namespace quillmarsh
