# Installs the header, quarnmark, and the shared library with its Logo.bmp in
# a folder of their own (the library reads the Logo.bmp beside its real file,
# so the usual versioned links in the library folder point into it), plus a
# CMake package and a pkg-config file for hosts that build against it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(quarn_cmake_folder "${CMAKE_INSTALL_LIBDIR}/cmake/QuarnWatermark")
set(quarn_pkgconfig_folder "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(TARGETS QuarnWatermark EXPORT QuarnWatermarkTargets
  LIBRARY DESTINATION "${QUARN_LIBRARY_FOLDER}" NAMELINK_SKIP
  RUNTIME DESTINATION "${QUARN_LIBRARY_FOLDER}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES "$<TARGET_FILE_DIR:QuarnWatermark>/Logo.bmp"
        DESTINATION "${QUARN_LIBRARY_FOLDER}")
install(FILES "${PROJECT_SOURCE_DIR}/include/QuarnWatermark.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
if(TARGET quarnmark)
  install(TARGETS quarnmark RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

if(NOT WIN32)
  # lib/libQuarnWatermark.so.1 -> quarnwatermark/libQuarnWatermark.so.1.0.0
  # and lib/libQuarnWatermark.so -> libQuarnWatermark.so.1, made at install
  # time so that they follow --prefix and DESTDIR.
  file(RELATIVE_PATH quarn_link_target "${CMAKE_INSTALL_FULL_LIBDIR}"
       "${CMAKE_INSTALL_PREFIX}/${QUARN_LIBRARY_FOLDER}")
  install(CODE "
    set(libdir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
    file(CREATE_LINK \"${quarn_link_target}/$<TARGET_FILE_NAME:QuarnWatermark>\"
         \"\${libdir}/$<TARGET_SONAME_FILE_NAME:QuarnWatermark>\" SYMBOLIC)
    file(CREATE_LINK \"$<TARGET_SONAME_FILE_NAME:QuarnWatermark>\"
         \"\${libdir}/$<TARGET_LINKER_FILE_NAME:QuarnWatermark>\" SYMBOLIC)
    message(STATUS \"Linked: \${libdir}/$<TARGET_SONAME_FILE_NAME:QuarnWatermark>\")
  ")
endif()

# find_package(QuarnWatermark) gives QuarnWatermark::QuarnWatermark.
install(EXPORT QuarnWatermarkTargets NAMESPACE QuarnWatermark::
        DESTINATION "${quarn_cmake_folder}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/package/QuarnWatermarkConfig.cmake"
     CONTENT [[include("${CMAKE_CURRENT_LIST_DIR}/QuarnWatermarkTargets.cmake")
]] @ONLY)
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/package/QuarnWatermarkConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/QuarnWatermarkConfig.cmake"
              "${PROJECT_BINARY_DIR}/package/QuarnWatermarkConfigVersion.cmake"
        DESTINATION "${quarn_cmake_folder}")

# The .pc file finds the prefix from its own folder, so the install can move.
file(RELATIVE_PATH quarn_pc_to_prefix "${CMAKE_INSTALL_PREFIX}/${quarn_pkgconfig_folder}"
     "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" quarn_pc_to_prefix "${quarn_pc_to_prefix}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/package/quarnwatermark.pc"
     CONTENT "prefix=\${pcfiledir}/${quarn_pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: QuarnWatermark
Description: Save video frames as watermarked JPEG or BMP stills and check them
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -lQuarnWatermark
Cflags: -I\${includedir}
" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/quarnwatermark.pc"
        DESTINATION "${quarn_pkgconfig_folder}")
