// The describe helper: loads one plug-in binary and describes its image
// effects exactly as the host does, in a process of its own, so that the
// program learns whether the binary survives that before loading it itself.
// Usage: quillmarsh-ofx-describe BINARY. Exits 0 when the description ended,
// whatever the plug-ins answered; a crash or hang shows in how it ends.
#include <cstdio>

#include "ofx-host/MGOFXHost.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BINARY\n", argc > 0 ? argv[0] : "quillmarsh-ofx-describe");
        return 2;
    }
    ofxhost::OFXHostOptions options;
    options.pressure.file.clear();
    ofxhost::MGOFXHost host(options);
    const std::string report = host.describeBinary(argv[1]);
    std::fwrite(report.data(), 1, report.size(), stdout);
    return 0;
}
