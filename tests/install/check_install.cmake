# Installs the built library into a fresh prefix, builds the example programs
# (through find_package) and a component library (through pkg-config, else
# through find_package) against that tree alone, and runs the examples, the
# first with the component attached.
#
#   cmake -DBUILD_DIR= -DWORK= -DLIBDIR= -DCONSUMER= -DEXAMPLE= -DFILES_EXAMPLE= -DCOMPONENT=
#         -DC_COMPILER= [-DPKG_CONFIG=] [-DSANITIZE_FLAGS=] -P check_install.cmake
cmake_minimum_required(VERSION 3.20)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK}/prefix)
set(libdir ${prefix}/${LIBDIR})
file(REMOVE_RECURSE ${WORK})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed ${libdir}/libquillora.so ${libdir}/libquillora.so.1 ${prefix}/include/quillora/quillora.h
                  ${libdir}/cmake/Quillora/QuilloraConfig.cmake ${libdir}/pkgconfig/quillora.pc)
  if(NOT EXISTS ${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# Builds link libquillora.so, a link to the versioned library whose SONAME
# programs record.
if(NOT IS_SYMLINK ${libdir}/libquillora.so)
  message(FATAL_ERROR "libquillora.so is no link to the versioned library")
endif()
run("readelf" readelf -d ${libdir}/libquillora.so.1)
if(NOT output MATCHES "SONAME\\)[^\n]*\\[libquillora\\.so\\.1\\]")
  message(FATAL_ERROR "libquillora.so.1 has not the SONAME libquillora.so.1:\n${output}")
endif()

set(component_option "")
if(PKG_CONFIG)
  # Only the installed tree's pkg-config files are searched.
  run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${libdir}/pkgconfig PKG_CONFIG_PATH=
      ${PKG_CONFIG} --cflags quillora)
  separate_arguments(cflags UNIX_COMMAND "${output}")
  run("component through pkg-config" ${C_COMPILER} -std=c11 -fPIC -shared ${cflags} ${COMPONENT}
      -o ${libdir}/QuilloraFixtureTwin.so)
else()
  message(STATUS "no pkg-config: the component is built through find_package")
  set(component_option -DCOMPONENT_SOURCE=${COMPONENT})
endif()

separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
run("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_C_COMPILER=${C_COMPILER} -DEXAMPLE_SOURCE=${EXAMPLE}
    -DFILES_EXAMPLE_SOURCE=${FILES_EXAMPLE}
    "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}" ${component_option})
run("consumer build" ${CMAKE_COMMAND} --build ${WORK}/build)
if(component_option)
  file(COPY ${WORK}/build/QuilloraFixtureTwin.so DESTINATION ${libdir})
endif()

# The example runs against the installed library, which finds the
# component beside itself.
run("ldd" ldd ${WORK}/build/example)
string(FIND "${output}" "libquillora.so.1 => ${libdir}/libquillora.so.1" at)
if(at LESS 0)
  message(FATAL_ERROR "the example does not load the installed library:\n${output}")
endif()
run("example with the component" ${CMAKE_COMMAND} -E env QUILLORA_COMPONENTS=FixtureTwin ${WORK}/build/example)
foreach(line "a bidirectional LSTM network" "(QU_ERR_NO_SUCH_TYPE)" "engine destroyed")
  string(FIND "${output}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the example did not print \"${line}\":\n${output}")
  endif()
endforeach()
run("the files and JSON example" ${WORK}/build/files_example ${WORK})
string(FIND "${output}" "all done" at)
if(at LESS 0)
  message(FATAL_ERROR "the files and JSON example did not finish:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env QUILLORA_COMPONENTS=Missing ${WORK}/build/example
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "an engine was made with a component that is not installed:\n${out}")
endif()
message(STATUS "installed tree builds and runs")
