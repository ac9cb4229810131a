/*
 * Drives the value flow between a parameter palette and a live plug-in, with the test standing in
 * for the palette. Control changes go into the flow, which keeps its own values, passes them to
 * the plug-in and calls back with reports marked final or not. The "gain" test plug-in sets its
 * "level" to ten times "gain", which shows whether a change reached the plug-in and came back.
 * Virtual time drives the throttling and settling of drags, so the tests advance the clock
 * themselves.
 */
#include <gtest/gtest.h>

#include <map>

#include "ofx-host/OFXParamValueFlow.hpp"
#include "ofx-host/tests/OFXTestBundles.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace ofxhost {
namespace {

using testing::makeBundle;

// One call of the flow's report callback, kept in order of arrival.
struct Report {
    OFXParamDictionary values;
    bool final;
};

class OFXValueFlow : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = platform::testing::makeScratchFolder("ofx-flow");
        host_ = std::make_unique<MGOFXHost>(testing::testHostOptions(root_));
        makeBundle(root_ / "plugins", "gain");
        host_->setPluginSearchRoots(std::vector<std::string>{(root_ / "plugins").string()});
        // The row callbacks only record: a refresh count per parameter and the last status text.
        rows_.refreshControls = [this](const std::string& name) { ++refreshed_[name]; };
        rows_.showStatus = [this](const std::string& text) { status_ = text; };
    }
    std::unique_ptr<OFXParamValueFlow> open(const OFXParamDictionary& values = {}) {
        return std::make_unique<OFXParamValueFlow>(
            *host_, "test.gain", values,
            [this](const OFXParamDictionary& v, bool final) {
                reports_.push_back({v, final});
            },
            rows_);
    }
    // Asks the host for the plug-in's current value instead of the flow's copy, so a test can see
    // when the two differ during a drag. An unknown name and a parameter without a value both give
    // an empty list.
    OFXParamList live(const std::string& name) {
        for (const auto& d : host_->parametersForPlugin("test.gain"))
            if (d.name == name) return d.value.value_or(OFXParamList{});
        return {};
    }

    platform::testing::TestTimeScope time_;
    std::filesystem::path root_;
    std::unique_ptr<MGOFXHost> host_;
    OFXParamValueFlow::Rows rows_;
    std::map<std::string, int> refreshed_;
    // Starts as a non-empty word so that an empty status set by the flow can be told from no call
    // at all.
    std::string status_ = "unset";
    std::vector<Report> reports_;
};

TEST_F(OFXValueFlow, OpeningTakesTheStoredValuesAsThePluginTookThem) {
    // The stored number 2.0 for "mode" comes back as the choice label "linear", and "gone", which
    // the plug-in does not have, is dropped.
    auto flow = open({{"gain", {2.0}}, {"mode", {2.0}}, {"gone", {1.0}}});
    EXPECT_EQ(flow->values().at("gain"), OFXParamList{2.0});
    EXPECT_EQ(flow->values().at("mode"), OFXParamList{std::string("linear")});
    EXPECT_EQ(flow->values().at("level"), OFXParamList{20.0});  // set by the plug-in
    EXPECT_FALSE(flow->values().count("gone"));
    // Parameters still at their defaults, such as "count", are left out of what is sent.
    EXPECT_EQ(flow->valuesToSend(),
              (OFXParamDictionary{
                  {"gain", {2.0}}, {"level", {20.0}}, {"mode", {std::string("linear")}}}));
    EXPECT_TRUE(reports_.empty());

    // The default of "gain" is 1.0. A difference of 0.00004 still counts as unmodified, while
    // 0.0001 does not, so the tolerance lies between them.
    flow->textFieldChanged("gain", 0, "1.00004", std::pair{0.0, 4.0});
    EXPECT_FALSE(flow->isModified("gain"));
    flow->textFieldChanged("gain", 0, "1.0001", std::pair{0.0, 4.0});
    EXPECT_TRUE(flow->isModified("gain"));
}

