/*
 * Lets another process of the same user drive the window over a Unix socket, with one JSON request
 * per line and one JSON line in answer. Control runs from startFromEnvironment through listen,
 * accept and read to handle, which picks the method for the request's "op". Most of these methods
 * look up their target at once, answer, and act through later() on a following turn of the event
 * loop. An "ok" therefore means that the target was found, not that the action has finished; a
 * client sees the effect by asking for "state" afterwards. Everything runs on the thread of the
 * event loop, which also waits while an answer is being sent.
 */
#include "app/shell/ui/JourneyControl.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/folders/FolderManager.hpp"
#include "app/grid/GridController.hpp"
#include "app/grid/ThumbnailStore.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/inspector/ui/SyncActivityView.hpp"
#include "app/log/FileLogger.hpp"
#include "app/shell/OpenRequestChannel.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/sidebar/ui/FolderBrowserView.hpp"
#include "app/sidebar/ui/PeopleSectionView.hpp"
#include "app/sidebar/ui/SidebarViewSupport.hpp"
#include "app/sidebarsections/ui/SharedContentSections.hpp"
#include "app/sidebarsections/ui/SidebarRowViews.hpp"

// Qt's own entry into the shortcut map, which its test library's key clicks use:
// a key reaches the menu items' shortcuts as a typed one does.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace quillmarsh {

namespace {

using json = nlohmann::json;

// Clients tell the outcome by "ok", which every answer carries; a refusal adds its reason as
// "error".
json failure(const std::string& why) {
    return {{"ok", false}, {"error", why}};
}

json success() {
    return {{"ok", true}};
}

// A title as a user reads it: without mnemonics or the shortcut after a tab.
QString plainTitle(QString text) {
    // The tab goes first, so "&Save\tCtrl+S" becomes "&Save" here and "Save" after the next step.
    if (auto tab = text.indexOf('\t'); tab >= 0) text.truncate(tab);
    // The character after the ampersand is kept, whatever it is, so a doubled ampersand collapses
    // to a single one: "Fish && Chips" gives "Fish & Chips".
    text.replace(QRegularExpression("&(.)"), "\\1");
    return text.trimmed();
}

// A title matches with or without the symbol a button draws before it.
bool titled(const QString& wanted, const QString& text, const QString& objectName) {
    // Only the widget's text is reduced, never `wanted`: a button reading "+ New Album" answers to
    // "+ New Album" and to "New Album", while a request for "* New Album" misses it.
    QString plain = plainTitle(text);
    // An unset object name is an empty string, which an empty `wanted` would equal, so it is left
    // out of the comparison.
    if (plain == wanted || (!objectName.isEmpty() && objectName == wanted)) return true;
    while (!plain.isEmpty() && !plain.front().isLetterOrNumber()) plain.remove(0, 1);
    return plain == wanted;
}

// Runs `action` on the next turn, after the answer has gone out.
template <typename F>
void later(QObject* context, F action) {
    // An action may open a dialog that runs its own event loop; called directly, it would hold
    // back the answer until that dialog closed. If `context` is destroyed first, the action is
    // dropped. Widgets can vanish before the timer fires, so callers capture a QPointer and test
    // it, or look the target up again.
    QTimer::singleShot(0, context, std::move(action));
}

// The focused widget wins, then the modal dialog, then the active window. The main window is the
// last resort, so the result is never null, even when the application has no active window.
QWidget* keyTarget(MainWindow& window) {
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    return &window;
}

// One key as a user types it: the shortcut map first, else the focused widget.
void deliverKey(MainWindow& window, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // Each event below can delete the target, as when Escape closes a dialog that deletes itself,
    // so the pointer is tested again before every further send.
    QPointer<QWidget> target = keyTarget(window);
    // True means that the key was already taken as a shortcut. Sending the press as well would
    // make one key act twice.
    if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers, text, false, 1)) return;
    if (!target) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    if (!target) return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// `at` is in the widget's own coordinates. A double click is sent as Qt delivers one: press,
