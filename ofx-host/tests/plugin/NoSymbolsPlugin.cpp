// A library that exports only one of the two plug-in entry points.
extern "C" __attribute__((visibility("default"))) int OfxGetNumberOfPlugins() {
    return 1;
}