TEST_F(OFXValueFlow, ADragReportsAtMostTenTimesASecondAndUpdatesThePluginAtMouseUp) {
    auto flow = open();
    // Fifty steps of 0.02 s make one second of dragging. At ten reports a second that gives about
    // ten, with one either way allowed for the ends.
    for (int step = 0; step < 50; ++step) {
        flow->sliderChanged("gain", 0, 1.0 + step * 0.02, false);
        time_.advanceAndRun(0.02);
    }
    EXPECT_EQ(flow->draggingParam(), std::optional<std::string>("gain"));
    EXPECT_GE(reports_.size(), 9u);
    EXPECT_LE(reports_.size(), 11u);
    for (const Report& r : reports_) EXPECT_FALSE(r.final);
    // The plug-in still holds the default although the flow has moved on; it gets the value when
    // the drag finishes.
    EXPECT_EQ(live("gain"), OFXParamList{1.0});

    flow->sliderChanged("gain", 0, 2.0, true);
    EXPECT_EQ(live("gain"), OFXParamList{2.0});
    ASSERT_TRUE(reports_.back().final);
    // "level" is 20 because the plug-in worked it out from the final gain of 2.0.
    EXPECT_EQ(reports_.back().values, (OFXParamDictionary{{"gain", {2.0}}, {"level", {20.0}}}));
    EXPECT_GT(refreshed_["level"], 0);
    const std::size_t count = reports_.size();
    // No delayed report from the drag may arrive after the final one.
    time_.advanceAndRun(1.0);
    EXPECT_EQ(reports_.size(), count);
}

TEST_F(OFXValueFlow, AnUnfinishedDragSettlesIntoAFinalReport) {
    auto flow = open();
    // "count" is an integer parameter, so 4.4 is stored as 4. The first step of a drag is reported
    // at once, without waiting for the throttle.
    flow->sliderChanged("count", 0, 4.4, false);
    EXPECT_EQ(flow->values().at("count"), OFXParamList{4.0});
    ASSERT_EQ(reports_.size(), 1u);
    // Nothing happens at 0.34 s but the final report is there at 0.36 s, so the settle delay falls
    // between those times.
    time_.advanceAndRun(0.34);
    EXPECT_EQ(reports_.size(), 1u);
    time_.advanceAndRun(0.02);
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_TRUE(reports_[1].final);
    EXPECT_FALSE(flow->draggingParam());

    // "tint" has three components, so the alpha of 0.1 is dropped; "tintAlpha" in the next test
    // keeps all four.
    flow->colorChanged("tint", 0.5, 0.25, 1.0, 0.1, false);
    EXPECT_EQ(flow->values().at("tint"), (OFXParamList{0.5, 0.25, 1.0}));
    // Closing finishes the open drag immediately, and no timer may report afterwards.
    flow->close();
    EXPECT_TRUE(reports_.back().final);
    const std::size_t count = reports_.size();
    time_.advanceAndRun(1.0);
    EXPECT_EQ(reports_.size(), count);
}

