// A library only the dependency fixture needs (LibraryDependenciesTest).
extern "C" int qm_dependency_leaf() {
    return 7;
}