// release, double click, release. Its second half is fixed to the left button, which is what
// "openCell", the one request that asks for `twice`, passes.
void clickAt(QWidget* widget, QPoint at, bool twice, Qt::MouseButton button = Qt::LeftButton) {
    // A click brings its window to the front, as the window system does.
    widget->window()->activateWindow();
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QPointer<QWidget> target = widget;
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        if (!target) return;
        // The last button argument is the set of buttons still held after the event: the button
        // itself on a press, none on its release.
        QMouseEvent event(type, local, global, button,
                          type == QEvent::MouseButtonPress ? button : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    if (twice && target) {
        QMouseEvent event(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        if (target) QApplication::sendEvent(target, &release);
    }
}

QString windowTitleOf(const QWidget* widget) {
    const QWidget* top = widget ? widget->window() : nullptr;
    return top ? top->windowTitle() : QString();
}

// Visibility is judged relative to the section, so the rows are listed even while the section
// itself, or something above it, is hidden. A null section gives an empty array, not null.
json sectionRows(const QWidget* section) {
    json rows = json::array();
    if (!section) return rows;
    for (const auto* row : section->findChildren<SidebarFolderRow*>())
        if (row->isVisibleTo(section)) rows.push_back(row->values().title.toStdString());
    return rows;
}

// The texts of the visible labels and buttons below `widget`, in tree order.
json visibleTexts(const QWidget* widget) {
    json texts = json::array();
    if (!widget) return texts;
    for (const QWidget* child : widget->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(widget)) continue;
        // A label's text goes out as it was set, including any markup, while a button's title is
        // reduced first. Other kinds of widget leave the text empty and are skipped, as are blank
        // labels.
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(child))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(child))
            text = plainTitle(button->text());
        if (!text.trimmed().isEmpty()) texts.push_back(text.toStdString());
    }
    return texts;
}

// Title to badge text of the visible rows that show words beside their title.
json sectionBadges(const QWidget* section) {
    // Starting from an object makes the answer {} rather than null when there is no badge. Two
    // rows with the same title share one key, and the later row's badge stays.
    json badges = json::object();
    if (!section) return badges;
    for (const auto* row : section->findChildren<SidebarFolderRow*>())
        if (row->isVisibleTo(section) && !row->values().accessoryText.isEmpty())
            badges[row->values().title.toStdString()] = row->values().accessoryText.toStdString();
    return badges;
}

// A null widget is allowed and reads as not visible, with no rows and no badges. Unlike the rows,
// "visible" asks whether the section is really on screen, with all its parents shown.
json section(const QWidget* widget) {
    return {{"visible", widget && widget->isVisible()},
            {"rows", sectionRows(widget)},
            {"badges", sectionBadges(widget)}};
}

// The first shown element named `name` in the accessibility trees of the
// windows, the modal and the active window's first, each depth first in
// tree order.
QAccessibleInterface* accessibleNamed(const QString& name) {
    // The order decides between equal names: an "OK" in the modal dialog is found before an "OK"
    // in a window behind it. The find calls keep a window from being listed twice, as the modal
    // one is often the active one too.
    std::vector<QWidget*> tops;
    for (QWidget* first : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (first && std::ranges::find(tops, first) == tops.end()) tops.push_back(first);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && std::ranges::find(tops, top) == tops.end()) tops.push_back(top);
    for (QWidget* top : tops) {
        std::vector<QAccessibleInterface*> stack{QAccessible::queryAccessibleInterface(top)};
        while (!stack.empty()) {
            QAccessibleInterface* face = stack.back();
            stack.pop_back();
            // An invisible element is skipped together with everything below it. Null children are
            // pushed unchecked further down and are caught here.
            if (!face || !face->isValid() || face->state().invisible) continue;
            if (face->text(QAccessible::Name) == name) return face;
            // The stack hands back the last push first, so children go on in reverse: for A, B, C
            // the pushes are C, B, A, and A with its whole subtree is visited before B.
            for (int i = face->childCount() - 1; i >= 0; --i) stack.push_back(face->child(i));
        }
    }
    return nullptr;
}

// The last lines of this launch's log file.
json logTail(std::size_t lines) {
    // At most the last 32 KiB of the file are read, which bounds the cost for a long log. Very
    // long lines can therefore yield fewer than `lines` entries, and a file that cannot be opened
    // yields an empty array.
    json tail = json::array();
    std::ifstream in(FileLogger::shared().logFileURL(), std::ios::binary);
    if (!in) return tail;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff start = std::max<std::streamoff>(0, size - 32 * 1024);
    in.seekg(start);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> all;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line counts even without its newline: "a\nb" and "a\nb\n" both give "a" and
        // "b".
        if (end == std::string::npos) end = text.size();
        all.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (start > 0 && !all.empty()) all.erase(all.begin());  // cut mid-line
    // With 50 lines read and a limit of 40, copying starts at index 10. The comparison comes first
    // because the sizes are unsigned: 12 lines minus 40 would wrap to a huge index instead of
    // giving 0.
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        tail.push_back(all[i]);
    return tail;
}

}  // namespace

// One accepted connection. `buffer` holds the bytes that do not yet form a whole line, and
// `notifier` calls read() when more arrive. The descriptor is a plain number that the struct does
// not close: drop() and ~JourneyControl do that.
struct JourneyControl::Peer {
    int fd = -1;
    std::string buffer;
    std::unique_ptr<QSocketNotifier> notifier;
};

// An unset or empty variable means that no control was asked for and is not logged. A failure to
// listen is logged and also gives null, so the application starts either way and callers must
// accept a null result.
std::unique_ptr<JourneyControl> JourneyControl::startFromEnvironment(MainWindow& window) {
    const char* path = std::getenv(environmentVariable);
    if (!path || !*path) return nullptr;
    auto control = listen(path, window);
    if (!control) {
        logLine("Journey control: " + logValue(control.error()));
        return nullptr;
    }
    logLine("Journey control listening at " + logValue(path));
    return std::move(*control);
}

