// The suites the host hands plug-ins through fetchSuite: property, parameter,
// image effect, memory, multi-thread and message. The records are static
// tables; no suite function takes a lock (the host runs every action under its
// own). Diagnostics go to the host's log line sink, which tests may replace.
#pragma once

#include <functional>
#include <string>

#include "ofx-host/OfxABI.hpp"

namespace ofxhost {

// The record for the suite name and version, or null. A null name is empty.
const void* OFXFetchSuite(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);

// How many calls multiThread runs at once for `requested` threads on a machine
// with `hardwareThreads`: one when that is 3 or less, else at most its
// number minus 2.
unsigned int OFXWorkerCount(unsigned int hardwareThreads, unsigned int requested);

// Where the host's diagnostics go: one line each, without a newline. The
// default writes to standard error, which the program appends to its log.
using OFXLogSink = std::function<void(const std::string& line)>;
void setOFXLogSink(OFXLogSink sink);  // none: the default
void OFXLogLine(const std::string& line);

// The hardware thread count multiThread works with; 0 restores the machine's.
void setOFXHardwareThreadsForTesting(unsigned int count);

}  // namespace ofxhost
