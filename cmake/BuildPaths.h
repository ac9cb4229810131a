// The paths of the build that the tests name: each NAME given to
// qm_build_paths (cmake/Modules.cmake) is a macro for one of these strings,
// which one generated source of the test executable holds.
#pragma once

extern "C" {
extern const char qm_path_QM_SOURCE_DIR[];
extern const char qm_path_QM_BINARY_DIR[];
extern const char qm_path_QM_APP_PATH[];
extern const char qm_path_QM_TEST_OFX_PLUGIN[];
extern const char qm_path_QM_TEST_OFX_NOSYMBOLS[];
extern const char qm_path_QM_KEYWORD_WRITER[];
extern const char qm_path_QM_LAZY_FIXTURE_PATH[];
}