std::expected<std::unique_ptr<JourneyControl>, std::string> JourneyControl::listen(
    const std::filesystem::path& socketPath, MainWindow& window) {
    // The checks run before anything on disk is touched, so a refused path leaves the file system
    // as it was.
    if (!socketPath.is_absolute()) return std::unexpected("the socket's path is not absolute");
    if (!isPrivateFolder(socketPath.parent_path()))
        return std::unexpected("the socket's folder " + socketPath.parent_path().string() +
                               " is not a private folder of this user");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address needs room for the terminating zero, hence >= and the + 1 in the copy. Where
    // sun_path has 108 bytes, as on Linux, a path of 107 bytes fits and one of 108 is refused.
    if (socketPath.native().size() >= sizeof(address.sun_path))
        return std::unexpected("the socket's path is too long");
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.native().size() + 1);
    struct stat existing {};
    // bind fails if the path exists, so a socket left by an earlier run is removed first. lstat
    // does not follow links: a symbolic link is not a socket itself and is refused like any other
    // file, so nothing but a socket is deleted here.
    if (::lstat(socketPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) return std::unexpected("the path is taken by a file");
        ::unlink(socketPath.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    // The mode is narrowed between bind and listen. Until listen succeeds nobody can connect, so
    // no connection is made under the mode that the umask gave the socket.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        // The message is copied before close, which may change errno.
        const std::string why = std::strerror(errno);
        ::close(fd);
        return std::unexpected("cannot listen: " + why);
    }
    // From here on the object owns the descriptor and the socket's path; its destructor closes the
    // one and removes the other.
    return std::unique_ptr<JourneyControl>(new JourneyControl(socketPath, fd, window));
}

JourneyControl::JourneyControl(std::filesystem::path path, int fd, MainWindow& window)
    : path_(std::move(path)), fd_(fd), window_(window) {
    // The notifier reports through the event loop, so connections are taken between other user
    // interface events and need no thread or lock.
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { accept(); });
}

// Open connections are closed without an answer. Actions queued with later(this, ...) that have
// not run yet are dropped along with the object.
JourneyControl::~JourneyControl() {
    for (auto& peer : peers_) ::close(peer->fd);
    // The notifier goes before its descriptor is closed, so that it never watches a number the
    // system may hand out again.
    notifier_.reset();
    ::close(fd_);
    ::unlink(path_.c_str());
}

void JourneyControl::accept() {
    // One connection is taken per signal; if more are waiting, the socket stays readable and the
    // notifier fires again. The socket does not block, so a client that has already gone gives an
    // error here instead of a hang.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof(peer);
    // The kernel reports which user opened the connection. Another user's connection, or one whose
    // user cannot be read, is closed before any byte of it is read.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return;
    }
    auto entry = std::make_unique<Peer>();
    entry->fd = fd;
    entry->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The Peer lives on the heap, so this pointer stays valid when peers_ grows and moves its
    // unique_ptrs. It goes stale only when drop() erases the entry, and by then the notifier is
    // disabled.
    Peer* raw = entry.get();
    connect(entry->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { read(*raw); });
    peers_.push_back(std::move(entry));
}

// Ends one connection. `peer` is destroyed by the last statement, so the reference is dead on
// return and callers must leave at once, which is why read() writes `return drop(peer)`.
void JourneyControl::drop(Peer& peer) {
    // The notifier may be the one whose signal runs now: it goes once that returns.
    peer.notifier->setEnabled(false);
    peer.notifier.release()->deleteLater();
    ::close(peer.fd);
    std::erase_if(peers_, [&](const auto& p) { return p.get() == &peer; });
}

