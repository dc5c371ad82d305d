# libsodium, for the seals: Ed25519 signatures and BLAKE2b digests. The
# Linux build links Debian's libsodium-dev; the Windows builds name a static
# libsodium built from Debian's source (scripts/build-sodium.sh) with
# SODIUM_INCLUDE_DIR and SODIUM_LIBRARY. Gives Sodium::Sodium.
find_path(SODIUM_INCLUDE_DIR sodium.h)
find_library(SODIUM_LIBRARY NAMES sodium)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Sodium REQUIRED_VARS SODIUM_LIBRARY SODIUM_INCLUDE_DIR)
if(Sodium_FOUND AND NOT TARGET Sodium::Sodium)
  add_library(Sodium::Sodium UNKNOWN IMPORTED)
  set_target_properties(Sodium::Sodium PROPERTIES
    IMPORTED_LOCATION "${SODIUM_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${SODIUM_INCLUDE_DIR}")
  if(WIN32)
    # A static libsodium: its header must not declare DLL imports. Its
    # random source lives in advapi32.
    set_property(TARGET Sodium::Sodium APPEND PROPERTY
      INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1)
    set_property(TARGET Sodium::Sodium APPEND PROPERTY
      INTERFACE_LINK_LIBRARIES advapi32)
  endif()
endif()
