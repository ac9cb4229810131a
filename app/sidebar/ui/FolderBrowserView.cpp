#include "app/sidebar/ui/FolderBrowserView.hpp"

#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {
constexpr int loadedRole = Qt::UserRole + 2;  // true once the children are listed
}

FolderBrowserView::FolderBrowserView(FolderManager& folders, QWidget* parent)
    : QWidget(parent), folders_(folders) {
    setMinimumWidth(minimumColumnWidth);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setUniformRowHeights(true);
    tree_->setExpandsOnDoubleClick(false);
    layout_->addWidget(tree_, 1);

    auto* add = new QPushButton(
        QString::fromStdString(platform::L10n::text("Add Folder…", "Add Folder…")), this);
    add->setFlat(true);
    layout_->addWidget(add);
    connect(add, &QPushButton::clicked, this, [this] { chooseFolderToAdd(); });

    connect(tree_, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { expand(item); });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        const QString path = item->data(0, urlRole).toString();
        if (!path.isEmpty()) folders_.navigateTo(platform::URL::fileURL(path.toStdString(), true));
    });

    favoritesObserver_ = folders_.folders.subscribe(
        [this](const std::vector<MappedFolder>& favorites) { showFavorites(favorites); },
        {.skipCurrent = true, .deliverOnMain = true});
    showFavorites(folders_.folders.get());
}

FolderBrowserView::~FolderBrowserView() {
    favoritesObserver_.cancel();
    alive_.reset();
}

void FolderBrowserView::addBottomWidget(QWidget* widget) {
    if (!widget) return;
    widget->setParent(this);
    layout_->addWidget(widget);
}

std::vector<std::string> FolderBrowserView::subfolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind)) continue;
        std::string name = it->path().filename().string();
        if (!name.starts_with('.')) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return platform::Text::localizedStandardCompare(a, b) < 0;
    });
    return names;
}

QTreeWidgetItem* FolderBrowserView::makeFolderItem(const std::string& path, const std::string& name,
                                                   bool available) {
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(name)});
    item->setData(0, urlRole, QString::fromStdString(path));
    item->setToolTip(0, QString::fromStdString(path));
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if (!available) item->setDisabled(true);
    return item;
}

void FolderBrowserView::showFavorites(const std::vector<MappedFolder>& favorites) {
    ++generation_;
    waiting_.clear();
    tree_->clear();
    for (const auto& favorite : favorites) {
        const std::string path = favorite.url.path();
        QTreeWidgetItem* item =
            makeFolderItem(path, favorite.url.lastPathComponent(), favorite.isAvailable);
        if (favorite.isPhoto) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        tree_->addTopLevelItem(item);
    }
}

void FolderBrowserView::expand(QTreeWidgetItem* item) {
    if (item->data(0, loadedRole).toBool()) return;
    const std::string path = item->data(0, urlRole).toString().toStdString();
    if (path.empty() || waiting_.contains(path)) return;
    waiting_.emplace(path, item);
    std::weak_ptr<int> weak = alive_;
    const std::uint64_t generation = generation_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([this, weak, generation, path] {
            auto names = subfolderNames(path);
            platform::DispatchQueue::main().async(
                [this, weak, generation, path, names = std::move(names)] {
                    if (weak.lock()) fill(generation, path, names);
                });
        });
}

void FolderBrowserView::fill(std::uint64_t generation, const std::string& path,
                             std::vector<std::string> names) {
    if (generation != generation_) return;
    auto it = waiting_.find(path);
    if (it == waiting_.end()) return;
    QTreeWidgetItem* item = it->second;
    waiting_.erase(it);
    item->setData(0, loadedRole, true);
    for (const auto& name : names) item->addChild(makeFolderItem(path + "/" + name, name, true));
    if (names.empty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void FolderBrowserView::chooseFolderToAdd() {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QString::fromStdString(platform::L10n::text("Add Folder…", "Add Folder…")),
        QString::fromStdString(platform::Paths::home().string()));
    if (chosen.isEmpty()) return;
    folders_.addFavorite(platform::URL::fileURL(chosen.toStdString(), true));
}

}  // namespace quillmarsh
