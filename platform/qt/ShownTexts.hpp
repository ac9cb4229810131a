// What a view shows as text, for tests that compare a view in two languages:
// the texts of its visible labels and buttons and its tool tips. Main thread;
// header only.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QWidget>
#include <set>
#include <string>
#include <vector>

namespace platform::qt {

// The texts under `root` (itself included), rich text as plain text; empty
// texts left out.
inline std::vector<std::string> shownTexts(const QWidget& root) {
    std::vector<std::string> texts;
    const auto add = [&texts](QString text) {
        if (Qt::mightBeRichText(text)) text = QTextDocumentFragment::fromHtml(text).toPlainText();
        text = text.trimmed();
        if (!text.isEmpty()) texts.push_back(text.toStdString());
    };
    auto widgets = root.findChildren<QWidget*>();
    widgets.prepend(const_cast<QWidget*>(&root));
    for (const QWidget* widget : widgets) {
        if (widget != &root && !widget->isVisibleTo(&root)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) add(label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) add(button->text());
        add(widget->toolTip());
    }
    return texts;
}

// The texts of `shown` that `english` shows too and that hold a word of three
// letters or more, less those that read the same in both languages.
inline std::vector<std::string> englishLeftovers(const std::vector<std::string>& shown,
                                                 const std::vector<std::string>& english,
                                                 const std::set<std::string>& sameInBoth = {}) {
    static const QRegularExpression word("[A-Za-z]{3,}");
    const std::set<std::string> englishTexts(english.begin(), english.end());
    std::vector<std::string> leftovers;
    for (const auto& text : shown)
        if (englishTexts.contains(text) && !sameInBoth.contains(text) &&
            word.match(QString::fromStdString(text)).hasMatch())
            leftovers.push_back(text);
    return leftovers;
}

}  // namespace platform::qt