// Takes one chunk per signal and answers every whole line collected so far. A request may arrive
// in pieces, and one chunk may hold several: "A\nB\nC" answers A and B and keeps C until its
// newline comes.
void JourneyControl::read(Peer& peer) {
    char chunk[4096];
    const ssize_t got = ::read(peer.fd, chunk, sizeof(chunk));
    // Nothing to read yet, or a signal interrupted the call: the connection stays and the notifier
    // fires again.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero means that the client closed its end. An unfinished line in the buffer is discarded
    // with the peer.
    if (got <= 0) return drop(peer);
    peer.buffer.append(chunk, std::size_t(got));
    // The limit covers all that is buffered, whole lines included, and is tested before any of
    // them is handled. It keeps a client that never sends a newline from growing the buffer
    // without end.
    if (peer.buffer.size() > maxRequestBytes) return drop(peer);
    std::size_t end;
    while ((end = peer.buffer.find('\n')) != std::string::npos) {
        const std::string line = peer.buffer.substr(0, end);
        peer.buffer.erase(0, end + 1);
        // With false as its last argument, parse returns a discarded value instead of throwing, so
        // a malformed line gets an error answer and the connection goes on.
        const json request = json::parse(line, nullptr, false);
        // dump() without an indent writes a single line and escapes newlines inside strings, so
        // the "\n" added here is the only one and marks the end of the answer.
        const std::string answer =
            (request.is_discarded() ? failure("not JSON") : handle(request)).dump() + "\n";
        std::size_t sent = 0;
        // The socket does not block, so a long answer may leave in several parts; `sent` marks how
        // far it got. MSG_NOSIGNAL turns a closed connection into an error, where the default
        // SIGPIPE would end the process.
        while (sent < answer.size()) {
            const ssize_t n =
                ::send(peer.fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += std::size_t(n);
                continue;
            }
            // A full send buffer is waited out for up to two seconds at a time, and the user
            // interface stands still meanwhile. A client that reads nothing for that long is
            // dropped.
            pollfd wait{peer.fd, POLLOUT, 0};
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || ::poll(&wait, 1, 2000) <= 0)
                return drop(peer);
        }
    }
}

// Missing or mistyped fields give an error answer and leave the connection open. A new op needs
// its branch here, before the final "unknown op".
json JourneyControl::handle(const json& request) {
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
        return failure("a request names its \"op\"");
    const std::string op = request["op"];
    // A missing key and a value that is not a string both give nullopt; an empty string counts as
    // present.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = request.find(key);
        if (it == request.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (op == "state") return state();
    if (op == "menu") {
        auto it = request.find("titles");
        if (it == request.end() || !it->is_array() || it->empty())
            return failure("\"menu\" needs its \"titles\"");
        return triggerMenu(*it);
    }
    if (op == "keys") {
        if (auto keys = text("keys")) return sendKeys(*keys);
        return failure("\"keys\" needs its \"keys\"");
    }
    if (op == "text") {
        if (auto typed = text("text")) return sendText(*typed);
        return failure("\"text\" needs its \"text\"");
    }
    if (op == "click") {
        if (auto title = text("text")) return click(*title, text("window"));
        return failure("\"click\" needs its \"text\"");
    }
    // Three ops share one method: "openCell" double-clicks, "menuCell" uses the right button, and
    // "clickCell" is a single left click.
    if (op == "clickCell" || op == "openCell" || op == "menuCell") {
        if (auto name = text("name"))
            return clickCell(*name, op == "openCell",
                             op == "menuCell" ? Qt::RightButton : Qt::LeftButton);
        return failure("\"" + op + "\" needs its \"name\"");
    }
    if (op == "menuRow") {
        if (auto title = text("text")) return rowMenu(*title);
        return failure("\"menuRow\" needs its \"text\"");
    }
    if (op == "choose") {
        if (auto item = text("text")) return choose(*item);
        return failure("\"choose\" needs its \"text\"");
    }
    if (op == "drop") {
        if (auto dropped = text("text")) return drop(*dropped, text("on"));
        return failure("\"drop\" needs its \"text\"");
    }
    if (op == "copyFiles") {
        if (auto it = request.find("paths"); it != request.end() && it->is_array())
            return copyFiles(*it);
        return failure("\"copyFiles\" needs its \"paths\"");
    }
    if (op == "close") {
        if (auto title = text("text")) return closeWindow(*title);
        return failure("\"close\" needs its \"text\"");
    }
    if (op == "accessible") {
        if (auto name = text("name")) return accessible(*name, request);
        return failure("\"accessible\" needs its \"name\"");
    }
    return failure("unknown op " + op);
}

// Walks the titles from the menu bar down; each but the last must name a menu, and the last an
// item. handle() has refused an empty list, so `found` is set once the loop ends.
json JourneyControl::triggerMenu(const json& titles) {
    std::vector<QString> path;
    for (const auto& title : titles) {
        if (!title.is_string()) return failure("menu titles are texts");
        path.push_back(QString::fromStdString(title.get<std::string>()));
    }
    // The menu bar of the window the user works in, else the main window's.
    QMenuBar* bar = nullptr;
    if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow()))
        bar = active->menuWidget() ? qobject_cast<QMenuBar*>(active->menuWidget()) : nullptr;
    if (!bar) bar = window_.menuBar();
    std::vector<QMenu*> opened;
    QList<QAction*> actions = bar->actions();
    QAction* found = nullptr;
    for (std::size_t i = 0; i < path.size(); ++i) {
        found = nullptr;
        for (QAction* action : actions) {
            // The action that stands for a submenu is matched by the menu's object name, as the
            // name is looked for on the QMenu and not on its action.
            const QString name =
                action->menu() ? action->menu()->objectName() : action->objectName();
            if (!action->isSeparator() && titled(path[i], action->text(), name)) {
                found = action;
                break;
            }
        }
        if (!found) return failure("no menu item " + path[i].toStdString());
        if (i + 1 < path.size()) {
            QMenu* menu = found->menu();
            if (!menu) return failure(path[i].toStdString() + " is not a menu");
            // What a menu shows is decided as it opens.
            QMetaObject::invokeMethod(menu, "aboutToShow");
            opened.push_back(menu);
            // The actions are read only after aboutToShow has run, since its handlers may fill the
            // menu or change what it holds.
            actions = menu->actions();
        }
    }
    // An item that opens a submenu counts as not enabled, so a path that stops at a menu is
    // answered with "disabled" and triggers nothing.
    const bool enabled = found->isEnabled() && !found->menu();
    const std::string title = found->text().toStdString();
    QPointer<QAction> action = found;
    // The item runs first and the menus are told to hide afterwards, innermost first, so a handler
    // of aboutToHide cannot clear the item before it is triggered. This is queued for a disabled
    // item too, because its menus have been told to show.
    later(this,
          [action, opened = std::vector<QPointer<QMenu>>(opened.begin(), opened.end()), enabled] {
              if (enabled && action) action->trigger();
              for (auto it = opened.rbegin(); it != opened.rend(); ++it)
                  if (*it) QMetaObject::invokeMethod(*it, "aboutToHide");
          });
    if (!enabled) return failure("disabled: " + title);
    return success();
}

