// A document sync over a scratch folder for tests: "Docs" beside
// "Support/docs.sqlite", a recording engine, and the log lines it wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/TestEnvironment.hpp"
#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/tests/SuiteDocumentFakeEngine.hpp"

namespace suitesyncdocuments::testing {

struct SyncFrame {
    std::filesystem::path root = platform::testing::makeScratchFolder("docsync");
    std::filesystem::path documents = root / "Docs";
    std::filesystem::path storeFile = root / "Support" / "docs.sqlite";
    std::shared_ptr<FakeDocumentEngine> engine;
    std::vector<std::string> logLines;
    std::vector<SuiteDocumentChange> changes;
    std::mutex logMutex;
    std::shared_ptr<SuiteDocumentSync> sync;

    SyncFrame() = default;
    SyncFrame(const SyncFrame&) = delete;
    SyncFrame& operator=(const SyncFrame&) = delete;
    // Blocks still queued for the application must not reach a frame that is gone.
    ~SyncFrame() {
        if (!sync) return;
        sync->setOnChange({});
        // A background download logs through this frame: it ends first.
        sync->waitForDownloads();
        sync->work().sync([] {});
        sync->callbacks().sync([] {});
    }

    SuiteDocumentSync::Options options(std::string appKey = "quill") {
        std::filesystem::create_directories(documents);
        SuiteDocumentSync::Options options;
        options.appKey = std::move(appKey);
        options.storeFile = storeFile;
        options.documentsDirectory = documents;
        options.deviceName = "Desk";
        options.log = [this](const std::string& line) {
            std::scoped_lock lock(logMutex);
            logLines.push_back(line);
        };
        options.makeEngine = FakeDocumentEngine::factory(engine);
        return options;
    }

    SuiteDocumentSync& open() {
        auto made = SuiteDocumentSync::make(options());
        EXPECT_TRUE(made) << (made ? "" : made.error().description());
        sync = made ? *made : nullptr;
        if (sync)
            sync->setOnChange([this](const SuiteDocumentChange& change) {
                std::scoped_lock lock(logMutex);
                changes.push_back(change);
            });
        return *sync;
    }

    // The sync's rows written straight to its store.
    void addRow(const std::string& relativePath, const platform::UUID& docID) {
        SuiteDocumentStore::DocumentRow row;
        row.docID = docID;
        row.relativePath = relativePath;
        row.name = std::filesystem::path(relativePath).stem().string();
        ASSERT_TRUE(sync->store().upsert(row));
    }

    // The stored row of a document that must be there.
    SuiteDocumentStore::DocumentRow storedRow(const platform::UUID& docID) {
        auto row = sync->store().row(docID);
        EXPECT_TRUE(row && *row);
        return row && *row ? **row : SuiteDocumentStore::DocumentRow{};
    }

    // The changes handed to the application so far, once its queue is idle.
    std::vector<SuiteDocumentChange> takeChanges() {
        sync->callbacks().sync([] {});
        std::scoped_lock lock(logMutex);
        return std::exchange(changes, {});
    }

    // The log lines written so far.
    std::vector<std::string> lines() {
        std::scoped_lock lock(logMutex);
        return logLines;
    }
};

}  // namespace suitesyncdocuments::testing
