// The main window's right-hand column: a Cache tab (a placeholder), a Log tab
// with the end of the previous launch's log, read again on Refresh, and a
// Search Index tab with what the index knows about the selected photo. The
// chosen tab is kept under CacheLogDefaults::selectedLogTab as the tab's
// stored value. Main thread.
#pragma once

#include <QTabWidget>

class QPlainTextEdit;

namespace quillmarsh {

class CacheLogView : public QTabWidget {
    Q_OBJECT
public:
    static constexpr int cacheTabValue = 0;
    static constexpr int searchIndexTabValue = 1;
    static constexpr int logTabValue = 2;
    static constexpr long logCharacters = 20000;

    explicit CacheLogView(QWidget* parent = nullptr);

    // Reads the log text again.
    void refreshLog();
    QPlainTextEdit* logText() const { return log_; }

private:
    QPlainTextEdit* log_ = nullptr;
    bool restoring_ = false;
};

}  // namespace quillmarsh
