# Sources that run over every pixel of a picture (paths from the project's
# root). The sanitizer build compiles everything else at -O0, which the tests
# hardly feel; these keep -O1, where the tests would otherwise spend minutes.
# They take no precompiled header, which is built at -O0 and differs in its
# macros.
set(QM_PIXEL_KERNELS
  camera-raw/CubeLUT.cpp
  camera-raw/DevelopKernel.cpp
  camera-raw/DevelopKernelTables.cpp
  camera-raw/DevelopKernelVector.cpp
  camera-raw/DevelopedPixels.cpp
  camera-raw/HalfFloat.cpp
  camera-raw/HalfFloatVector.cpp
  camera-raw/HalfRaster.cpp
  camera-raw/LensCorrection.cpp
  camera-raw/MGProxyExporter.cpp
  camera-raw/PictureGeometry.cpp
  camera-raw/RawPreviewRenderer.cpp
  camera-raw/ScopesModel.cpp
  raw-bridge/CameraColorStage.cpp
  raw-bridge/CameraColorVector.cpp
  platform/HEIFFileWriter.cpp
  platform/TIFFFileWriter.cpp
  app/viewers/TileLoader.cpp
)

# qm_pixel_kernels(SOURCE...): in a sanitizer build, the listed ones among
# SOURCE build at -O1.
function(qm_pixel_kernels)
  if(NOT QM_SANITIZE)
    return()
  endif()
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH relative ${QM_ROOT} ${source})
    if(relative IN_LIST QM_PIXEL_KERNELS)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Check>:-O1>)
      set_property(SOURCE ${source} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
