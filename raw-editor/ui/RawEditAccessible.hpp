// The RAW editor in Qt's accessibility tree: the widget is a group named
// "RAW editor" whose children are the view's accessibility items, each one
// interface kept by identifier from one query to the next. Reading an item
// brings it up to date; pressing, setting and stepping go back to the view
// through the pointer's paths. GUI thread.
#pragma once

#include <QAccessibleWidget>
#include <map>
#include <string>

namespace cameraraw {

class RawEditWidget;

// Installed once, by the first editor widget.
void installRawEditAccessibleFactory();
// Tells assistive technology, while it listens, of a changed item or panel.
void announceRawEditValue(RawEditWidget& widget, const std::string& identifier);
void announceRawEditLayout(RawEditWidget& widget);

class RawEditAccessibleView : public QAccessibleWidget {
public:
    explicit RawEditAccessibleView(RawEditWidget* widget);
    ~RawEditAccessibleView() override;

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // The interface of an identifier listed by the last query, if any.
    QAccessibleInterface* interfaceFor(const std::string& identifier) const;

private:
    // The items now, with an interface each; those whose item went are dropped.
    std::vector<QAccessibleInterface*> children() const;
    RawEditWidget* editWidget() const;

    mutable std::map<std::string, QAccessible::Id> ids_;
};

}  // namespace cameraraw
