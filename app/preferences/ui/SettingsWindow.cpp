#include "app/preferences/ui/SettingsWindow.hpp"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/preferences/OpenWithPreferences.hpp"

namespace quillmarsh {

namespace {

enum Item { systemDefaultItem, thisApplicationItem, applicationItem, otherItem };

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// One family's choice: the system default, this program where it is offered,
// the chosen application, or another one picked from the disk.
QComboBox* makeChoiceBox(OpenWithFamily family, QWidget* parent) {
    auto* box = new QComboBox(parent);
    const auto fill = [box, family] {
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItem(QObject::tr("System Default"), systemDefaultItem);
        if (openWithFamilyInfo(family).offersThisApplication)
            box->addItem(QStringLiteral("Quillmarsh"), thisApplicationItem);
        const auto chosen = OpenWithPreferences::choice(family);
        if (const auto* application = std::get_if<OpenWithApplication>(&chosen)) {
            box->addItem(QString::fromStdString(OpenWithPreferences::displayName(
                             platform::URL::fileURL(application->path))),
                         applicationItem);
            box->setCurrentIndex(box->count() - 1);
        } else if (std::holds_alternative<OpenWithQuillmarsh>(chosen)) {
            box->setCurrentIndex(1);
        }
        box->addItem(QObject::tr("Other Application…"), otherItem);
    };
    fill();
    QObject::connect(box, &QComboBox::activated, box, [box, family, fill](int index) {
        switch (box->itemData(index).toInt()) {
            case systemDefaultItem:
                OpenWithPreferences::setChoice(OpenWithSystemDefault{}, family);
                break;
            case thisApplicationItem:
                OpenWithPreferences::setChoice(OpenWithQuillmarsh{}, family);
                break;
            case otherItem: {
                const QString path =
                    QFileDialog::getOpenFileName(box, QObject::tr("Choose Application"));
                if (!path.isEmpty())
                    OpenWithPreferences::setChoice(
                        OpenWithApplication{std::nullopt, path.toStdString()}, family);
                break;
            }
            default:
                break;
        }
        fill();
    });
    return box;
}

QPointer<QDialog>& settingsWindowSlot() {
    static QPointer<QDialog> window;
    return window;
}

}  // namespace

QWidget* makePreferencesContent(std::function<void()> close, QWidget* parent) {
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    auto* title = new QLabel(QObject::tr("Open With"), content);
    QFont font = title->font();
    font.setPointSize(15);
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    auto* form = new QFormLayout();
    for (const auto& family : openWithFamilies) {
        auto* label = new QLabel(QStringLiteral("<b>%1</b><br><small>%2</small>")
                                     .arg(fromView(family.title).toHtmlEscaped(),
                                          fromView(family.subtitle).toHtmlEscaped()),
                                 content);
        form->addRow(label, makeChoiceBox(family.family, content));
    }
    column->addLayout(form);
    column->addStretch(1);
    auto* bar = new QHBoxLayout();
    bar->addStretch(1);
    auto* done = new QPushButton(QObject::tr("Done"), content);
    done->setDefault(true);
    bar->addWidget(done);
    column->addLayout(bar);
    QObject::connect(done, &QPushButton::clicked, content, [close] { close(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), content);
    QObject::connect(escape, &QShortcut::activated, content, [close] { close(); });
    auto* closeWindow = new QShortcut(QKeySequence::Close, content);
    QObject::connect(closeWindow, &QShortcut::activated, content, [close] { close(); });
    return content;
}

void showSettingsWindow() {
    auto& window = settingsWindowSlot();
    if (!window) {
        window = new QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(QObject::tr("Settings"));
        window->setFixedSize(640, 525);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        QPointer<QDialog> weak = window;
        layout->addWidget(makePreferencesContent([weak] {
            if (weak) weak->close();
        }));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* settingsWindow() {
    return settingsWindowSlot();
}

}  // namespace quillmarsh
