/*
 * Connects the sharing logic to Qt. Installing it hands long-lived gate and command objects to the
 * hooks and lets a panel follow the content filter notices; after that, commands come back through
 * QtFolderShareCommandsUI for alerts, progress, the picker and the participants window. Parent
 * windows are looked up at each call and not stored. Menu entries lead the other way, from a click
 * into FolderShareCommands.
 */
#include "app/sharing/ui/FolderSharingUI.hpp"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/sharing/FolderShareService.hpp"
#include "app/sharing/ui/FolderShareParticipantsWindow.hpp"
#include "app/sharing/ui/FolderShareProgressView.hpp"
#include "app/sharing/ui/SensitiveContentGateSheet.hpp"
#include "app/sharing/ui/ShareWindows.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/SharingPicker.hpp"

namespace quillmarsh {

namespace {

// The English text is its own lookup key, so changing the wording also changes the key.
QString noticeText(std::string_view english) {
    return shareText(platform::L10n::text(english, english));
}

}  // namespace

// The buttons only tell the center, which they hold by reference and which must outlive this view.
// The view does not close itself; the panel around it goes when the center reports a change.
ContentFilterNoticeView::ContentFilterNoticeView(const ContentFilterNotice& notice,
                                                 ContentFilterNoticeCenter& center, QWidget* parent)
    : QWidget(parent) {
    constexpr int margin = ContentFilterNotice::margin;
    setFixedWidth(ContentFilterNotice::width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(shareWarningSymbol(this));
    auto* title = new QLabel(shareText(notice.title), this);
    title->setFont(shareFont(13, QFont::DemiBold));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    auto* summary = new QLabel(shareText(notice.summary), this);
    summary->setFont(shareFont(11));
    summary->setWordWrap(true);
    column->addWidget(summary);
    if (notice.detail) column->addWidget(shareCaption(*notice.detail, 10, this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // settings_ is assigned only in this branch, so code using that button has to allow for a
    // notice without it.
    if (notice.offerSettings) {
        settings_ = new QPushButton(noticeText("Open Privacy Settings"), this);
        connect(settings_, &QPushButton::clicked, this, [&center] { center.openSettings(); });
        buttons->addWidget(settings_);
    }
    ok_ = new QPushButton(noticeText("OK"), this);
    connect(ok_, &QPushButton::clicked, this, [&center] { center.close(); });
    buttons->addWidget(ok_);
    column->addLayout(buttons);
}

ContentFilterNoticePanel::ContentFilterNoticePanel(ContentFilterNoticeCenter& center)
    : center_(center) {
    // Takes the center's single callback slot, so a second panel on the same center would displace
    // this one. A notice already present is not drawn until the next change.
    center_.onChange = [this](const std::optional<ContentFilterNotice>& notice) { follow(notice); };
}

ContentFilterNoticePanel::~ContentFilterNoticePanel() {
    // The callback captures this panel, so it is cleared before the panel goes away.
    center_.onChange = nullptr;
    if (panel_) panel_->deleteLater();
}

// Each change drops the old panel and builds a new one; no notice leaves none. Deletion is
// deferred because the change may come from a click on a button inside that very panel.
void ContentFilterNoticePanel::follow(const std::optional<ContentFilterNotice>& notice) {
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    if (!notice) return;
    QWidget* over = shareParentWindow();
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    // The notice appears without taking keyboard focus from the window in use.
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setWindowTitle(noticeText("Content filter"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ContentFilterNoticeView(*notice, center_, panel));
    // The placement below needs the final width and height, so the panel is sized first.
    panel->adjustSize();
    // Centred across the covered window and set a fixed offset below its top, or in the middle of
    // the screen when there is no window. With a centre at x = 700, a panel 300 wide starts at
    // 550.
    const QRect frame = over ? over->frameGeometry()
                             : (QGuiApplication::primaryScreen()
                                    ? QGuiApplication::primaryScreen()->availableGeometry()
                                    : QRect());
    const int top = over ? frame.top() + ContentFilterNotice::topOffset
                         : frame.center().y() - panel->height() / 2;
    panel->move(frame.center().x() - panel->width() / 2, top);
    panel->show();
    panel_ = panel;
}

std::unique_ptr<FolderShareProgressWindow> QtFolderShareCommandsUI::attachProgressSheet(
    std::shared_ptr<FolderShareProgressModel> model, const std::string& title) {
    return attachProgressSheetOnFrontWindow(std::move(model), title);
}

int QtFolderShareCommandsUI::runAlert(const ShareAlert& alert) {
    return runShareAlert(alert, shareParentWindow());
}

void QtFolderShareCommandsUI::presentSharingPicker(const platform::cloud::Record& share,
                                                   const SharingPickerAnchor& anchor) {
    auto container = programCloudContainer();
    if (!container) return;
    // The pointer form of any_cast gives null for an anchor of another type and does not throw.
    const auto* given = std::any_cast<QtSharingAnchor>(&anchor);
    QWidget* view = given && given->view ? given->view.data() : shareParentWindow();
    if (!view) return;
    // The view and the rectangle fall back together, since a rectangle given for one view means
    // nothing in another. The fallback is a single point at the middle of the parent window.
    const QRect rect =
        given && given->view ? given->rect : QRect(view->rect().center(), QSize(1, 1));
    platform::qt::SharingPicker::show(std::move(container), share, view, rect);
}

void QtFolderShareCommandsUI::openParticipantsWindow(const platform::URL& folder) {
    FolderShareParticipantsWindow::open(folder);
}

// The three objects are made on the first call and live until the program ends, so the stored
// pointers stay valid. A later call only replaces the main window and the settings hook.
void installFolderSharingUI(QWidget* mainWindow, std::function<void()> openContentFilterSettings) {
    setShareMainWindow(mainWindow);
    static QtSensitiveContentGateUI gate;
    static QtFolderShareCommandsUI commands;
    static ContentFilterNoticePanel notice(ContentFilterNoticeCenter::shared());
    installedSensitiveContentGateUI() = &gate;
    installedFolderShareCommandsUI() = &commands;
    openPrivacySettingsHook() = std::move(openContentFilterSettings);
}

// The items are copied into the handlers, so the vector may go once this returns; commands is held
// by reference and must outlive the menu. An item with action none gets a line that does nothing
// when chosen.
void addFolderShareActions(QMenu& menu, const std::vector<FolderShareMenuItem>& items,
                           FolderShareCommands& commands) {
    for (const FolderShareMenuItem& item : items) {
        QAction* action = menu.addAction(shareText(item.title));
        action->setEnabled(item.enabled);
        if (item.action != FolderShareMenuItem::Action::none)
            QObject::connect(action, &QAction::triggered, &menu,
                             [&commands, item] { commands.perform(item); });
    }
}

}  // namespace quillmarsh
