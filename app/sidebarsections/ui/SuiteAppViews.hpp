// The views shown while a suite application's documents fill the grid: the
// availability banner, the empty state, the document bar and the toolbar
// count. Until applications can be looked up on this computer, the banner
// takes every application as available and stays empty. Main thread.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "app/sidebarsections/SharedContentTexts.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

class QLabel;

namespace quillmarsh {

class SelectionManager;
class SuiteAppsCatalog;

class SuiteAppAvailabilityBanner : public QWidget {
    Q_OBJECT
public:
    explicit SuiteAppAvailabilityBanner(std::string appKey, QWidget* parent = nullptr);
    // Shows the warning for `availability`; hidden while there is none.
    void setAvailability(SuiteAppAvailability availability);
    QString text() const;

private:
    std::string appKey_;
    QLabel* label_ = nullptr;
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
    QString text() const;

private:
    void showEntry(const std::optional<platform::URL>& url);

    QLabel* label_ = nullptr;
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
