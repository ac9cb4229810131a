/*
 * Calls the host's OFX suites the way a plug-in would, through the C function tables fetched by
 * name and version. The opaque handles are addresses of host objects, so a test can create a
 * property set, parameter set or effect itself, pass it as a handle and then look at its fields
 * directly. The later tests cover threading and messages, which use process-wide settings: a
 * thread-count override and a log sink, both put back before the test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ofx-host/OFXEffect.hpp"
#include "ofx-host/OFXSuites.hpp"
#include "platform/testing/OneProcessor.hpp"

namespace ofxhost {
namespace {

using namespace ofx;

// The fetch returns an untyped pointer. The cast must name the struct that belongs to the
// requested suite and version, since nothing checks it.
const auto* props() {
    return static_cast<const OfxPropertySuiteV1*>(OFXFetchSuite(nullptr, "OfxPropertySuite", 1));
}
const auto* params() {
    return static_cast<const OfxParameterSuiteV1*>(OFXFetchSuite(nullptr, "OfxParameterSuite", 1));
}
const auto* effects() {
    return static_cast<const OfxImageEffectSuiteV1*>(
        OFXFetchSuite(nullptr, "OfxImageEffectSuite", 1));
}
// A handle is just the object's address under an opaque type, so the set must outlive its handle.
OfxPropertySetHandle handleOf(OFXPropertySet& set) {
    return reinterpret_cast<OfxPropertySetHandle>(&set);
}

TEST(OFXSuites, FetchSuiteAnswersOnlyTheSuitesAndVersionsItHas) {
    struct Case {
        const char* name;
        int version;
        bool found;
    };
    for (const Case& c : {Case{"OfxPropertySuite", 1, true}, Case{"OfxPropertySuite", 2, false},
                          Case{"OfxParameterSuite", 1, true}, Case{"OfxImageEffectSuite", 1, true},
                          Case{"OfxMemorySuite", 1, true}, Case{"OfxMultiThreadSuite", 1, true},
                          Case{"OfxMessageSuite", 1, true}, Case{"OfxMessageSuite", 2, true},
                          Case{"OfxInteractSuite", 1, false}, Case{nullptr, 1, false}}) {
        // The name is checked for null before printing, because one case passes a null name and
        // streaming a null C string is undefined.
        EXPECT_EQ(OFXFetchSuite(nullptr, c.name, c.version) != nullptr, c.found)
            << (c.name ? c.name : "null") << " v" << c.version;
    }
    // The message suite exists in two versions with different tables, so one must not be handed
    // out for the other.
    EXPECT_NE(OFXFetchSuite(nullptr, "OfxMessageSuite", 1),
              OFXFetchSuite(nullptr, "OfxMessageSuite", 2));
}

TEST(OFXSuites, PropertyMapsAreIndependentAndGrowToTheIndexSet) {
    OFXPropertySet set;
    OfxPropertySetHandle h = handleOf(set);
    EXPECT_EQ(props()->propSetInt(h, "onlyInt", 0, 5), kOfxStatOK);
    char* text = nullptr;
    // Integers and texts live in separate maps. The name was only set as an integer, so reading it
    // as text succeeds with an empty string.
    EXPECT_EQ(props()->propGetString(h, "onlyInt", 0, &text), kOfxStatOK);
    EXPECT_STREQ(text, "");

    // Setting index 3 on an empty property fills 0 to 2 with zeros, which gives a dimension of 4.
    EXPECT_EQ(props()->propSetDouble(h, "grown", 3, 2.5), kOfxStatOK);
    EXPECT_EQ(set.reals["grown"], (std::vector<double>{0.0, 0.0, 0.0, 2.5}));
    int dimension = 0;
    props()->propGetDimension(h, "grown", &dimension);
    EXPECT_EQ(dimension, 4);

    const char* two[] = {"a", "b"};
    const int three[] = {1, 2, 3};
    // One name holds two texts and three integers. The dimension is the longer of them, 3, and the
    // reset clears both kinds.
    props()->propSetStringN(h, "mixed", 2, two);
    props()->propSetIntN(h, "mixed", 3, three);
    props()->propGetDimension(h, "mixed", &dimension);
    EXPECT_EQ(dimension, 3);
    EXPECT_EQ(props()->propReset(h, "mixed"), kOfxStatOK);
    props()->propGetDimension(h, "mixed", &dimension);
    EXPECT_EQ(dimension, 0);

    // Starts at 7 so that the check proves the call wrote 0.0 for a missing property.
    double absent = 7.0;
    EXPECT_EQ(props()->propGetDouble(h, "missing", 2, &absent), kOfxStatOK);
    EXPECT_EQ(absent, 0.0);

    // A list longer than the index cap: its first maxIndex values are set, the call succeeds.
    const std::vector<double> many(OFXPropertySet::maxIndex + 1, 0.5);
    EXPECT_EQ(props()->propSetDoubleN(h, "many", static_cast<int>(many.size()), many.data()),
              kOfxStatOK);
    props()->propGetDimension(h, "many", &dimension);
    EXPECT_EQ(dimension, OFXPropertySet::maxIndex);
}

TEST(OFXSuites, PropertyCallsWithBadArgumentsAreRefusedWithoutGrowing) {
    OFXPropertySet set;
    OfxPropertySetHandle h = handleOf(set);
    double value = 0;
    EXPECT_EQ(props()->propSetDouble(nullptr, "x", 0, 1.0), kOfxStatErrBadHandle);
    EXPECT_EQ(props()->propSetDouble(h, nullptr, 0, 1.0), kOfxStatErrBadHandle);
    EXPECT_EQ(props()->propGetDouble(h, "x", 0, nullptr), kOfxStatErrBadHandle);
    // A negative index and one far beyond the cap are refused on writing; the cap keeps INT_MAX
    // from turning into a huge allocation. Reading at -1 is tolerated.
    EXPECT_EQ(props()->propSetDouble(h, "x", -1, 1.0), kOfxStatErrBadIndex);
    EXPECT_EQ(props()->propSetDouble(h, "x", INT_MAX, 1.0), kOfxStatErrBadIndex);
    EXPECT_EQ(props()->propGetDouble(h, "x", -1, &value), kOfxStatOK);
    // Neither the refused writes nor the reads may leave an entry behind.
    EXPECT_TRUE(set.empty());
}

TEST(OFXSuites, ParameterValuesFollowTheirKind) {
    OFXParamSet set;
    auto* setHandle = reinterpret_cast<OfxParamSetHandle>(&set);
    OfxParamHandle param = nullptr;
    EXPECT_EQ(params()->paramGetHandle(setHandle, "none", &param, nullptr), kOfxStatErrUnknown);

    OfxPropertySetHandle p = nullptr;
    ASSERT_EQ(params()->paramDefine(setHandle, "OfxParamTypeDouble2D", "pair", &p), kOfxStatOK);
    ASSERT_EQ(params()->paramGetHandle(setHandle, "pair", &param, nullptr), kOfxStatOK);
    EXPECT_EQ(params()->paramSetValue(param, 0.5, 1.5), kOfxStatOK);
    EXPECT_EQ(set.params[0]->realValues, (std::vector<double>{0.5, 1.5}));
    // Real values are mirrored as integers, with halves rounded away from zero: 0.5 becomes 1 and
    // 1.5 becomes 2.
    EXPECT_EQ(set.params[0]->intValues, (std::vector<int>{1, 2}));
    double x = 0, y = 0;
    params()->paramGetValue(param, &x, &y);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 1.5);

    // The property handle is optional when defining a parameter, so null is passed here.
    params()->paramDefine(setHandle, "OfxParamTypeString", "title", nullptr);
    params()->paramGetHandle(setHandle, "title", &param, nullptr);
    // The function is variadic, so the cast gives the argument the pointer type that a string
    // parameter reads. A null text is stored as an empty one.
    params()->paramSetValue(param, static_cast<const char*>(nullptr));
    const char* title = nullptr;
    params()->paramGetValue(param, &title);
    EXPECT_STREQ(title, "");

    EXPECT_EQ(params()->paramGetIntegral(param, 0.0, 1.0), kOfxStatErrUnsupported);
    EXPECT_EQ(params()->paramSetValueAtTime(param, 0.0, "x"), kOfxStatErrUnsupported);
    int index = 0;
    // There are no keys to find, so the index is set to -1 as well as the status being an error.
    EXPECT_EQ(params()->paramGetKeyIndex(param, 0.0, 0, &index), kOfxStatErrUnknown);
    EXPECT_EQ(index, -1);
}

TEST(OFXSuites, DefaultsAndChoiceLabels) {
    OFXParam count;
    count.type = "OfxParamTypeInteger";
    count.properties.setInteger("OfxParamPropDefault", 0, 4);
    count.loadDefaults();
    EXPECT_EQ(count.intValues, std::vector<int>{4});
    // Loading an integer default fills the real values too, so both views agree.
    EXPECT_EQ(count.realValues, std::vector<double>{4.0});

    OFXParam broken;
    broken.type = "OfxParamTypeInteger";
    // Converting NaN to an integer is undefined in C++, so such a default has to end as 0.
    broken.properties.setReal("OfxParamPropDefault", 0, std::nan(""));
    broken.loadDefaults();
    EXPECT_EQ(broken.intValues, std::vector<int>{0});

    OFXParam choice;
    choice.type = "OfxParamTypeChoice";
    choice.properties.setTexts("OfxParamPropChoiceOption", {"Soft", "Hard", "Extra"});
    // The enum list is one shorter than the options. Index 1 gives the enum name "hard", while
    // index 2 has none and falls back to the option text "Extra".
    choice.properties.setTexts("OfxParamPropChoiceEnum", {"soft", "hard"});
    EXPECT_EQ(choice.choiceLabelAtIndex(1), "hard");
    EXPECT_EQ(choice.choiceLabelAtIndex(2), "Extra");
    EXPECT_EQ(choice.choiceLabelAtIndex(-1), "");
    EXPECT_EQ(choice.choiceIndexForLabel("hard"), 1);
    // Lookup accepts the option text as well as the enum name, so "Hard" and "hard" both find
    // index 1. An empty label finds nothing.
    EXPECT_EQ(choice.choiceIndexForLabel("Hard"), 1);
    EXPECT_EQ(choice.choiceIndexForLabel("nope"), -1);
    EXPECT_EQ(choice.choiceIndexForLabel(""), -1);

    EXPECT_EQ(roundToInt(2.5), 3);
    EXPECT_EQ(roundToInt(-2.5), -3);
    // A value beyond the int range is clamped, since a plain conversion of it would be undefined.
    EXPECT_EQ(roundToInt(1e300), INT_MAX);
}

TEST(OFXSuites, ClipsAndImagesBeforeARender) {
    OFXEffect effect;
    auto* handle = reinterpret_cast<OfxImageEffectHandle>(&effect);
    OfxPropertySetHandle first = nullptr;
    OfxPropertySetHandle second = nullptr;
    effects()->clipDefine(handle, "Source", &first);
    // Defining a clip a second time returns the existing one, so handles a plug-in already holds
    // stay valid.
    effects()->clipDefine(handle, "Source", &second);
    EXPECT_EQ(effect.clips.size(), 1u);
    EXPECT_EQ(reinterpret_cast<void*>(second), reinterpret_cast<void*>(effect.clip("Source")));

    OfxImageClipHandle clip = nullptr;
    ASSERT_EQ(effects()->clipGetHandle(handle, "Source", &clip, nullptr), kOfxStatOK);
    OfxPropertySetHandle image = nullptr;
    EXPECT_EQ(effects()->clipGetImage(clip, 0.0, nullptr, &image), kOfxStatFailed);
    // Filled with ones to show that the bounds are zeroed even though the call fails.
    OfxRectD bounds{1, 1, 1, 1};
    EXPECT_EQ(effects()->clipGetRegionOfDefinition(clip, 0.0, &bounds), kOfxStatFailed);
    EXPECT_EQ(bounds.x2, 0.0);
    EXPECT_EQ(effects()->clipGetHandle(handle, "Output", &clip, nullptr), kOfxStatErrUnknown);

    OfxPropertySetHandle properties = nullptr;
    effects()->getPropertySet(handle, &properties);
    // An effect's property handle has the same address as the effect itself.
    EXPECT_EQ(reinterpret_cast<void*>(properties), reinterpret_cast<void*>(&effect));
}

TEST(OFXSuites, WorkerCountLeavesTwoThreadsFree) {
    struct Case {
        unsigned int hardware, requested, expected;
    };
    // With 10 hardware threads and 16 requested, 10 - 2 leaves 8 workers. A smaller request is
    // kept as it is, 3 threads leave one worker, and a request for 0 stays 0.
    for (const Case& c : {Case{10, 16, 8}, Case{10, 1, 1}, Case{10, 4, 4}, Case{3, 8, 1},
                          Case{4, 8, 2}, Case{1, 0, 0}}) {
        EXPECT_EQ(OFXWorkerCount(c.hardware, c.requested), c.expected)
            << c.hardware << " threads, " << c.requested << " asked";
    }
}

// Filled by several workers at once, so the mutex guards the three sets.
struct Calls {
    std::mutex mutex;
    std::set<unsigned int> indices;
    std::set<unsigned int> counts;
    std::set<std::thread::id> threads;
};

void recordCall(unsigned int index, unsigned int count, void* argument) {
    auto& calls = *static_cast<Calls*>(argument);
    std::lock_guard lock(calls.mutex);
    calls.indices.insert(index);
    calls.counts.insert(count);
    calls.threads.insert(std::this_thread::get_id());
}

TEST(OFXSuites, MultiThreadRunsEveryIndexOnceAndReturnsWhenAllAreDone) {
    // Fixes the thread count at 10 so that the expected 8 workers do not depend on the machine.
    setOFXHardwareThreadsForTesting(10);
    const auto* suite =
        static_cast<const OfxMultiThreadSuiteV1*>(OFXFetchSuite(nullptr, "OfxMultiThreadSuite", 1));
    Calls many;
    EXPECT_EQ(suite->multiThread(recordCall, 16, &many), kOfxStatOK);
    // The sets are read without the lock. That is only correct because multiThread returns after
    // its last worker has finished.
    EXPECT_EQ(many.indices, (std::set<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(many.counts, std::set<unsigned int>{8});

    Calls one;
    suite->multiThread(recordCall, 1, &one);
    EXPECT_EQ(one.indices, std::set<unsigned int>{0});
    EXPECT_EQ(one.counts, std::set<unsigned int>{1});
    // A single worker runs on the calling thread, with no new thread started.
    EXPECT_EQ(one.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(suite->multiThread(nullptr, 1, nullptr), kOfxStatErrBadHandle);
    // Zero removes the override; the processor count below has to come from the real system.
    setOFXHardwareThreadsForTesting(0);

    // The count plug-ins see is the system's hardware threads, also for a
    // process held to one processor.
    unsigned int cpus = 0;
    ASSERT_TRUE(platform::testing::onOneProcessor(
        [&] { EXPECT_EQ(suite->multiThreadNumCPUs(&cpus), kOfxStatOK); }));
    // The standard allows hardware_concurrency to return 0 when the count is unknown, and a
    // plug-in must then still see 1.
    EXPECT_EQ(cpus, std::max(1u, std::thread::hardware_concurrency()));

    OfxMutexHandle mutex = nullptr;
    ASSERT_EQ(suite->mutexCreate(&mutex, 3), kOfxStatOK);
    EXPECT_EQ(suite->mutexTryLock(mutex), kOfxStatOK);
    EXPECT_EQ(suite->mutexLock(mutex), kOfxStatOK);  // recursive
    OfxStatus other = kOfxStatOK;
    // The attempt needs a second thread, because the owner of a recursive mutex can always lock it
    // again. The join comes before "other" is read.
    std::thread([&] { other = suite->mutexTryLock(mutex); }).join();
    EXPECT_EQ(other, kOfxStatFailed);
    // One unlock for each of the two locks taken above, before the mutex is destroyed.
    suite->mutexUnLock(mutex);
    suite->mutexUnLock(mutex);
    suite->mutexDestroy(mutex);
}

TEST(OFXSuites, MessagesGoToTheLogWithTheirType) {
    std::vector<std::string> lines;
    // The sink refers to a local vector, so it is removed below before the first ASSERT that could
    // leave the test early.
    setOFXLogSink([&](const std::string& line) { lines.push_back(line); });
    const auto* v2 =
        static_cast<const OfxMessageSuiteV2*>(OFXFetchSuite(nullptr, "OfxMessageSuite", 2));
    EXPECT_EQ(v2->message(nullptr, nullptr, nullptr, "value %d", 3), kOfxStatOK);
    EXPECT_EQ(v2->setPersistentMessage(nullptr, "OfxMessageError", "id", "%s", "stuck"),
              kOfxStatOK);
    // Clearing needs an effect handle, unlike sending a message, and it adds no line: three are
    // expected in all.
    EXPECT_EQ(v2->clearPersistentMessage(nullptr), kOfxStatErrBadHandle);
    const std::string longText(3000, 'x');
    v2->message(nullptr, "OfxMessageLog", nullptr, "%s", longText.c_str());
    setOFXLogSink(nullptr);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[OFX ?] value 3");
    EXPECT_EQ(lines[1], "[OFX OfxMessageError persistent] stuck");
    // The message text is cut to 1023 characters, and the prefix does not count towards that
    // limit.
    EXPECT_EQ(lines[2].size(), std::string("[OFX OfxMessageLog] ").size() + 1023);
}

}  // namespace
}  // namespace ofxhost
