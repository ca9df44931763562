# The few OpenCV modules the alignment needs, from Debian's per-module packages (libopencv-core-dev,
# libopencv-imgproc-dev, libopencv-features2d-dev, libopencv-flann-dev), which do not install OpenCV's own CMake
# configuration: that comes only with libopencv-dev and everything it pulls in.
# Defines OpenCVParts::features2d, which brings core, imgproc and flann along.

find_path(OpenCVParts_INCLUDE_DIR opencv2/features2d.hpp PATH_SUFFIXES opencv4)
foreach(module IN ITEMS core imgproc flann features2d)
  find_library(OpenCVParts_${module}_LIBRARY NAMES opencv_${module})
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCVParts REQUIRED_VARS OpenCVParts_INCLUDE_DIR OpenCVParts_core_LIBRARY
                                  OpenCVParts_imgproc_LIBRARY OpenCVParts_flann_LIBRARY
                                  OpenCVParts_features2d_LIBRARY)

if(OpenCVParts_FOUND AND NOT TARGET OpenCVParts::features2d)
  add_library(OpenCVParts::features2d INTERFACE IMPORTED)
  # Its headers are not written for C++20's warnings: included as system headers.
  set_target_properties(OpenCVParts::features2d PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${OpenCVParts_INCLUDE_DIR}"
    INTERFACE_INCLUDE_DIRECTORIES "${OpenCVParts_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${OpenCVParts_features2d_LIBRARY};${OpenCVParts_flann_LIBRARY};${OpenCVParts_imgproc_LIBRARY};${OpenCVParts_core_LIBRARY}")
endif()
mark_as_advanced(OpenCVParts_INCLUDE_DIR OpenCVParts_core_LIBRARY OpenCVParts_imgproc_LIBRARY OpenCVParts_flann_LIBRARY
                 OpenCVParts_features2d_LIBRARY)
