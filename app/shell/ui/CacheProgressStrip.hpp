// The sidebar's cache strip: a small spinner and the cache monitor's line,
// cut in the middle when too long; takes no space while the line is empty.
// Follows the monitor's published line on the main queue. Main thread only.
#pragma once

#include <QWidget>

#include "platform/Subscription.hpp"

class QLabel;

namespace quillmarsh {

class CacheActivityMonitor;

class CacheProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit CacheProgressStrip(CacheActivityMonitor& activity, QWidget* parent = nullptr);

    QString textShown() const;

private:
    void showLine(const QString& text);

    QLabel* text_ = nullptr;
    QWidget* spinner_ = nullptr;
    platform::Subscription subscription_;
};

}  // namespace quillmarsh
