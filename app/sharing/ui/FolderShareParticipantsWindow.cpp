/*
 * Shows and edits who takes part in one shared folder, with a process-wide map holding the open
 * window for each standardised folder path. Showing the window asks the model to load, and changes
 * to the followed model values are gathered into one rebuild that swaps the whole body widget. The
 * controls only call the model; what they cause becomes visible through the next rebuild. Sharing
 * Options and Stop Sharing sit outside the body and so survive each swap.
 */
#include "app/sharing/ui/FolderShareParticipantsWindow.hpp"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/FolderShareCommands.hpp"
#include "app/sharing/ui/ShareWindows.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;
using Permission = platform::cloud::ParticipantPermission;

// The map does not own the windows. A QPointer turns null when its window is destroyed, so a
// lookup cannot return a dangling pointer.
std::map<std::string, QPointer<FolderShareParticipantsWindow>>& participantsWindows() {
    static std::map<std::string, QPointer<FolderShareParticipantsWindow>> windows;
    return windows;
}

QString peopleText(std::string_view key, std::string_view english) {
    return shareText(L10n::text(key, english));
}

}  // namespace

// Uses the same standardised key as open(), so different spellings that standardise to one path
// find the same window.
FolderShareParticipantsWindow* FolderShareParticipantsWindow::find(const platform::URL& folder) {
    auto& windows = participantsWindows();
    const auto it = windows.find(FolderShareBadges::standardizedPath(folder));
    return it == windows.end() ? nullptr : it->second.data();
}

