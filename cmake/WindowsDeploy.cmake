# The Windows folder a user runs, as install rules (there is no windeployqt on a Linux host):
#
#   Hollick.exe                     the window program, with its icon and version resource and
#                                   the worker Tamsley.exe inside it (resources/CMakeLists.txt)
#   Qt6Core.dll ... Qt6Network.dll  the Qt libraries it links
#   platforms/qwindows.dll          the Windows platform plug-in
#   styles/qwindowsvistastyle.dll   the native widget style
#   libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll
#                                   the MinGW runtime, which the Qt libraries link too
#
# Qt looks for plug-ins in the program's own folder, so no qt.conf is needed. The header icons
# are PNG images (built in), so no image-format plug-in is either.
if(NOT WIN32 OR NOT TARGET Hollick)
  return()
endif()

set(folivra_qt_libraries Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
foreach(library ${folivra_qt_libraries})
  install(FILES $<TARGET_FILE:${library}> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endforeach()

install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
        DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms COMPONENT runtime)
if(TARGET Qt6::QWindowsVistaStylePlugin)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
          DESTINATION ${CMAKE_INSTALL_BINDIR}/styles COMPONENT runtime)
endif()

if(MINGW)
  set(folivra_mingw_runtime "")
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
      message(FATAL_ERROR "The MinGW runtime library ${dll} was not found (${dll_path})")
    endif()
    list(APPEND folivra_mingw_runtime ${dll_path})
  endforeach()
  install(FILES ${folivra_mingw_runtime} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
