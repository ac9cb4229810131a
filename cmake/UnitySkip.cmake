# Test sources compiled alone in a unity build (paths from the project's
# root): their file-local names clash with another source's of the same test
# executable. A new clash shows as a redefinition or an ambiguous call in a
# unity batch: list the file here, or give the clashing helpers one home.
set(QM_UNITY_SKIP
  app/browser/tests/ImageMetadataReaderTest.cpp
  app/folders/tests/FolderManagerFavoritesTest.cpp
  app/folders/tests/FolderManagerListingsTest.cpp
  app/folders/tests/FolderManagerTest.cpp
  app/folders/tests/GridListTest.cpp
  app/log/tests/FileLoggerTest.cpp
  app/preferences/tests/PreferencesPaneModelTest.cpp
  app/shell/tests/OpenRequestHandlerTest.cpp
  app/viewers/tests/FullscreenPointerInputTest.cpp
  app/xmp/tests/XMPFaceRegionTest.cpp
  app/xmp/tests/XMPParserTest.cpp
  app/xmp/tests/XMPRatingServiceTest.cpp
  app/xmp/tests/XMPSidecarMergeTest.cpp
  app/xmp/tests/XMPWriterTest.cpp
  platform/tests/BookmarkTest.cpp
  platform/tests/FileSystemTest.cpp
)