// Takes shortcuts in Qt's portable spelling, which does not depend on the user's language:
// "Ctrl+S", or "Ctrl+K, Ctrl+C" for two in a row. A QKeySequence holds at most four combinations;
// longer input belongs in "text".
json JourneyControl::sendKeys(const std::string& keys) {
    const QKeySequence sequence(QString::fromStdString(keys), QKeySequence::PortableText);
    if (sequence.isEmpty()) return failure("no keys in " + keys);
    std::vector<QKeyCombination> combinations;
    for (int i = 0; i < sequence.count(); ++i) combinations.push_back(sequence[i]);
    later(this, [this, combinations] {
        for (const QKeyCombination combination : combinations) {
            const int key = combination.key();
            const auto modifiers = combination.keyboardModifiers();
            QString typed;
            // In this range Qt's key codes equal the ASCII codes, with letters as capitals. "S"
            // types "s", "Shift+S" types "S", and "Ctrl+S" types nothing, because any modifier but
            // Shift leaves the text empty.
            if (!(modifiers & ~Qt::ShiftModifier) && key >= 0x20 && key < 0x7f)
                typed = (modifiers & Qt::ShiftModifier) ? QString(QChar(key))
                                                        : QString(QChar(key)).toLower();
            // Both Enter keys lie outside the ASCII range, and a real press of them carries a
            // carriage return as its text.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) typed = "\r";
            deliverKey(window_, key, modifiers, typed);
        }
    });
    return success();
}

json JourneyControl::sendText(const std::string& text) {
    const QString typed = QString::fromStdString(text);
    later(this, [this, typed] {
        for (const QChar c : typed) {
            // Qt names a letter key by its capital, so "a" goes out as key 0x41 with the text "a".
            // A character such as "é" has no ASCII key and travels in the text alone, which is
            // what text fields insert.
            const int key = c.unicode() < 0x80 ? c.toUpper().unicode() : int(Qt::Key_unknown);
            deliverKey(window_, key, Qt::NoModifier, QString(c));
        }
    });
    return success();
}

