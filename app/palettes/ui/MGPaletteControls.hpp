// The building blocks of palette content shared by every palette (the OpenFX
// parameters palette included): a slider that never takes keyboard focus, a
// scrolling column of rows, collapsible section headers over
// MGPaletteSectionStack with their easing triangle, and the divider, section
// title and right-aligned value field builders. Main thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSlider>
#include <QWidget>
#include <memory>
#include <string_view>
#include <vector>

#include "app/palettes/MGPaletteSectionStack.hpp"
#include "platform/DispatchQueue.hpp"

class QAbstractButton;
class QVBoxLayout;

namespace quillmarsh {

class MGPaletteSlider final : public QSlider {
public:
    explicit MGPaletteSlider(QWidget* parent = nullptr);
};

// Shows the program's symbol `name`, `points` square in `ink`, as the
// button's only content; again with another ink to retint it.
void setPaletteSymbol(QAbstractButton* button, std::string_view name, double points,
                      const QColor& ink);

QWidget* makePaletteDivider(QWidget* parent = nullptr);
// A vertical separator 1 wide and `height` high.
QWidget* makePaletteVerticalDivider(int height, QWidget* parent = nullptr);
QLabel* makePaletteSectionLabel(const QString& title, int level, QWidget* parent = nullptr);
// 11-point text aligned to the right edge.
QLineEdit* makePaletteValueField(const QString& text, QWidget* parent = nullptr);

class MGPaletteDisclosureTriangle final : public QWidget {
public:
    explicit MGPaletteDisclosureTriangle(QWidget* parent = nullptr);
    void setExpanded(bool expanded, bool animated);
    double angle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MGPaletteDisclosureTween tween_;
    std::unique_ptr<platform::Timer> timer_;
};

class MGPaletteCollapsibleSection final : public QWidget {
public:
    MGPaletteCollapsibleSection(const MGPaletteSectionStack::Path& path, int level, bool expanded,
                                QWidget* parent = nullptr);
    std::function<void()> onToggle;
    MGPaletteDisclosureTriangle* triangle() const { return triangle_; }
    // What the section model decided (Expand All, Collapse All): the next
    // click turns the section from there.
    void setExpanded(bool expanded, bool animated);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int level_;
    bool expanded_;
    bool hovered_ = false;
    MGPaletteDisclosureTriangle* triangle_;
};

// A scrolling column of sections and rows whose visibility follows the
// section model.
class MGPaletteStackScrollView final : public QScrollArea {
public:
    MGPaletteStackScrollView(platform::UserDefaults& defaults, std::optional<std::string> key,
                             QWidget* parent = nullptr);

    MGPaletteCollapsibleSection* addSection(int level, const MGPaletteSectionStack::Path& path);
    void addRow(QWidget* row, const MGPaletteSectionStack::Path& path);
    void setAllExpanded(bool expanded) { sections_.setAllExpanded(expanded); }
    MGPaletteSectionStack& sections() { return sections_; }

private:
    MGPaletteSectionStack sections_;
    QVBoxLayout* stack_;
    std::vector<QWidget*> views_;
};

}  // namespace quillmarsh
