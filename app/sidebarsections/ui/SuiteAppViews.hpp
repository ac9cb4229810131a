// The views shown while a suite application's documents fill the grid: the
// availability banner, the empty state, the document bar and the toolbar
// count. The banner looks the application's installed copy up when it is
// shown and whenever the program comes to the front. Main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/sidebarsections/SharedContentTexts.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

class QLabel;

namespace quillmarsh {

class SelectionManager;
class SuiteAppsCatalog;

// `font` a step smaller, for callouts.
QFont calloutFont(QFont font);
// A centred, wrapping hint line: the callout font in the secondary colour at
// 80 % opacity; named "hint".
QLabel* hintLabel(const QString& text, QWidget* parent);

// A symbol of the program's own drawn `side` pixels square in `ink`, else in
// the secondary colour; its name is the label's "symbol" property.
QLabel* symbolLabel(std::string_view symbol, double side, QWidget* parent,
                    std::optional<QColor> ink = std::nullopt);

class SuiteAppAvailabilityBanner : public QWidget {
    Q_OBJECT
public:
    // Follows the program's coming to the front on `center`.
    explicit SuiteAppAvailabilityBanner(
        std::string appKey, QWidget* parent = nullptr,
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());
    // Shows the warning for `availability`; folded to no height while there is none.
    void setAvailability(SuiteAppAvailability availability);
    // Looks the application up again; a key that names none changes nothing.
    void refresh();
    QString text() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    static constexpr std::string_view warningSymbol = "exclamationmark.triangle";
    static inline const QColor warningInk{255, 149, 0};  // the program's orange

    std::string appKey_;
    QLabel* symbol_ = nullptr;
    QLabel* label_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::Subscription activation_;
};

class SuiteAppEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit SuiteAppEmptyState(std::string appKey, QWidget* parent = nullptr);
};

class SuiteDocumentInfoBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 26;
    // `selection` must outlive the bar.
    explicit SuiteDocumentInfoBar(SelectionManager& selection, QWidget* parent = nullptr);
    // The name and the details as shown; empty without a catalogued document.
    QString text() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showEntry(const std::optional<platform::URL>& url);
    // The name on one line, cut in the middle to the room the details leave.
    void fitName();

    QString fullName_;

    QLabel* symbol_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* details_ = nullptr;
    platform::Subscription observer_;
};

class SuiteNodeToolbarCount : public QWidget {
    Q_OBJECT
public:
    // `catalog` must outlive the label.
    SuiteNodeToolbarCount(std::string appKey, SuiteAppsCatalog& catalog, QWidget* parent = nullptr);
    QString text() const;

private:
    void refresh();

    std::string appKey_;
    SuiteAppsCatalog& catalog_;
    QLabel* label_ = nullptr;
    platform::Subscription observer_;
};

}  // namespace quillmarsh