// Searches open pop-up menus first, then buttons, then the sidebar, and the first match wins. A
// matching but disabled item or button ends the search with an error; it does not fall through to
// a later match.
json JourneyControl::click(const std::string& text, const std::optional<std::string>& window) {
    const QString wanted = QString::fromStdString(text);
    const auto inWindow = [&](const QWidget* top) {
        return !window || top->windowTitle() == QString::fromStdString(*window);
    };
    // An item of an open pop-up menu, as the user picks it.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(top);
        // Naming a window rules out pop-up menus, which are top-level widgets of their own.
        if (window || !menu || !menu->isVisible()) continue;
        for (QAction* action : menu->actions()) {
            // Submenus are passed over, since picking one would open it rather than run something.
            if (action->isSeparator() || action->menu() ||
                !titled(wanted, action->text(), action->objectName()))
                continue;
            if (!action->isEnabled()) return failure("disabled: " + text);
            QPointer<QAction> target = action;
            QPointer<QMenu> shown = menu;
            // The menu closes before its item runs, as a picked one does.
            later(this, [target, shown] {
                if (shown) shown->close();
                if (target) target->trigger();
            });
            return success();
        }
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !inWindow(top)) continue;
        for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
            // A button that draws its own title is named by its accessible name.
            if (!button->isVisible() ||
                !(titled(wanted, button->text(), button->objectName()) ||
                  (!button->toolTip().isEmpty() && button->toolTip() == wanted) ||
                  (!button->accessibleName().isEmpty() && button->accessibleName() == wanted)))
                continue;
            if (!button->isEnabled()) return failure("disabled: " + text);
            QPointer<QAbstractButton> target = button;
            later(this, [target] {
                if (target) target->click();
            });
            return success();
        }
    }
    // The sidebar belongs to the main window and is searched only when the request names no
    // window.
    if (window) return failure("nothing to click named " + text + " in " + *window);
    if (auto* sidebar = window_.findChild<FolderBrowserView*>()) {
        QTreeWidget* tree = sidebar->tree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            if (item->text(0) != wanted) continue;
            if (item->isDisabled()) return failure("disabled: " + text);
            tree->scrollToItem(item);
            // The clicks go to the viewport, because a tree receives its mouse events there and
            // visualItemRect is in viewport coordinates. The rectangle is read after scrollToItem,
            // which may have moved the row.
            QPointer<QWidget> viewport = tree->viewport();
            const QPoint at = tree->visualItemRect(item).center();
            later(this, [viewport, at] {
                if (viewport) clickAt(viewport, at, false);
            });
            return success();
        }
        for (SidebarFolderRow* row : sidebar->findChildren<SidebarFolderRow*>()) {
            if (!row->isVisible() || row->values().title != wanted) continue;
            QPointer<QWidget> target = row;
            later(this, [target] {
                if (target) clickAt(target, target->rect().center(), false);
            });
            return success();
        }
    }
    return failure("nothing to click named " + text);
}

// The name must match exactly, and the first item that bears it is used, so later items of the
// same name cannot be reached.
json JourneyControl::clickCell(const std::string& name, bool twice, Qt::MouseButton button) {
    SkiaGridView* grid = window_.grid();
    if (!grid || !grid->isVisible()) return failure("no grid shows");
    GridController& controller = grid->controller();
    for (std::size_t i = 0; i < controller.items().size(); ++i) {
        if (controller.items()[i].name != name) continue;
        const GridRect r = controller.cellRect(std::int64_t(i));
        const QPointF centre(r.x + r.width / 2, r.y + r.height / 2);
        QPointer<SkiaGridView> target = grid;
        // The cell's rectangle is relative to the view. With a height of 600 and a centre at y =
        // 900, the wheel step is 300 - 900 = -600; a negative step scrolls towards the end.
        if (!grid->rect().contains(centre.toPoint())) {
            // The user scrolls the cell into the middle of the view first.
            const QPoint by(0, int(grid->height() / 2 - centre.y()));
            QWheelEvent wheel(QPointF(grid->width() / 2.0, grid->height() / 2.0),
                              QPointF(grid->mapToGlobal(grid->rect().center())), by, by,
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid, &wheel);
        }
        later(this, [target, i, twice, button] {
            // The index is checked again because the grid may have gone or been refilled with
            // fewer items since the request.
            if (!target || i >= target->controller().items().size()) return;
            // A click outside an open pop-up menu closes it first.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible())
                    menu->close();
            // The rectangle is asked for anew, as the wheel event may have moved the cell since it
            // was first looked up.
            const GridRect now = target->controller().cellRect(std::int64_t(i));
            clickAt(target, QPoint(int(now.x + now.width / 2), int(now.y + now.height / 2)), twice,
                    button);
        });
        return success();
    }
    return failure("no cell named " + name);
}

// Only rows drawn by a SidebarFolderRow are searched, not the plain items of the tree that click()
// also tries.
json JourneyControl::rowMenu(const std::string& title) {
    const QString wanted = QString::fromStdString(title);
    if (auto* sidebar = window_.findChild<FolderBrowserView*>())
        for (SidebarFolderRow* row : sidebar->findChildren<SidebarFolderRow*>()) {
            if (!row->isVisible() || row->values().title != wanted) continue;
            QPointer<QWidget> target = row;
            later(this, [target] {
                if (!target) return;
                const QPoint at = target->rect().center();
                // The context menu event is sent directly, without a right-button press before it:
                // on a real click the platform adds that event, which a synthetic press does not
                // bring about.
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
                QApplication::sendEvent(target, &event);
            });
            return success();
        }
    return failure("no sidebar row named " + title);
}

// Takes the first visible box, in any window, that offers the text, so the box itself is not
// named. The match is on a whole entry.
json JourneyControl::choose(const std::string& item) {
    const QString wanted = QString::fromStdString(item);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (QComboBox* box : top->findChildren<QComboBox*>()) {
            const int index = box->findText(wanted);
            if (!box->isVisible() || index < 0) continue;
            if (!box->isEnabled()) return failure("disabled: " + item);
            QPointer<QComboBox> target = box;
            later(this, [target, index] {
                if (!target) return;
                target->setCurrentIndex(index);
                // setCurrentIndex reports a changed index but never emits activated, which Qt
                // keeps for a choice made by the user. It is emitted by hand so that handlers of
                // either signal run, even if the index was already the current one.
                Q_EMIT target->activated(index);
            });
            return success();
        }
    }
    return failure("no choice named " + item);
}

