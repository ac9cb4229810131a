// The search field of the main window's toolbar. SearchFieldView is the line
// edit inside it: it forwards text changes, Return, Escape, focus and
// "FocusSearchField" requests to its SearchFieldCore, which decides when a
// search runs. GridSearchField hands each phrase to its GridSearchCore, which
// searches the whole index off the main thread and shows only the newest
// answer through the presenter; the tooltip tells what was understood. Main
// thread.
#pragma once

#include <QLineEdit>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>
#include <string>

#include "app/search/SearchFieldCore.hpp"
#include "app/search/SearchPresenter.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

class SearchFieldView : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchFieldView(QWidget* parent = nullptr);

    SearchFieldCore& core() { return core_; }

    // Escape: empties the field, hands over the empty text, gives the focus back.
    void cancelSearch();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void focusRequested(const std::optional<std::string>& text);

    SearchFieldCore core_;
    platform::Subscription focusObserver_;
};

class GridSearchField : public QWidget {
    Q_OBJECT
public:
    static constexpr int focusedWidth = 260;
    static constexpr int idleWidth = 180;
    static constexpr int fieldHeight = 22;
    static constexpr int widthAnimationMilliseconds = 120;

    explicit GridSearchField(SearchPresenter presenter, QWidget* parent = nullptr);
    GridSearchField(GridSearchCore::Collaborators collaborators, QWidget* parent);

    SearchFieldView* field() const { return field_; }
    bool isFocused() const { return isFocused_; }

    void runSearch(const std::string& phrase) { core_.runSearch(phrase); }

private:
    void focusChanged(bool focused);
    void shown(const std::optional<SearchResultSet>& results);

    SearchFieldView* field_ = nullptr;
    bool isFocused_ = false;
    QVariantAnimation* widthAnimation_ = nullptr;
    GridSearchCore core_;
    platform::Subscription shownObserver_;
};

}  // namespace quillmarsh
