# libcbor, for the CBOR of Content Credentials manifests. The Linux build
# links Debian's libcbor-dev; the Windows builds name a static libcbor built
# from Debian's source (scripts/build-cbor.sh) with CBOR_INCLUDE_DIR and
# CBOR_LIBRARY. Gives Cbor::Cbor.
find_path(CBOR_INCLUDE_DIR cbor.h)
find_library(CBOR_LIBRARY NAMES cbor)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Cbor REQUIRED_VARS CBOR_LIBRARY CBOR_INCLUDE_DIR)
if(Cbor_FOUND AND NOT TARGET Cbor::Cbor)
  add_library(Cbor::Cbor UNKNOWN IMPORTED)
  set_target_properties(Cbor::Cbor PROPERTIES
    IMPORTED_LOCATION "${CBOR_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${CBOR_INCLUDE_DIR}")
endif()
