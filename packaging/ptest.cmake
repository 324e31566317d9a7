# SPDX-License-Identifier: MIT
# The suite for an installed system, as Yocto's ptest package holds it:
# run-ptest, tests/installed and the end-to-end table, the tools' list, the
# example scenarios, a simulator of its own (in a folder of its own, never
# on the loader's search path, where it would shadow the framework), and
# the unit tests when GoogleTest was found. run-ptest runs the table
# against the image's tools.
set(ptest_dir "${CMAKE_INSTALL_LIBDIR}/orvano-tools/ptest")
install(PROGRAMS "${CMAKE_SOURCE_DIR}/packaging/yocto/run-ptest" DESTINATION "${ptest_dir}")
install(PROGRAMS "${CMAKE_SOURCE_DIR}/tests/installed" DESTINATION "${ptest_dir}/tests")
file(GLOB e2e_sources "${CMAKE_SOURCE_DIR}/tests/e2e/*.py")
install(FILES ${e2e_sources} DESTINATION "${ptest_dir}/tests/e2e")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/tests/e2e/recordings" DESTINATION "${ptest_dir}/tests/e2e")
file(GLOB scenarios "${CMAKE_SOURCE_DIR}/simulator/scenarios/*.txt")
install(FILES ${scenarios} DESTINATION "${ptest_dir}/simulator/scenarios")
install(TARGETS ${ORVANO_SIMULATOR} LIBRARY DESTINATION "${ptest_dir}/simulator")
list(JOIN ORVANO_TOOLS "\n" tool_lines)
file(CONFIGURE OUTPUT ptest-tools CONTENT "${tool_lines}\n")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/ptest-tools" DESTINATION "${ptest_dir}" RENAME tools)
if(TARGET unit_tests)
  install(PROGRAMS "$<TARGET_FILE:unit_tests>" DESTINATION "${ptest_dir}/test-programs")
endif()
