#include "app/search/ui/GridSearchField.hpp"

#include <QAction>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <utility>

#include "app/search/SearchNotifications.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/QtNotifications.hpp"

namespace quillmarsh {

SearchFieldView::SearchFieldView(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QString::fromStdString(platform::L10n::text("Search", "Search")));
    // The clear button empties the field and searches at once.
    auto* clearAction = addAction(style()->standardIcon(QStyle::SP_LineEditClearButton),
                                  QLineEdit::TrailingPosition);
    clearAction->setObjectName("clearSearch");
    clearAction->setVisible(false);
    connect(clearAction, &QAction::triggered, this, [this] {
        clear();
        core_.submitted(std::string());
    });
    connect(this, &QLineEdit::textChanged, this,
            [clearAction](const QString& text) { clearAction->setVisible(!text.isEmpty()); });
    // The small system font: 11 points where the regular one has 13.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    setFont(small);
    focusObserver_ = platform::qt::observeOnMain<FocusSearchField>(
        this, [this](const FocusSearchField& request) { focusRequested(request.text); });
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString& text) { core_.textChanged(text.toStdString()); });
    connect(this, &QLineEdit::returnPressed, this,
            [this] { core_.submitted(text().toStdString()); });
}

void SearchFieldView::focusRequested(const std::optional<std::string>& text) {
    if (!window() || !window()->isVisible()) return;
    setFocus(Qt::ShortcutFocusReason);
    if (text) setText(QString::fromStdString(*text));
    selectAll();
    core_.focusRequested(text);
}

void SearchFieldView::cancelSearch() {
    clear();
    core_.cancelSearch();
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
    core_.editingBegan();
}

void SearchFieldView::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    core_.editingEnded();
}

GridSearchField::GridSearchField(SearchPresenter presenter, QWidget* parent)
    : GridSearchField(GridSearchCore::Collaborators::standard(std::move(presenter)), parent) {}

GridSearchField::GridSearchField(GridSearchCore::Collaborators collaborators, QWidget* parent)
    : QWidget(parent), core_(collaborators) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    field_ = new SearchFieldView(this);
    layout->addWidget(field_);
    field_->core().onDebouncedChange = [this](const std::string& text) { core_.runSearch(text); };
    field_->core().onFocusChange = [this](bool focused) { focusChanged(focused); };
    setFixedSize(idleWidth, fieldHeight);
    widthAnimation_ = new QVariantAnimation(this);
    widthAnimation_->setDuration(widthAnimationMilliseconds);
    widthAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(widthAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFixedWidth(value.toInt()); });
    shown(std::nullopt);
    // The tooltip follows the results shown, also when others change them.
    if (collaborators.presenter.observeShown)
        shownObserver_ = collaborators.presenter.observeShown(
            [field =
                 QPointer<GridSearchField>(this)](const std::optional<SearchResultSet>& results) {
                if (field) field->shown(results);
            });
}

void GridSearchField::shown(const std::optional<SearchResultSet>& results) {
    const auto tip = QString::fromStdString(GridSearchCore::helpText(results));
    setToolTip(tip);
    if (field_) field_->setToolTip(tip);
}

void GridSearchField::focusChanged(bool focused) {
    isFocused_ = focused;
    widthAnimation_->stop();
    widthAnimation_->setStartValue(width());
    widthAnimation_->setEndValue(focused ? focusedWidth : idleWidth);
    widthAnimation_->start();
    core_.focusChanged(focused);
}

}  // namespace quillmarsh
