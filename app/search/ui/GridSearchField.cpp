#include "app/search/ui/GridSearchField.hpp"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <mutex>
#include <optional>
#include <utility>

#include "app/log/BufferedLogger.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/search/SearchQuery.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"

namespace quillmarsh {

namespace {

// Every phrase handed over takes the next value; an answer is shown only while
// the counter still holds its value.
std::mutex generationLock;
std::uint64_t searchGeneration = 0;

std::uint64_t nextGeneration() {
    std::lock_guard lock(generationLock);
    return ++searchGeneration;
}
bool isCurrentGeneration(std::uint64_t generation) {
    std::lock_guard lock(generationLock);
    return generation == searchGeneration;
}

std::string trimmed(const std::string& text) {
    constexpr const char* blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

SearchFieldView::SearchFieldView(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QString::fromStdString(platform::L10n::text("Search", "Search")));
    setClearButtonEnabled(true);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    setFont(small);
    focusObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        focusSearchFieldNotification,
        [this](const platform::Notification& note) {
            std::optional<std::string> text;
            if (note.userInfo) {
                if (auto it = note.userInfo->find("text"); it != note.userInfo->end())
                    if (auto value = it->second.string()) text = *value;
            }
            focusRequested(text);
        },
        platform::DispatchQueue::main());
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (onDebouncedChange) onDebouncedChange(text().toStdString());
    });
}

void SearchFieldView::focusRequested(const std::optional<std::string>& text) {
    if (!window() || !window()->isVisible()) return;
    setFocus(Qt::ShortcutFocusReason);
    if (text) {
        setText(QString::fromStdString(*text));
        selectAll();
        if (onDebouncedChange) onDebouncedChange(*text);
    } else {
        selectAll();
    }
}

void SearchFieldView::cancelSearch() {
    clear();
    if (onDebouncedChange) onDebouncedChange(std::string());
    if (onFocusChange) onFocusChange(false);
    platform::NotificationCenter::defaultCenter().post(restoreGridFocusNotification);
}

void SearchFieldView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancelSearch();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SearchFieldView::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (onFocusChange) onFocusChange(true);
}

void SearchFieldView::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (onFocusChange) onFocusChange(false);
}

GridSearchField::GridSearchField(SearchPresenter presenter, QWidget* parent)
    : QWidget(parent), presenter_(std::move(presenter)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    field_ = new SearchFieldView(this);
    layout->addWidget(field_);
    field_->onDebouncedChange = [this](const std::string& text) { runSearch(text); };
    field_->onFocusChange = [this](bool focused) { focusChanged(focused); };
    setFixedSize(idleWidth, fieldHeight);
}

GridSearchField::~GridSearchField() {
    alive_.reset();
}

void GridSearchField::focusChanged(bool focused) {
    isFocused_ = focused;
    setFixedSize(focused ? focusedWidth : idleWidth, fieldHeight);
}

void GridSearchField::runSearch(const std::string& phrase) {
    const std::string text = trimmed(phrase);
    const std::uint64_t generation = nextGeneration();
    if (text.empty()) {
        if (presenter_.clearSearch) presenter_.clearSearch();
        return;
    }
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([this, weak, generation, text] {
            SearchQuery query;
            query.rawText = text;
            SearchResultSet results = runSearchQuery(query, std::nullopt);
            platform::DispatchQueue::main().async(
                [this, weak, generation, text, results = std::move(results)]() mutable {
                    if (!weak.lock()) return;
                    if (!isCurrentGeneration(generation)) {
                        BufferedLogger::log("🔎 search: «" + text +
                                            "» scartata, nel frattempo è stato scritto altro");
                        return;
                    }
                    if (presenter_.presentSearch) presenter_.presentSearch(std::move(results));
                });
        });
}

}  // namespace quillmarsh