json JourneyControl::drop(const std::string& text, const std::optional<std::string>& on) {
    // Only a widget that takes drops gets one: the first below the window's
    // centre, or the grid; or the middle of the sidebar's favourite row or
    // header titled `on`.
    QWidget* target = nullptr;
    // Stays empty unless a row of the tree is the target; the drop then falls on the middle of the
    // target widget.
    std::optional<QPointF> point;
    if (on) {
        const QString wanted = QString::fromStdString(*on);
        if (auto* sidebar = window_.findChild<FolderBrowserView*>()) {
            QTreeWidget* tree = sidebar->tree();
            for (int i = 0; i < tree->topLevelItemCount() && !target; ++i) {
                QTreeWidgetItem* item = tree->topLevelItem(i);
                if (item->text(0) != wanted || item->isHidden()) continue;
                tree->scrollToItem(item);
                target = tree->viewport();
                // The target is the whole viewport, so the row is told by the point alone. It is
                // taken after scrollToItem, for the row to be in view.
                point = QRectF(tree->visualItemRect(item)).center();
            }
            if (!target && localizedText("Favorites") == wanted)
                target = sidebar->favoritesHeader();
        }
        if (!target) return failure("no favourite or header named " + *on);
    } else {
        // childAt gives the deepest widget at the centre, which often takes no drops itself, so
        // the search climbs through its parents to the first that does.
        target = window_.childAt(window_.rect().center());
        while (target && !target->acceptDrops()) target = target->parentWidget();
        if (!target && window_.grid() && window_.grid()->acceptDrops()) target = window_.grid();
    }
    if (!target) return failure("nothing in the window takes drops");
    QPointer<QWidget> into = target;
    const QString dropped = QString::fromStdString(text);
    later(this, [into, dropped, point] {
        if (!into) return;
        // The data lives on the stack and serves both events, so it is gone once this action
        // returns. It offers the text as a URL and as plain text, and the receiver picks the form
        // it understands.
        QMimeData data;
        data.setUrls({QUrl(dropped)});
        data.setText(dropped);
        // A drag enters before it drops: Qt hands the drop to the widget it entered.
        const QPointF at = point.value_or(QRectF(into->rect()).center());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(into, &enter);
        if (!into) return;
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(into, &event);
    });
    return success();
}

// Puts file URLs on the clipboard, ready to be pasted. This happens before the answer goes out, as
// it opens no dialog. The paths are all checked first, so one bad path leaves the clipboard as it
// was; whether the files exist is not checked.
json JourneyControl::copyFiles(const json& paths) {
    QList<QUrl> urls;
    for (const auto& path : paths) {
        if (!path.is_string() || !std::filesystem::path(path.get<std::string>()).is_absolute())
            return failure("the files are absolute paths");
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.get<std::string>())));
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    // The clipboard takes ownership of the data, so it must be on the heap and must not be deleted
    // here.
    QGuiApplication::clipboard()->setMimeData(data);
    return success();
}

json JourneyControl::closeWindow(const std::string& title) {
    const QString wanted = QString::fromStdString(title);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The main window is never closed this way, even if its title matches. Of several windows
        // with the same title, the first one found is closed.
        if (top == &window_ || !top->isVisible() || top->windowTitle() != wanted) continue;
        QPointer<QWidget> target = top;
        later(this, [target] {
            if (target) target->close();
        });
        return success();
    }
    return failure("no other window titled " + title);
}

// Without "value" or "action" the request only reads the element. If both are given, "value" wins
// and "action" is ignored.
json JourneyControl::accessible(const std::string& name, const json& request) {
    const QString wanted = QString::fromStdString(name);
    QAccessibleInterface* face = accessibleNamed(wanted);
    if (!face) return failure("no element named " + name);
    json answer = success();
    // This is the value before any change; a client that sets one has to ask again to see the
    // result.
    answer["value"] = face->text(QAccessible::Value).toStdString();
    std::optional<double> value;
    std::optional<QString> action;
    if (const auto it = request.find("value"); it != request.end()) {
        if (!it->is_number()) return failure("a value is a number");
        if (!face->valueInterface()) return failure(name + " takes no value");
        value = it->get<double>();
    } else if (const auto it = request.find("action"); it != request.end()) {
        if (!it->is_string()) return failure("an action is a text");
        action = QString::fromStdString(it->get<std::string>());
        // The action must be among those the element lists itself, so a misspelt name is refused
        // here instead of doing nothing later.
        if (!face->actionInterface() || !face->actionInterface()->actionNames().contains(*action))
            return failure(name + " has no action " + it->get<std::string>());
    } else {
        return answer;  // only read
    }
    if (face->state().disabled) return failure("disabled: " + name);
    // Found again on the next turn: the element may have gone meanwhile.
    later(this, [wanted, value, action] {
        // Interfaces belong to Qt and end with their widget, so only the name is carried over. If
        // another element of that name now comes first, it is the one that is used, hence the
        // interface checks are made again.
        QAccessibleInterface* now = accessibleNamed(wanted);
        if (!now) return;
        if (value && now->valueInterface())
            now->valueInterface()->setCurrentValue(*value);
        else if (action && now->actionInterface())
            now->actionInterface()->doAction(*action);
    });
    return answer;
}

