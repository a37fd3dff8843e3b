# Removes what `make install` wrote, as the install manifest lists it, and the
# folders inside the plug-in bundles that it leaves empty. Folders that held
# anything before are left alone.
# The manifest lists paths without DESTDIR, which is read from the environment
# as `cmake --install` reads it.
# Run as: DESTDIR=... cmake -DMANIFEST=<build>/install_manifest_<layout>.txt -P tools/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run make install first)")
endif()

file(STRINGS "${MANIFEST}" installed)
set(bundles)

foreach(listed IN LISTS installed)
    set(file "$ENV{DESTDIR}${listed}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        file(REMOVE "${file}")
        message(STATUS "Removed ${file}")
    endif()

    if(file MATCHES "^(.*/Halvorin\\.(vst3|lv2))/")
        list(APPEND bundles "${CMAKE_MATCH_1}")
    endif()
endforeach()

list(REMOVE_DUPLICATES bundles)

foreach(bundle IN LISTS bundles)
    file(GLOB_RECURSE left LIST_DIRECTORIES false "${bundle}/*")
    if(IS_DIRECTORY "${bundle}" AND NOT left)
        file(REMOVE_RECURSE "${bundle}")
        message(STATUS "Removed ${bundle}")
    endif()
endforeach()
