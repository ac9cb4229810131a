// libFuzzer entry for the text-level sidecar merges: the bytes are an existing
// sidecar, or the choices of a generator of well-formed ones (see the checks).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/xmp/fuzz/XMPMergeFuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto failure = quillmarsh::fuzz::mergeFailure({data, size})) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        std::abort();
    }
    return 0;
}
