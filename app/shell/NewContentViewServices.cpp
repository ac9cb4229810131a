// The main window's services on the program's shared instances. The windows
// and alerts it opens are installed by the Qt window on top of these.
#include <cstdio>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/preferences/OpenWithPreferences.hpp"
#include "app/publishing/QuickWebPublish.hpp"
#include "app/shell/ExternalEditor.hpp"
#include "app/shell/NewContentView.hpp"
#include "app/sidebar/SelectionActions.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/AlertSound.hpp"
#include "platform/Workspace.hpp"

namespace quillmarsh {

namespace {

// Writes the text up to its first null byte and then the newline, as the string goes through
// c_str(). It serves both as the console hook and as the output callback handed to
// openInExternalEditor.
void consoleLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

// The lambdas capture nothing and look up the shared services when they are called, so filling the
// struct starts none of them. Hooks that need a window, such as confirmBulkPaste, presentAlert and
// showXMPDataWindow, stay empty here.
NewContentViewServices NewContentViewServices::standard() {
    NewContentViewServices s;
    s.alertSound = [] { platform::playAlertSound(); };
    s.console = consoleLine;
    s.actionSelection = [] { return selectionURLsForAction(); };
    s.developClipboardHasPayload = [] {
        return cameraraw::RawDevelopClipboard::payload().has_value();
    };
    s.copyRawSettings = [](const platform::URL& url) {
        cameraraw::RawDevelopClipboard::copySettings(url);
    };
    s.pasteDevelopSettings = [](const std::vector<platform::URL>& urls) {
        // The payload is fetched again at this point, since an earlier developClipboardHasPayload
        // answer may be out of date. The true below says that there was a payload to apply, not
        // that each photo was written.
        auto payload = cameraraw::RawDevelopClipboard::payload();
        if (!payload) return false;
        // The clipboard logs each photo it could not write.
        cameraraw::RawDevelopClipboard::applyAsUndoTransaction(
            std::move(*payload), urls, std::string(cameraraw::RawDevelopClipboard::pasteOperation),
            "");
        return true;
    };
    s.openPublishedPage = [](const std::vector<platform::URL>& urls) {
        QuickWebPublish::shared().openPublishedPage(urls);
    };
    s.quickWebPublishToggle = [](const std::vector<platform::URL>& urls) {
        QuickWebPublish::shared().toggle(urls);
    };
    s.revealInFileManager = [](const platform::URL& url,
                               std::function<void(const std::string&)> failed) {
        // The callback keeps its own copy of `failed`, because it may run after this hook has
        // returned. The failure is logged even when `failed` is empty; calling an empty
        // std::function would throw.
        platform::Workspace::revealInFileManager(url, [failed](auto shown) {
            if (shown) return;
            BufferedLogger::log("Show in file manager: " + shown.error().description());
            if (failed) failed(shown.error().description());
        });
    };
    s.editDestination = [](const platform::URL& url) {
        // Only the EditInQuillmarsh alternative means this program; whatever else editTarget holds
        // counts as the other application.
        return std::holds_alternative<OpenWithPreferences::EditInQuillmarsh>(
                   OpenWithPreferences::editTarget(url))
                   ? EditDestination::thisProgram
                   : EditDestination::otherApplication;
    };
    s.editInThisProgram = [](const platform::URL& url) { OpenWithPreferences::edit(url); };
    s.openWithChosenApplication = [](const std::vector<platform::URL>& urls) {
        OpenWithPreferences::open(urls);
    };
    s.openInExternalEditor = [](const platform::URL& url) {
        // The namespace is needed: inside this member function the bare name would find the
        // struct's own openInExternalEditor hook.
        quillmarsh::openInExternalEditor(url, consoleLine);
    };
    s.requestLevels = [](const platform::URL& url,
                         std::vector<MultiResolutionCache::Resolution> levels,
                         MultiResolutionCache::Lane lane, int boost, bool force,
                         MultiResolutionCache::LevelsCompletion completion) {
        MultiResolutionCache::shared().requestLevels(url, std::move(levels), lane, boost, force,
                                                     std::move(completion));
    };
    s.bufferedLog = [](const std::string& line) { BufferedLogger::log(line); };
    return s;
}

}  // namespace quillmarsh
