// A library that needs another one (LibraryDependenciesTest).
extern "C" int qm_dependency_leaf();

extern "C" int qm_dependency_root() {
    return 6 * qm_dependency_leaf();
}