// The ports factory is called only when a window has to be made; for a folder whose window is
// already open the argument has no effect.
FolderShareParticipantsWindow* FolderShareParticipantsWindow::open(
    const platform::URL& folder, std::function<FolderShareParticipantsPorts()> ports) {
    const std::string key = FolderShareBadges::standardizedPath(folder);
    FolderShareParticipantsWindow* window = find(folder);
    if (!window) {
        FolderShareParticipantsPorts made =
            ports ? ports() : FolderShareParticipantsPorts::standard([](const std::string& text) {
                QClipboard* clipboard = QGuiApplication::clipboard();
                clipboard->clear();
                clipboard->setText(shareText(text));
            });
        // The model gets the URL rebuilt from the key, not the caller's spelling, so the model and
        // the map agree on the path.
        window = new FolderShareParticipantsWindow(
            FolderShareParticipantsModel::make(platform::URL::fileURL(key, true), std::move(made)));
        participantsWindows()[key] = window;
        // Removes the entry once the window is gone, so the map does not fill up with null
        // pointers. The key is captured by value because the connection outlives this call.
        QObject::connect(window, &QObject::destroyed, [key] { participantsWindows().erase(key); });
        // The constructor has already set the size, so the window can be centred before it is
        // shown. On a 1440 by 900 area at the origin, the centres (719, 449) and (229, 169) put
        // the corner at (490, 280).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    // On a window that is already visible this sends no show event, so opening it again brings it
    // forward without another load.
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Order matters here: rebuild() needs body_ already in the column and stop_ already created, so
// both come before the subscriptions and the final call.
FolderShareParticipantsWindow::FolderShareParticipantsWindow(
    std::shared_ptr<FolderShareParticipantsModel> model)
    : QWidget(nullptr, Qt::Window), model_(std::move(model)) {
    // The window has no parent, so closing it is what frees it; the destroyed signal then clears
    // its map entry.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(shareText(model_->windowTitle()));
    resize(width, height);
    setMinimumSize(420 + 32, 300 + 32);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    body_ = buildBody();
    // The stretch gives all spare height to the body; the divider and the button bar keep their
    // own.
    column_->addWidget(body_, 1);
    column_->addWidget(shareDivider(this));
    auto* bar = new QHBoxLayout;
    // Open the sharing picker
    invite_ = new QPushButton(peopleText("share.people.invite", "Sharing Options…"), this);
    connect(invite_, &QPushButton::clicked, this, [this] { model_->openSharingOptions(); });
    bar->addWidget(invite_);
    bar->addStretch(1);
    // Folder context menu: un-share
    stop_ = new QPushButton(peopleText("share.menu.stop", "Stop Sharing"), this);
    connect(stop_, &QPushButton::clicked, this, [this] { model_->stopSharing(); });
    bar->addWidget(stop_);
    column_->addLayout(bar);

    // One rebuild for the values one change sets together.
    const auto scheduleRebuild = [this] {
        // The first change queues a rebuild and later ones return here until it has run, so a
        // change that sets both state and busy redraws once. The zero timer waits for the event
        // loop, and with the window as its context it does not fire after the window is destroyed.
        if (rebuildPending_) return;
        rebuildPending_ = true;
        QTimer::singleShot(0, this, [this] { rebuild(); });
    };
    // These are the values whose changes redraw the body. If buildBody() comes to read another
    // model value that can change on its own, it needs a subscription here too.
    subscriptions_.push_back(followWhileAlive(model_->state, this, scheduleRebuild));
    subscriptions_.push_back(followWhileAlive(model_->loadError, this, scheduleRebuild));
    subscriptions_.push_back(followWhileAlive(model_->repairError, this, scheduleRebuild));
    subscriptions_.push_back(followWhileAlive(model_->busy, this, scheduleRebuild));
    subscriptions_.push_back(followWhileAlive(model_->excludedShares, this, scheduleRebuild));
    // Also gives stop_ its first enabled state, which buildBody() does not touch.
    rebuild();
}

// Loading starts here and not in the constructor, so the subscriptions are in place before results
// arrive. It runs on every show event, including one sent when a minimised window is restored.
void FolderShareParticipantsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->load();
}

// Clears the flag before reading the model, so a change that comes in while the body is being
// built queues another rebuild and is not lost.
void FolderShareParticipantsWindow::rebuild() {
    rebuildPending_ = false;
    QWidget* fresh = buildBody();
    // The layout hands back the item that held the old body: ours to delete.
    delete column_->replaceWidget(body_, fresh);
    // Replacing the layout item neither hides nor deletes the old widget. It is hidden at once so
    // that it does not show alongside the new one, and deleted later because one of its own
    // controls may still be delivering a signal.
    body_->hide();
    body_->deleteLater();
    body_ = fresh;
    stop_->setEnabled(!model_->busy.get());
}

// Builds a complete new body from the model's present values and leaves body_ alone; the caller
// puts it into the layout. The error and loading cases return early, so they never show inner
// shares or the link, while the other three fall through to those sections.
QWidget* FolderShareParticipantsWindow::buildBody() {
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const bool busy = model_->busy.get();
    // Dereferenced only in the people case, which relies on body() answering people only when a
    // state is present. This local also stays in place while the rows are built from it.
    const auto state = model_->state.get();
    using Body = FolderShareParticipantsModel::Body;
    const Body shown = model_->body();
    switch (shown) {
        case Body::loadError:
            column->addWidget(shareCaption(model_->loadError.get().value_or(""), 12, body));
            column->addStretch(1);
            return body;
        case Body::loading: {
            auto* bar = new QProgressBar(body);
            // An empty range makes Qt draw a moving bar with no value.
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            column->addStretch(1);
            column->addWidget(bar);
            column->addStretch(1);
            return body;
        }
        case Body::people: {
            auto* scroll = new QScrollArea(body);
            // Lets the list follow the viewport's width, which suits the hidden horizontal scroll
            // bar.
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* list = new QWidget(scroll);
            auto* rows = new QVBoxLayout(list);
            rows->setContentsMargins(8, 4, 8, 4);
            rows->setSpacing(0);
            for (const BTSharePerson& person : state->invitees())
                rows->addWidget(personRow(person, list));
            // Takes up the spare height, so a short list stays at the top and its rows are not
            // spread apart.
            rows->addStretch(1);
            scroll->setWidget(list);
            column->addWidget(scroll, 1);
            break;
        }
        case Body::nobodyInvited:
            column->addWidget(shareCaption(
                L10n::text(
                    // Empty state of the participants list
                    "share.people.empty",
                    "Nobody has been invited yet. Use Sharing Options… to send an invitation."),
                12, body));
            break;
        case Body::noShare: {
            auto* stack = new QVBoxLayout;
            stack->setSpacing(8);
            stack->addWidget(shareCaption(
                // Participants window: the folder's local flag says shared but no share exists
                L10n::text("share.people.noShare",
                           "This folder is marked shared but the cloud has no invitation for it."),
                12, body));
            auto* repair =
                // Button that re-creates the missing share of a folder flagged as shared
                new QPushButton(peopleText("share.people.repair", "Repair Sharing"), body);
            repair->setObjectName("repairSharing");
            // Disabled while the model is busy, so a repair under way cannot be started again from
            // here.
            repair->setEnabled(!busy);
            connect(repair, &QPushButton::clicked, this, [this] { model_->repair(); });
            auto* row = new QHBoxLayout;
            row->addWidget(repair);
            row->addStretch(1);
            stack->addLayout(row);
            // A failed repair leaves its message under the button, and the button can be used
            // again as soon as the model is no longer busy.
            if (const auto failure = model_->repairError.get()) {
                auto* text = new QLabel(shareText(*failure), body);
                text->setObjectName("repairError");
                text->setFont(shareFont(11));
                text->setWordWrap(true);
                setShareTextColor(*text, shareWarningColor);
                stack->addWidget(text);
            }
            column->addLayout(stack);
            break;
        }
    }
    if (model_->showsExcludedShares()) {
        auto* inner = new QWidget(body);
        inner->setObjectName("innerShares");
        auto* lines = new QVBoxLayout(inner);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        // Each line carries the folder's name as its object name, so a single line can be looked
        // up among the children.
        for (const std::string& name : model_->excludedShares.get()) {
            auto* line = shareCaption(innerShareNote(name), 11, inner);
            line->setObjectName(shareText(name));
            lines->addWidget(line);
        }
        column->addWidget(inner);
    }
    if (model_->showsLink()) {
        auto* link = new QVBoxLayout;
        link->setSpacing(4);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(
            // Label before the share link
            shareCaption(L10n::text("share.people.link", "Invitation link"), 11, body, false));
        // Copy the invitation link
        auto* copy = new QPushButton(peopleText("share.people.copy", "Copy"), body);
        copy->setObjectName("copyLink");
        copy->setFont(shareFont(11));
        connect(copy, &QPushButton::clicked, this, [this] { model_->copyLink(); });
        row->addWidget(copy);
        row->addStretch(1);
        link->addLayout(row);
        if (model_->showsDevelopmentNote())
            link->addWidget(shareCaption(
                L10n::text(
                    // Caption under the invitation link when the app runs against the Development
                    // cloud database
                    "share.dev.linkNote",
                    "Development share: the “~development” at the end is ours — the cloud "
                    "ignores it. Only a development build of Quillmarsh can open this link."),
                10, body));
        column->addLayout(link);
    }
    // In the people case the scroll area already takes the spare height. The other cases have
    // nothing that grows, so this keeps their content at the top.
    if (shown != Body::people) column->addStretch(1);
    return body;
}

// The enabled states are fixed when the row is made; they follow the model because a change of
// busy rebuilds all rows.
QWidget* FolderShareParticipantsWindow::personRow(const BTSharePerson& person, QWidget* parent) {
    const bool busy = model_->busy.get();
    auto* row = new QWidget(parent);
    row->setObjectName("participantRow");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(shareText(FolderShareParticipantsModel::personName(person)), row);
    name->setFont(shareFont(12, QFont::Medium));
    texts->addWidget(name);
    texts->addWidget(
        shareCaption(FolderShareParticipantsModel::statusText(person.acceptance), 10, row, false));
    line->addLayout(texts);
    line->addStretch(1);
    auto* picker = new QComboBox(row);
    picker->setFixedWidth(110);
    // The order here fixes the indexes used below: 0 is read only and 1 is read and write. The
    // value itself travels as item data.
    for (const Permission permission : {Permission::readOnly, Permission::readWrite})
        picker->addItem(shareText(FolderShareParticipantsModel::permissionText(permission)),
                        int(permission));
    // A permission other than readWrite is displayed as read only. Setting the index in code does
    // not emit activated, so building a row never sends a change to the model.
    picker->setCurrentIndex(person.permission == Permission::readWrite ? 1 : 0);
    picker->setEnabled(!busy);
    // The person is captured by value because the state it came from can be replaced while the row
    // exists. Qt also emits activated when the same entry is picked again, so the model can be
    // given the permission the person already has.
    connect(picker, &QComboBox::activated, this, [this, picker, person](int index) {
        model_->choosePermission(person, Permission(picker->itemData(index).toInt()));
    });
    line->addWidget(picker);
    auto* remove = new QPushButton(row);
    remove->setObjectName("removeParticipant");
    remove->setFlat(true);
    constexpr int removeSide = 16;
    remove->setIcon(QIcon(QPixmap::fromImage(platform::qt::symbolImage(
        "minus.circle", removeSide, QColor(255, 59, 48), row->devicePixelRatioF()))));
    remove->setIconSize(QSize(removeSide, removeSide));
    remove->setEnabled(!busy);
    connect(remove, &QPushButton::clicked, this, [this, person] { model_->remove(person); });
    line->addWidget(remove);
    return row;
}

}  // namespace quillmarsh