// Gathers one snapshot, read straight from the widgets and models without changing the selection
// or focus. Parts that are absent come out as null or empty, so a client can poll it at any time.
json JourneyControl::state() const {
    json windows = json::array();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        json entry = {{"title", top->windowTitle().toStdString()},
                      {"class", top->metaObject()->className()},
                      {"active", top->isActiveWindow()},
                      {"modal", top->isModal()}};
        // What the other windows say: alerts, sheets and dialogs.
        if (top != &window_) entry["texts"] = visibleTexts(top);
        windows.push_back(std::move(entry));
    }
    json focus = nullptr;
    if (QWidget* widget = QApplication::focusWidget())
        focus = {{"class", widget->metaObject()->className()},
                 {"window", windowTitleOf(widget).toStdString()}};

    json cells = json::array();
    json folder = nullptr;
    // "folder" stays null while no directory is current.
    if (auto directory = FolderManager::shared().currentDirectory.get()) folder = directory->path();
    if (SkiaGridView* grid = window_.grid(); grid && grid->isVisible()) {
        GridController& controller = grid->controller();
        const int desired = controller.desiredPixelSize();
        const auto [first, last] = controller.layout().visibleRange();
        for (std::size_t i = 0; i < controller.items().size(); ++i) {
            const MGGridItem& item = controller.items()[i];
            json picture = false;
            const GridRect r = controller.cellRect(std::int64_t(i));
            // The range is inclusive at both ends, and the cell must also reach into the view:
            // with a view height of 600, a cell from y = -50 to 70 counts, while one that starts
            // at 620 does not.
            const bool inView = std::int64_t(i) >= first && std::int64_t(i) <= last &&
                                r.bottom() >= 0 && r.y <= controller.layout().viewHeight;
            // "picture" takes three values: true when the store has an image, "failed" when its
            // entry for this pixel size is marked so, and false otherwise. Folders and cells out
            // of view stay false, so false beside "inView" false says nothing about loading.
            if (!item.isFolder && inView) {
                if (controller.store().imageFor(item, desired, false).image)
                    picture = true;
                else if (const MGThumb* entry =
                             controller.store().entry(ThumbnailStore::key(item.url, desired));
                         entry && entry->failed)
                    picture = "failed";
            }
            cells.push_back({{"name", item.name},
                             {"folder", item.isFolder},
                             {"rating", item.rating},
                             {"selected", controller.isSelected(item.itemID)},
                             {"inView", inView},
                             {"picture", picture}});
        }
    }

    json sidebar = json::object();
    // Without the browser view there are neither favourites nor sections, and "sidebar" remains an
    // object that may still gain "people" below.
    if (auto* browser = window_.findChild<FolderBrowserView*>()) {
        json favorites = json::array();
        QTreeWidget* tree = browser->tree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            favorites.push_back({{"name", tree->topLevelItem(i)->text(0).toStdString()},
                                 {"path", tree->topLevelItem(i)
                                              ->data(0, FolderBrowserView::urlRole)
                                              .toString()
                                              .toStdString()}});
        sidebar["favorites"] = favorites;
        if (const SharedContentColumn* shared = browser->sharedContent())
            sidebar["sections"] = {{"sharedByMe", section(shared->sharedByMe())},
                                   {"sharedWithMe", section(shared->sharedWithMe())},
                                   {"fromMyDevices", section(shared->fromMyDevices())},
                                   {"apps", section(shared->apps())}};
    }
    // The People section: how many people it lists and what it says.
    if (auto* people = window_.findChild<PeopleSectionView*>())
        sidebar["people"] = {{"visible", people->isVisible()},
                             {"count", people->model().people().size()},
                             {"texts", visibleTexts(people)}};
    // The inspector's Library Sync pane, while it shows.
    json inspector = nullptr;
    // Null means that no such pane is visible.
    for (const SyncActivityView* sync : window_.findChildren<SyncActivityView*>())
        if (sync->isVisible()) inspector = {{"sync", visibleTexts(sync)}};
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return {{"ok", true},
            {"windows", windows},
            {"focus", focus},
            {"folder", folder},
            {"cells", cells},
            {"sidebar", sidebar},
            {"inspector", inspector},
            {"clipboard", clipboard ? clipboard->text().toStdString() : std::string()},
            {"log", logTail(40)}};
}

}  // namespace quillmarsh
