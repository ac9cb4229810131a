// The search field of the main window's toolbar. SearchFieldView is the line
// edit inside it: it takes the focus when "FocusSearchField" is posted, hands
// its text over on Return and clears it on Escape, then posts
// "RestoreGridFocus". GridSearchField runs each handed-over phrase over the
// whole search index on a global queue and shows the newest answer through
// its presenter. Main thread.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/search/SearchPresenter.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

class SearchFieldView : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchFieldView(QWidget* parent = nullptr);

    // Called with the text whose search should run now.
    std::function<void(const std::string&)> onDebouncedChange;
    // True when editing begins, false when it ends or Escape is pressed.
    std::function<void(bool)> onFocusChange;

    // Escape: empties the field, hands over the empty text, gives the focus back.
    void cancelSearch();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void focusRequested(const std::optional<std::string>& text);

    platform::Subscription focusObserver_;
};

class GridSearchField : public QWidget {
    Q_OBJECT
public:
    static constexpr int focusedWidth = 260;
    static constexpr int idleWidth = 180;
    static constexpr int fieldHeight = 22;

    // `folders` must outlive the field.
    explicit GridSearchField(SearchPresenter presenter, QWidget* parent = nullptr);
    ~GridSearchField() override;

    SearchFieldView* field() const { return field_; }
    bool isFocused() const { return isFocused_; }

    // Trims the phrase; the empty phrase clears the shown search.
    void runSearch(const std::string& phrase);

private:
    void focusChanged(bool focused);

    SearchPresenter presenter_;
    SearchFieldView* field_ = nullptr;
    bool isFocused_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillmarsh
