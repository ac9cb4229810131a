// The sidebar column: the favourite folders with their subfolder trees (read
// on a global queue when a folder is first expanded), an "Add Folder…"
// button and room at the bottom for the host's widgets. A click opens the
// folder through the folder manager. Main thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "platform/Subscription.hpp"

class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace quillmarsh {

class FolderBrowserView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 200;
    static constexpr int urlRole = Qt::UserRole + 1;  // the folder's path as a QString

    // `folders` must outlive the view.
    explicit FolderBrowserView(FolderManager& folders, QWidget* parent = nullptr);
    ~FolderBrowserView() override;

    // Appended below the tree, in call order; the view takes ownership.
    void addBottomWidget(QWidget* widget);
    QTreeWidget* tree() const { return tree_; }

    // The subfolder names of `folder` the tree lists: hidden ones left out,
    // sorted as the file browser sorts names. Any thread.
    static std::vector<std::string> subfolderNames(const std::string& folder);

private:
    void showFavorites(const std::vector<MappedFolder>& favorites);
    void expand(QTreeWidgetItem* item);
    void fill(std::uint64_t generation, const std::string& path, std::vector<std::string> names);
    QTreeWidgetItem* makeFolderItem(const std::string& path, const std::string& name,
                                    bool available);
    void chooseFolderToAdd();

    FolderManager& folders_;
    QTreeWidget* tree_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::uint64_t generation_ = 0;  // moves on whenever the favourites are shown anew
    std::unordered_map<std::string, QTreeWidgetItem*> waiting_;  // expanded, listing pending
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::Subscription favoritesObserver_;
};

}  // namespace quillmarsh
