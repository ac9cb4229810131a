// The sidebar's sections of shared content: the folders the user shares, the
// folders shared with the user grouped by owner, the folders of the user's other devices grouped by
// device, and "Apps" with the sibling applications and the Zelko libraries
// and their collections. Each section follows its models and builds its rows
// anew, on the next turn of the main queue, whenever one of them publishes;
// it keeps only whether it is expanded. Main thread.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/folders/ZelkoCollectionTree.hpp"
#include "app/siblings/SuiteApp.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

class QPainter;
class QRect;
class QVBoxLayout;

namespace quillmarsh {

class FolderManager;
class SharedFoldersViewModel;
class SidebarKeyView;
class SidebarNodeSelection;
class SuiteAppsCatalog;
class ZelkoCollectionsModel;
class ZelkoSidebarExpansion;

// The shared instances the sections read, and the few services of the window
// around them. Every member must outlive the sections.
struct SharedContentContext {
    std::shared_ptr<SharedFoldersViewModel> model;
    SidebarNodeSelection* selection = nullptr;
    FolderManager* folders = nullptr;
    SuiteAppsCatalog* catalog = nullptr;
    ZelkoSidebarExpansion* expansion = nullptr;
    ZelkoCollectionsModel* collections = nullptr;
    // A Zelko library's collection tree; none: the folder manager's tree.
    std::function<std::vector<ZelkoCollectionNode>(const ZelkoLibrary&)> zelkoRoots;
    // The mosaic of a mirrored folder; none (or a null image): the fallback.
    std::function<QImage(const platform::UUID&)> mosaic;
    // An application's icon at a side in pixels; none: the placeholder.
    std::function<QPixmap(const SuiteApp&, int side)> appIcon;
    // Shows a file in the file manager.
    std::function<void(const platform::URL&)> reveal;
    // Reads the shared zones again; called off the main thread, and may block.
    std::function<void()> refreshSharedZones;
    // The roots of the user's own shares (standardised paths); none: no
    // shared-by-me section.
    platform::Published<std::set<std::string>>* sharedPaths = nullptr;
    // The previews and counts of plain folders, as the favourites keep them.
    struct FolderPreviews {
        // Photos and bytes; none while the folder is not counted.
        std::function<std::optional<std::pair<std::int64_t, std::int64_t>>(const platform::URL&)>
            counts;
        std::function<void(QPainter&, const QRect&, const platform::URL&)> paint;
        // The preview square as a view that asks for the preview whenever it
        // comes on screen; none: painted with `paint`.
        std::function<QWidget*(const platform::URL&, int side, QWidget* parent)> view;
        // Calls back after each change of the previews.
        std::function<platform::Subscription(std::function<void()>)> follow;
    } folderPreviews;
    // The sharing commands of a folder the user shares; none: not offered.
    std::function<void(const platform::URL&)> sharingOptions;
    std::function<void(const platform::URL&)> sharedWith;
    std::function<void(const platform::URL&)> stopSharing;
    // The texts naming the folder's subfolders that have shares of their own,
    // shown disabled at the end of its menu; none: no such lines.
    std::function<std::vector<std::string>(const platform::URL&)> innerShareLines;
    // The window's grid, which takes the keys the sidebar leaves; none: none.
    std::function<QWidget*()> grid;
    // Gives the keyboard focus to the sidebar's key view after a selection;
    // the column fills it with its own key view.
    std::function<void()> focusKeyView;
};

class SharedContentSection : public QWidget {
    Q_OBJECT
public:
    bool isExpanded() const { return expanded_; }
    // Builds the rows from the models now.
    void rebuild();

protected:
    SharedContentSection(const SharedContentContext& context, QWidget* parent);
    // Fills `column` (empty, no margins, no spacing); false hides the section.
    virtual bool build(QVBoxLayout& column) = 0;
    void scheduleRebuild();
    void follow(platform::Subscription subscription);
    // The divider and the header at the section's top.
    void addHeader(QVBoxLayout& column, std::string_view symbol, const QString& title,
                   std::int64_t count);

    const SharedContentContext& context_;

private:
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    bool expanded_ = true;
    bool scheduled_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<platform::Subscription> observers_;
};

class SharedByMeSection final : public SharedContentSection {
    Q_OBJECT
public:
    SharedByMeSection(const SharedContentContext& context, QWidget* parent = nullptr);

private:
    bool build(QVBoxLayout& column) override;
};

class SharedWithMeSection final : public SharedContentSection {
    Q_OBJECT
public:
    SharedWithMeSection(const SharedContentContext& context, QWidget* parent = nullptr);

private:
    bool build(QVBoxLayout& column) override;
};

class FromMyDevicesSection final : public SharedContentSection {
    Q_OBJECT
public:
    FromMyDevicesSection(const SharedContentContext& context, QWidget* parent = nullptr);

private:
    bool build(QVBoxLayout& column) override;
};

class SuiteAppsSection final : public SharedContentSection {
    Q_OBJECT
public:
    SuiteAppsSection(const SharedContentContext& context, QWidget* parent = nullptr);

private:
    bool build(QVBoxLayout& column) override;

    // The icons of the application rows shown now, by key: a row keeps its
    // icon while it stays in the section and looks it up again when it comes
    // back (unfolded, or its application catalogued again).
    std::map<std::string, QPixmap> icons_;
};

// The four sections one under the other, as the folder browser places them.
class SharedContentColumn final : public QWidget {
    Q_OBJECT
public:
    // Keeps its own copy of `context`.
    explicit SharedContentColumn(SharedContentContext context, QWidget* parent = nullptr);
    ~SharedContentColumn() override;

    SharedByMeSection* sharedByMe() const { return sharedByMe_; }
    SharedWithMeSection* sharedWithMe() const { return sharedWithMe_; }
    FromMyDevicesSection* fromMyDevices() const { return fromMyDevices_; }
    SuiteAppsSection* apps() const { return apps_; }
    // None without a selection.
    SidebarKeyView* keyView() const { return keyView_; }

private:
    SharedContentContext context_;
    SidebarKeyView* keyView_ = nullptr;
    SharedByMeSection* sharedByMe_ = nullptr;
    SharedWithMeSection* sharedWithMe_ = nullptr;
    FromMyDevicesSection* fromMyDevices_ = nullptr;
    SuiteAppsSection* apps_ = nullptr;
};

}  // namespace quillmarsh
