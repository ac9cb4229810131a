#include "app/inspector/ui/CacheLogView.hpp"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>
#include <string>

#include "app/inspector/CacheLogDefaults.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/ui/SearchIndexInspectorView.hpp"
#include "platform/L10n.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {
// The value stored for each tab, in tab order.
constexpr int tabValues[] = {CacheLogView::cacheTabValue, CacheLogView::logTabValue,
                             CacheLogView::searchIndexTabValue};

QString text(const char* english) {
    return QString::fromStdString(platform::L10n::text(english, english));
}
}  // namespace

CacheLogView::CacheLogView(QWidget* parent) : QTabWidget(parent) {
    setMinimumWidth(250);

    auto* cache = new QLabel(text("Cache activity is shown here."), this);
    cache->setAlignment(Qt::AlignCenter);
    cache->setForegroundRole(QPalette::PlaceholderText);
    addTab(cache, text("Cache"));

    auto* logPane = new QWidget(this);
    auto* layout = new QVBoxLayout(logPane);
    layout->setContentsMargins(4, 4, 4, 4);
    log_ = new QPlainTextEdit(logPane);
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(log_, 1);
    auto* refresh = new QPushButton(text("Refresh"), logPane);
    layout->addWidget(refresh, 0, Qt::AlignRight);
    connect(refresh, &QPushButton::clicked, this, [this] { refreshLog(); });
    addTab(logPane, text("Log"));
    addTab(new SearchIndexInspectorView(this), text("Search Index"));

    restoring_ = true;
    const auto stored = platform::UserDefaults::standard().value(CacheLogDefaults::selectedLogTab);
    for (int position = 0; position < count(); ++position) {
        if (tabValues[position] == stored) setCurrentIndex(position);
    }
    restoring_ = false;
    if (tabValues[currentIndex()] == logTabValue) refreshLog();

    connect(this, &QTabWidget::currentChanged, this, [this](int position) {
        if (restoring_ || position < 0 || position >= count() ||
            position >= static_cast<int>(std::size(tabValues)))
            return;  // a tab the shell added stores nothing
        platform::UserDefaults::standard().set(CacheLogDefaults::selectedLogTab.key(),
                                               tabValues[position]);
        if (tabValues[position] == logTabValue) refreshLog();
    });
}

void CacheLogView::refreshLog() {
    const auto recent = FileLogger::shared().recentLogText(logCharacters);
    log_->setPlainText(QString::fromStdString(recent.value_or(std::string())));
    log_->moveCursor(QTextCursor::End);
}

}  // namespace quillmarsh