TEST_F(OFXValueFlow, ControlsWriteTheirKindOfValue) {
    auto flow = open();
    struct Case {
        std::function<void()> change;
        std::string param;
        OFXParamList expected;
    };
    // The cases run in order on one flow, so each starts from the values the previous one left.
    // Typed 250 is clamped to 4, 4.6 rounds to 5 for the integer "count", and text that is no
    // number ends at the lower bound of its range, here 2.
    const std::vector<Case> cases = {
        {[&] {
             flow->textFieldChanged("gain", 0, "250", std::pair{0.0, 4.0});
         },
         "gain",
         {4.0}},
        {[&] {
             flow->textFieldChanged("count", 0, "4.6", std::pair{0.0, 10.0});
         },
         "count",
         {5.0}},
        {[&] {
             flow->textFieldChanged("count", 0, "many", std::pair{2.0, 10.0});
         },
         "count",
         {2.0}},
        {[&] { flow->textFieldChanged("title", 0, "new", std::nullopt); },
         "title",
         {std::string("new")}},
        {[&] { flow->checkboxChanged("flag", false); }, "flag", {0.0}},
        {[&] { flow->popupChanged("mode", 2); }, "mode", {std::string("linear")}},
        // Out of range: "" goes out, the plug-in keeps its choice and the palette adopts it.
        {[&] { flow->popupChanged("mode", 7); }, "mode", {std::string("linear")}},
        {[&] { flow->popupChanged("shape", 0); }, "shape", {std::string("Round")}},
        {[&] { flow->colorChanged("tintAlpha", 0.1, 0.2, 0.3, 0.4, true); },
         "tintAlpha",
         {0.1, 0.2, 0.3, 0.4}},
    };
    for (const Case& c : cases) {
        // Clearing first makes the size check mean exactly one report per change, and that one
        // must be final.
        reports_.clear();
        c.change();
        EXPECT_EQ(flow->values().at(c.param), c.expected) << c.param;
        ASSERT_EQ(reports_.size(), 1u) << c.param;
        EXPECT_TRUE(reports_[0].final) << c.param;
    }
    EXPECT_EQ(live("shape"), OFXParamList{std::string("Round")});
}

TEST_F(OFXValueFlow, ResetsAndAppliedValues) {
    auto flow = open();
    flow->resetAllToDefaults();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_TRUE(reports_[0].final);
    // An empty dictionary stands for "everything at its default".
    EXPECT_TRUE(reports_[0].values.empty());

    reports_.clear();
    // Applied values come from outside, so they are not reported back. They still reach the
    // plug-in, which raises "level" to 30, and the unknown name is ignored.
    flow->apply({{"gain", {3.0}}, {"unknown", {1.0}}});
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(flow->values().at("gain"), OFXParamList{3.0});
    EXPECT_EQ(flow->values().at("level"), OFXParamList{30.0});
    EXPECT_EQ(live("gain"), OFXParamList{3.0});

    flow->resetParameter("count");  // at its default: nothing
    EXPECT_TRUE(reports_.empty());
    flow->resetParameter("gain");
    EXPECT_EQ(flow->values().at("gain"), OFXParamList{1.0});
    EXPECT_EQ(live("gain"), OFXParamList{1.0});
    ASSERT_EQ(reports_.size(), 1u);
    // "gain" is back at its default and drops out of the report, while "level" stays in with the
    // 10.0 the plug-in computed from it.
    EXPECT_EQ(reports_[0].values, (OFXParamDictionary{{"level", {10.0}}}));

    // Values applied during a drag show in every control, the dragged one too.
    flow->sliderChanged("gain", 0, 2.0, false);
    refreshed_.clear();
    flow->apply({{"count", {3.0}}});
    // The applied set does not mention "gain", so it returns to its default of 1.0 rather than
    // keeping the dragged 2.0.
    EXPECT_EQ(flow->values().at("gain"), OFXParamList{1.0});
    EXPECT_GT(refreshed_["gain"], 0);
    EXPECT_GT(refreshed_["count"], 0);
}

TEST_F(OFXValueFlow, PushButtonsReportToTheStatusLine) {
    auto flow = open({{"gain", {2.5}}});
    flow->pushButtonPressed("reset");
    EXPECT_EQ(status_, "");
    EXPECT_EQ(flow->values().at("gain"), OFXParamList{1.0});  // the plug-in reset it
    // "title" is not a button the plug-in handles, and its failing status, 1, is shown to the
    // user.
    flow->pushButtonPressed("title");
    EXPECT_EQ(status_, "⚠️ InstanceChanged failed (stat 1)");
    // The button changed "gain" from 2.5 to 1.0, yet value changes made this way send no report.
    EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace ofxhost
