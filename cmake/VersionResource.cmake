# The program's version as a header for the code (app/program_version.h in
# the build folder) and, on Windows, as the version resource of each program,
# which the about text reads back at run time.
configure_file(${CMAKE_SOURCE_DIR}/cmake/program_version.h.in
               ${CMAKE_BINARY_DIR}/generated/app/program_version.h @ONLY)

# orlo_version_resource(target "description"): links the version resource
# into a Windows program; nothing elsewhere.
function(orlo_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(ORLO_RC_NAME ${target})
  set(ORLO_RC_DESCRIPTION "${description}")
  string(REPLACE "." "," ORLO_RC_VERSION_COMMAS "${PROJECT_VERSION}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
