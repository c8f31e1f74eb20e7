# The Debian package: `cmake --build build --target package` writes
# brask-clipper_<version>_<arch>.deb for every user of a machine, from the Release build's own
# binaries. Depends is computed from what the binaries link (dpkg-shlibdeps).
set(BRASK_MAINTAINER "${BRASK_MAINTAINER_NAME} <${BRASK_MAINTAINER_MAIL}>")
set(BRASK_HOMEPAGE "${BRASK_SITE}/plugins/brask-clipper/")
set(_pkg "${CMAKE_CURRENT_BINARY_DIR}/packaging")
set(_doc share/doc/brask-clipper)

# Every symbol bound when loaded, as Debian's own packages are linked.
foreach(target BraskClipper_VST3 BraskClipper_LV2 BraskClipper_Standalone brask-render)
    target_link_options(${target} PRIVATE -Wl,-z,now)
endforeach()

# The plugins in the system-wide folders hosts search; the binaries inside are stripped on install.
install(TARGETS BraskClipper_VST3 LIBRARY DESTINATION "lib/vst3/Brask Clipper.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux")
install(TARGETS BraskClipper_LV2 LIBRARY DESTINATION "lib/lv2/Brask Clipper.lv2")
install(DIRECTORY "$<TARGET_FILE_DIR:BraskClipper_LV2>/" DESTINATION "lib/lv2/Brask Clipper.lv2" FILES_MATCHING PATTERN "*.ttl")

# The standalone app under a command's name.
install(PROGRAMS "$<TARGET_FILE:BraskClipper_Standalone>" DESTINATION bin RENAME brask-clipper)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/brask-clipper\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
install(TARGETS brask-render RUNTIME DESTINATION bin)

# The desktop entry and BLOBBY as its icon, drawn by brask-icon at the theme's usual sizes.
install(FILES packaging/brask-clipper.desktop DESTINATION share/applications)
set(BRASK_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(_icons)
foreach(size IN LISTS BRASK_ICON_SIZES)
    set(icon "${_pkg}/icons/${size}/brask-clipper.png")
    add_custom_command(OUTPUT "${icon}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${_pkg}/icons/${size}"
        COMMAND brask-icon "${icon}" --size ${size}
        DEPENDS brask-icon
        VERBATIM)
    list(APPEND _icons "${icon}")
    install(FILES "${icon}" DESTINATION "share/icons/hicolor/${size}x${size}/apps")
endforeach()

# Manual pages, the change log and the copyright file with every licence's text.
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/resources/OFL.txt" _ofl)
string(REGEX REPLACE "\n+$" "" _ofl "${_ofl}")
string(REGEX REPLACE "[ \t]+\n" "\n" _ofl "${_ofl}")
string(REGEX REPLACE "\n\n" "\n.\n" _ofl "${_ofl}")
string(REGEX REPLACE "\n" "\n " BRASK_OFL_TEXT " ${_ofl}")
configure_file(packaging/copyright.in "${_pkg}/copyright" @ONLY)
install(FILES "${_pkg}/copyright" DESTINATION ${_doc})

find_program(GZIP gzip REQUIRED)
set(_compressed)
foreach(page brask-clipper.1 brask-render.1 changelog)
    configure_file("packaging/${page}.in" "${_pkg}/${page}" @ONLY)
    add_custom_command(OUTPUT "${_pkg}/${page}.gz"
        COMMAND "${GZIP}" -9nf --keep "${_pkg}/${page}"
        DEPENDS "${_pkg}/${page}"
        VERBATIM)
    list(APPEND _compressed "${_pkg}/${page}.gz")
endforeach()
install(FILES "${_pkg}/brask-clipper.1.gz" "${_pkg}/brask-render.1.gz" DESTINATION share/man/man1)
install(FILES "${_pkg}/changelog.gz" DESTINATION ${_doc})

# The manual, with its pictures.
install(FILES docs/manual.md DESTINATION ${_doc})
install(DIRECTORY docs/pictures DESTINATION ${_doc} FILES_MATCHING PATTERN "*.png")

add_custom_target(brask_package_files ALL DEPENDS ${_icons} ${_compressed})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brask-clipper)
set(CPACK_PACKAGE_VENDOR Quarnel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRASK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BRASK_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The update check opens libcurl when it first runs (nothing links it, so brask-render never
# loads it): dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
# The framework opens JACK at run time when it is there; ALSA is always linked.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "peak clipper for the master bus (LV2, VST3, standalone)
Brask Clipper shaves the peaks of a mono or stereo signal so that it can be
played louder without going over a chosen ceiling: a soft-to-hard clipping
curve, asymmetric clipping, a look-ahead Clarity blend that turns peaks down
instead of cutting them, an output ceiling with an optional hard limit,
drive, input and output gain, 2x, 4x or 8x oversampling, delta listening
and an on switch that keeps the same latency. Its editor is a retro
pixel-art screen with BLOBBY, who flattens as the clipping grows.

This package holds the LV2 and VST3 plugins, the standalone application
(JACK or ALSA) and brask-render, which runs audio files through the clipper
offline and measures their loudness (EBU R128), with a loudness target for
mastering.")
include(CPack)
