# The signed files of identity_tests' Authenticode checks (make-signed-fixtures.sh).
# Linux: the test signs its files itself when it starts, with the script, osslsigncode
# and openssl of this machine. Windows: the test runs under Wine, where those tools are
# not, so the build signs the MinGW-built samples on the build machine into
# <build>/tests/signed-fixtures and the test reads them from there (drive Z:).

if(WIN32)
  set(_signed_dir "${CMAKE_CURRENT_BINARY_DIR}/signed-fixtures")
  set(_signed_names "")
  find_program(TESSOR_OSSLSIGNCODE osslsigncode)
  find_program(TESSOR_OPENSSL openssl)
  find_program(TESSOR_BASH bash)
  if(TESSOR_SAMPLE_FIXTURES_TARGET AND TESSOR_OSSLSIGNCODE AND TESSOR_OPENSSL AND TESSOR_BASH)
    string(REGEX REPLACE "^Z:" "" _sample_dir "${TESSOR_SAMPLE_DIR_FOR_TESTS}")
    set(_signed_inputs "${_sample_dir}/sample64/sample.exe" "${_sample_dir}/sample32/sample.dll")
    set(_signed_names sample64-exe sample32-dll)
    add_custom_command(
      OUTPUT "${_signed_dir}.stamp"
      COMMAND "${TESSOR_BASH}" "${CMAKE_SOURCE_DIR}/tests/identity/make-signed-fixtures.sh" "${_signed_dir}"
              "sample64-exe=${_sample_dir}/sample64/sample.exe" "sample32-dll=${_sample_dir}/sample32/sample.dll"
      COMMAND "${CMAKE_COMMAND}" -E touch "${_signed_dir}.stamp"
      DEPENDS ${_signed_inputs} "${CMAKE_SOURCE_DIR}/tests/identity/make-signed-fixtures.sh"
              "${CMAKE_SOURCE_DIR}/tests/identity/timestamp-server.py"
      COMMENT "Signing the samples for the Authenticode tests"
      VERBATIM)
    add_custom_target(signed_fixtures ALL DEPENDS "${_signed_dir}.stamp")
    add_dependencies(signed_fixtures ${TESSOR_SAMPLE_FIXTURES_TARGET})
    add_dependencies(identity_tests signed_fixtures)
  endif()
  string(JOIN " " _signed_words ${_signed_names})
  target_compile_definitions(identity_tests PRIVATE "TESSOR_SIGNED_FIXTURES=\"Z:${_signed_dir}\""
                                                    "TESSOR_SIGNED_FIXTURE_NAMES=\"${_signed_words}\"")
else()
  # TESSOR_SAMPLE_DIR and the dependency on the samples are the test program's own
  # (tests/CMakeLists.txt).
  target_compile_definitions(identity_tests PRIVATE
    "TESSOR_SIGNING_SCRIPT=\"${CMAKE_SOURCE_DIR}/tests/identity/make-signed-fixtures.sh\"")
endif()
