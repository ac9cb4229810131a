// The control channel through which a journey test drives the running
// program as a user would: a local stream socket that exists only when
// QUILLMARSH_JOURNEY_CONTROL names it, inside a folder of this user that
// nobody else can enter (peers of other users are refused). Each request is
// one line of JSON, each answer one line: trigger a menu item by its titles
// (the real action, so disabled items stay disabled), send keys or text to
// the focused widget, click a button (by its text or tool tip; only in the
// window of a given title when the request names one), an item of an open pop-up
// menu, a sidebar row or a grid cell (a right click opens either's menu), choose
// an item of a choice list, drop a link on the main window (or on a sidebar
// favourite or the favourites' header, by its title), copy files to the
// clipboard as a file manager does, close another window by its title (as
// its title bar's close button does), press, step or set an element that a
// window offers to assistive technology (by its name: the custom-drawn
// editor's buttons and sliders), and say what the
// windows show (titles, the texts of the other windows, grid cells and
// whether each has its picture, sidebar sections and rows, the inspector's
// Library Sync pane, the clipboard's text, the log's last lines).
// Actions run on the next turn of the event loop, after the answer, so a
// modal dialog they open does not hold the channel. Main thread only.
#pragma once

#include <QObject>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class QSocketNotifier;

namespace quillmarsh {

class MainWindow;

class JourneyControl final : public QObject {
public:
    static constexpr const char* environmentVariable = "QUILLMARSH_JOURNEY_CONTROL";
    static constexpr std::size_t maxRequestBytes = 64 * 1024;

    // None without the variable; a channel that cannot listen is logged and none.
    static std::unique_ptr<JourneyControl> startFromEnvironment(MainWindow& window);
    // Listens at `socketPath`; its folder must be private to this user.
    static std::expected<std::unique_ptr<JourneyControl>, std::string> listen(
        const std::filesystem::path& socketPath, MainWindow& window);
    ~JourneyControl() override;

    // The answer to one request (also what the socket's peers get).
    nlohmann::json handle(const nlohmann::json& request);

private:
    struct Peer;
    JourneyControl(std::filesystem::path path, int fd, MainWindow& window);
    void accept();
    void read(Peer& peer);
    void drop(Peer& peer);

    nlohmann::json state() const;
    nlohmann::json triggerMenu(const nlohmann::json& titles);
    nlohmann::json sendKeys(const std::string& keys);
    nlohmann::json sendText(const std::string& text);
    nlohmann::json click(const std::string& text, const std::optional<std::string>& window);
    nlohmann::json clickCell(const std::string& name, bool twice, Qt::MouseButton button);
    nlohmann::json rowMenu(const std::string& title);
    nlohmann::json choose(const std::string& item);
    nlohmann::json drop(const std::string& text, const std::optional<std::string>& on);
    nlohmann::json copyFiles(const nlohmann::json& paths);
    nlohmann::json closeWindow(const std::string& title);
    nlohmann::json accessible(const std::string& name, const nlohmann::json& request);

    std::filesystem::path path_;
    int fd_;
    MainWindow& window_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::unique_ptr<Peer>> peers_;
};

}  // namespace quillmarsh
