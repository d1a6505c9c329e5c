# Packages an FMU library as <target>.fmu in the build directory: the
# modelDescription.xml configured from its template (the instantiation token is
# read from the header the library compiles it from) and the library under
# binaries/<platform>/.
function(tarvane_fmu_package target template token_header platform)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${token_header})
  file(STRINGS ${token_header} token_line REGEX "INSTANTIATION_TOKEN \"")
  string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" TARVANE_INSTANTIATION_TOKEN "${token_line}")
  if(NOT TARVANE_INSTANTIATION_TOKEN)
    message(FATAL_ERROR "no instantiation token in ${token_header}")
  endif()
  set(stage ${CMAKE_BINARY_DIR}/fmu/${target})
  configure_file(${template} ${stage}/modelDescription.xml @ONLY)
  set(fmu ${CMAKE_BINARY_DIR}/${target}.fmu)
  add_custom_command(OUTPUT ${fmu}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/binaries/${platform}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${stage}/binaries/${platform}/
    COMMAND ${CMAKE_COMMAND} -E rm -f ${fmu}
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
            ${CMAKE_COMMAND} -E tar cf ${fmu} --format=zip modelDescription.xml binaries
    DEPENDS ${target} ${stage}/modelDescription.xml
    COMMENT "Packaging ${target}.fmu"
    VERBATIM)
  add_custom_target(${target}_fmu ALL DEPENDS ${fmu})
endfunction()
