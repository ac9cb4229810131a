/*
 * Drives a SelectionManager through selecting, clearing, validating, revealing and relaunching,
 * and checks both the values it publishes and the texts it stores in the user defaults. The
 * fixture owns the manager, the defaults it works on and a fake list of images. relaunch()
 * rebuilds manager and defaults from the same file while the list stays, so whatever is selected
 * afterwards was restored from disk. Reveals run on test time, which the test moves forward step
 * by step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/BrowserDefaults.hpp"
#include "app/browser/SelectionManager.hpp"
#include "platform/CacheFolderKeyPath.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;
namespace fs = std::filesystem;

// The list is public so that tests can also remove entries and play an image that is no longer
// listed.
class FakeImageSource final : public SelectionImageSource {
public:
    std::vector<ImageFile> allImages() const override { return images; }
    // A tag replaces the path as id, which tells two entries with the same URL apart.
    void add(const URL& url, std::string tag = {}) {
        ImageFile image;
        image.id = tag.empty() ? url.path() : tag;
        image.url = url;
        images.push_back(image);
    }
    std::vector<ImageFile> images;
};

class SelectionManagerTest : public ::testing::Test {
protected:
    // The members are initialized before this body runs, so relaunch() can already use the
    // defaults path and the image source.
    SelectionManagerTest() { relaunch(); }

    // Writes what the last run stored and starts over from the file, as a new launch would.
    void relaunch() {
        // The manager goes before the defaults because it was created on them.
        manager_.reset();
        // The old defaults must be gone before new ones open the file. With the assignment below
        // alone, the new object would be built first and would read the file before the old one
        // had written its values.
        defaults_.reset();
        defaults_ = std::make_unique<platform::UserDefaults>(defaultsFile_);
        manager_ = SelectionManager::create(*defaults_);
        // Each launch makes a new manager, which has to be given the image list again. The restore
        // in create() runs before that, so it can't depend on the list.
        manager_->imageSource = source_;
    }
    std::optional<std::string> storedImage() const {
        return defaults_->stringForKey(BrowserDefaults::selectedImage.key());
    }
    std::optional<std::string> storedFolder() const {
        return defaults_->stringForKey(BrowserDefaults::selectedFolder.key());
    }
    // Counts what selectedImageURL publishes from now on.
    int* countImagePublications() {
        // skipCurrent leaves out the value that is already set, so the count starts with the next
        // publication. The returned pointer refers to a fixture member, and tests can read it
        // again after each step.
        imageSubscription_ = manager_->selectedImageURL.subscribe(
            [this](const auto&) { ++imagePublications_; }, {.skipCurrent = true});
        return &imagePublications_;
    }
    // Creates a real file, because a stored selection is restored just when its path still exists.
    URL existingFile(const std::string& name) {
        fs::create_directories(dir_);
        std::ofstream(dir_ / name) << "x";
        return URL::fileURL((dir_ / name).string());
    }

    platform::testing::TestTimeScope time_;
    fs::path dir_ = platform::testing::makeScratchFolder("selection");
    // Built from dir_, which therefore has to be declared before it.
    fs::path defaultsFile_ = dir_ / "defaults.json";
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<FakeImageSource> source_ = std::make_shared<FakeImageSource>();
    std::shared_ptr<SelectionManager> manager_;
    platform::Subscription imageSubscription_;
    int imagePublications_ = 0;

    // Invented paths are enough here: selecting an image doesn't require that its file exists.
    const URL a_ = URL::fileURL("/p/a.jpg"), b_ = URL::fileURL("/p/b.jpg"),
              c_ = URL::fileURL("/p/c.jpg"), d_ = URL::fileURL("/p/d.jpg");
    const URL folder_ = URL::fileURL("/p/F", true);
};

TEST_F(SelectionManagerTest, MultiSelectionSurvivesOnlyAClickInsideIt) {
    struct Case {
        const char* name;
        std::optional<URL> selected;
        bool keeps;
    } cases[] = {{"inside", b_, true}, {"outside", d_, false}, {"no image", std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled anew in each round, since a click outside the set has emptied it. With a, b and c
        // in it, selecting b keeps all three, while d or no image leaves none.
        manager_->multiSelectedImageURLs.set({a_, b_, c_});
        manager_->selectImage(c.selected);
        EXPECT_EQ(manager_->multiSelectedImageURLs.get().size(), c.keeps ? 3u : 0u);
        EXPECT_EQ(manager_->selectedImageURL.get(), c.selected);
    }
}

TEST_F(SelectionManagerTest, ImageAndFolderExcludeEachOtherAndAreStored) {
    int* published = countImagePublications();
    manager_->selectFolder(folder_);
    EXPECT_EQ(*published, 1);  // an absent image is published all the same
    // What is stored is the plain path, not the text of a URL.
    EXPECT_EQ(storedFolder(), "/p/F");

    manager_->selectImage(std::nullopt);  // no image: the folder stays
    EXPECT_EQ(manager_->selectedFolderURL.get(), folder_);
    EXPECT_EQ(*published, 1);

    manager_->selectImage(a_);
    manager_->selectImage(a_);
    EXPECT_EQ(*published, 2);  // once for the same image
    EXPECT_EQ(manager_->selectedFolderURL.get(), std::nullopt);
    EXPECT_EQ(storedFolder(), std::nullopt);
    EXPECT_EQ(storedImage(), "/p/a.jpg");

    manager_->selectFolder(std::nullopt);  // clears the folder, keeps the image
    EXPECT_EQ(manager_->selectedImageURL.get(), a_);
    EXPECT_EQ(storedImage(), "/p/a.jpg");

    manager_->selectFolder(folder_);
    EXPECT_EQ(manager_->selectedImageURL.get(), std::nullopt);
    EXPECT_EQ(storedImage(), std::nullopt);
}

TEST_F(SelectionManagerTest, ClearSelectionKeepsTheMultiSelection) {
    int willChange = 0;
    auto subscription = manager_->onWillChange([&] { ++willChange; });
    manager_->selectImage(a_);
    manager_->multiSelectedImageURLs.set({a_, b_, c_});
    // The selection made above has already raised the count, so it starts again at zero to cover
    // clearSelection alone.
    willChange = 0;
    int* published = countImagePublications();
    manager_->clearSelection();
    EXPECT_EQ(manager_->selectedImageURL.get(), std::nullopt);
    EXPECT_EQ(manager_->selectedFolderURL.get(), std::nullopt);
    EXPECT_EQ(manager_->multiSelectedImageURLs.get().size(), 3u);
    EXPECT_EQ(storedImage(), std::nullopt);
    EXPECT_EQ(*published, 1);
    EXPECT_EQ(willChange, 3);  // before each value, and once more at the end
}

TEST_F(SelectionManagerTest, SelectedImageFileAndValidationReadTheImageSource) {
    source_->add(b_);
    source_->add(a_, "first");
    source_->add(a_, "second");
    manager_->selectImage(a_);
    // Two entries share this URL, and the one listed first is returned.
    EXPECT_EQ(manager_->selectedImageFile()->id, "first");
    EXPECT_TRUE(manager_->validateSelection());

    // Drops both entries of a_ and keeps b_, which was added first.
    source_->images.erase(source_->images.begin() + 1, source_->images.end());
    EXPECT_FALSE(manager_->selectedImageFile());
    EXPECT_FALSE(manager_->validateSelection());
    EXPECT_EQ(manager_->selectedImageURL.get(), std::nullopt);  // no longer listed: cleared
    // With nothing selected the answer is false as well.
    EXPECT_FALSE(manager_->validateSelection());

    manager_->selectImage(b_);
    manager_->imageSource.reset();  // a source that is gone clears nothing
    EXPECT_FALSE(manager_->selectedImageFile());
    EXPECT_FALSE(manager_->validateSelection());
    EXPECT_EQ(manager_->selectedImageURL.get(), b_);
}

TEST_F(SelectionManagerTest, NextLaunchRestoresWhatStillExists) {
    const URL image = existingFile("kept.jpg");
    const URL folder = URL::fileURL(dir_.string(), true);
    manager_->selectFolder(folder);
    // Selecting the image removes the stored folder, which is why its key is written again below.
    manager_->selectImage(image);
    // Both keys can be set together only by hand; a restore takes both.
    defaults_->set(BrowserDefaults::selectedFolder.key(), dir_.string());
    relaunch();
    EXPECT_EQ(manager_->selectedImageURL.get(), image);
    EXPECT_EQ(manager_->selectedFolderURL.get(), folder);

    struct Stale {
        const char* name;
        std::string image;
        std::string folder;
    } stales[] = {
        {"deleted", (dir_ / "gone.jpg").string(), (dir_ / "gone").string()},
        {"folder now names a file", image.path(), image.path()},
    };
    for (const auto& stale : stales) {
        SCOPED_TRACE(stale.name);
        // Written straight into the defaults, because the manager would not store an image and a
        // folder together.
        defaults_->set(BrowserDefaults::selectedImage.key(), stale.image);
        defaults_->set(BrowserDefaults::selectedFolder.key(), stale.folder);
        relaunch();
        EXPECT_EQ(manager_->selectedFolderURL.get(), std::nullopt);
        // A folder that can't be restored is removed from the defaults too, so the next launch
        // doesn't meet it again.
        EXPECT_EQ(storedFolder(), std::nullopt);
        // True for the second row alone, whose path names a file: valid as the image, not as the
        // folder.
        const bool imageExists = stale.image == image.path();
        EXPECT_EQ(manager_->selectedImageURL.get().has_value(), imageExists);
        EXPECT_EQ(storedImage().has_value(), imageExists);
    }
}

// A stored text that is no absolute path names a place below the working folder.
TEST_F(SelectionManagerTest, RelativeStoredPathsAreTakenFromTheWorkingFolder) {
    const fs::path working = dir_ / "working";
    fs::create_directories(working / "shoot");
    std::ofstream(working / "shoot" / "a.jpg") << "x";
    const fs::path before = fs::current_path();
    // The stored texts are resolved during relaunch(), so the working folder has to be changed
    // before it.
    fs::current_path(working);
    defaults_->set(BrowserDefaults::selectedImage.key(), "shoot/a.jpg");
    defaults_->set(BrowserDefaults::selectedFolder.key(), "shoot");
    relaunch();
    // The working folder belongs to the whole process and is put back at once. The restored URLs
    // are absolute by now, so the comparisons below don't depend on it.
    fs::current_path(before);
    EXPECT_EQ(manager_->selectedImageURL.get(), URL::fileURL((working / "shoot/a.jpg").string()));
    EXPECT_EQ(manager_->selectedFolderURL.get(), URL::fileURL((working / "shoot").string(), true));
    // Restoring leaves the stored text as it was and doesn't replace it with the absolute path.
    EXPECT_EQ(storedImage(), "shoot/a.jpg");
}

// The defaults file is JSON text: a name that is not UTF-8 is written with
// replacement characters, so it names nothing at the next launch.
// The settings keep the name byte for byte: the photo is selected again.
TEST_F(SelectionManagerTest, NameThatIsNotUTF8IsSelectedAndRestored) {
    const URL image = existingFile("caf\xe9.jpg");
    manager_->selectImage(image);
    EXPECT_EQ(storedImage(), image.path());
    // Takes the name through the file on disk, so the checks below cover the written form and not
    // just the value in memory.
    relaunch();
    EXPECT_EQ(manager_->selectedImageURL.get(), image);
    EXPECT_EQ(storedImage(), image.path());
}

// A path below a container root is stored with "$APP" in place of the root and expanded with the
// root known at the next launch. The selection thus follows the image from old-box to new-box.
TEST_F(SelectionManagerTest, ContainerPathsAreStoredPortablyAndExpandedAtLaunch) {
    const fs::path oldContainer = dir_ / "old-box", newContainer = dir_ / "new-box";
    // Only the new container is created: storing a path doesn't need the file, restoring it does.
    fs::create_directories(newContainer / "Pictures");
    std::ofstream(newContainer / "Pictures" / "a.jpg") << "x";
    platform::setCacheContainerRootsForTesting({oldContainer.string()});
    manager_->selectImage(URL::fileURL((oldContainer / "Pictures" / "a.jpg").string()));
    EXPECT_EQ(storedImage(), "$APP/Pictures/a.jpg");

    platform::setCacheContainerRootsForTesting({newContainer.string()});
    relaunch();
    // The roots are global state, so the test's own are removed again. That has to wait for
    // relaunch(), which expands the stored path.
    platform::setCacheContainerRootsForTesting({});
    EXPECT_EQ(manager_->selectedImageURL.get(),
              URL::fileURL((newContainer / "Pictures" / "a.jpg").string()));
}

TEST_F(SelectionManagerTest, RevealWaitsForTheListingUntilItsDeadline) {
    // Moves the time by one retry interval per step and runs what has come due, so a waiting
    // reveal gets its tries one after another and not in a single jump.
    auto stepTo = [&](int tenths) {
        for (int i = 0; i < tenths; ++i) time_.advanceAndRun(SelectionManager::revealRetryInterval);
    };
    manager_->reveal(a_);
    stepTo(20);
    EXPECT_EQ(manager_->selectedImageURL.get(), std::nullopt);
    source_->add(a_);
    // After 20 steps without a match, the first one after the image is listed selects it.
    stepTo(1);
    EXPECT_EQ(manager_->selectedImageURL.get(), a_);

    manager_->reveal(b_);
    // By now the deadline has passed and the reveal has been given up. Listing b_ afterwards
    // changes nothing, and a_ stays selected.
    stepTo(70);
    source_->add(b_);
    stepTo(10);
    EXPECT_EQ(manager_->selectedImageURL.get(), a_);

    // Only the later of two reveals can select its image.
    manager_->reveal(c_);
    manager_->reveal(d_);
    // Each call of reveal raises the generation, and this test has made four: a_, b_, c_ and d_.
    EXPECT_EQ(manager_->revealGeneration(), 4u);
    source_->add(c_);
    source_->add(d_);
    stepTo(1);
    EXPECT_EQ(manager_->selectedImageURL.get(), d_);
}

// No time passes here, so the selection has to happen within the call to reveal itself and not at
// a first retry.
TEST_F(SelectionManagerTest, RevealOfAListedImageSelectsAtOnce) {
    source_->add(a_);
    manager_->reveal(a_);
    EXPECT_EQ(manager_->selectedImageURL.get(), a_);
}

}  // namespace
}  // namespace quillmarsh
