# Run by ctest: cmake --install into PREFIX, then build and run the sample host twice (CMake
# package, pkg-config) against what was installed, and nothing else.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${WORK})
file(MAKE_DIRECTORY ${WORK})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component host)

foreach(file lib/libzel-ims.so lib/libzel-ims.so.0 lib/cmake/ZelIms/ZelImsConfig.cmake
             lib/pkgconfig/zel-ims.pc include/zel-ims/runtime/ZelIms.h)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Every installed header, in one file the hosts compile: an include left out of the install
# fails here.
file(GLOB_RECURSE headers RELATIVE ${PREFIX}/include/zel-ims ${PREFIX}/include/zel-ims/*.h)
set(all "")
foreach(h IN LISTS headers)
  string(APPEND all "#include \"${h}\"\n")
endforeach()
file(WRITE ${WORK}/AllHeaders.cpp "${all}")

set(flags "")
if(SANITIZE)
  # The library is built with the sanitizers; its host must load their runtime first. The
  # records' type information stays inside the library, so the vptr check is left out.
  set(flags "-fsanitize=address,undefined -fno-sanitize=vptr")
elseif(TSAN)
  set(flags "-fsanitize=thread")
endif()

run("configure the CMake host" ${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK}/cmake -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${flags}
    -DZEL_ALL_HEADERS=${WORK}/AllHeaders.cpp)
run("build the CMake host" ${CMAKE_COMMAND} --build ${WORK}/cmake)
run("run the CMake host" ${WORK}/cmake/zelhost)
message(STATUS "CMake host: ${LAST_OUTPUT}")

run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/lib/pkgconfig
    pkg-config --cflags --libs zel-ims)
string(STRIP "${LAST_OUTPUT}" pc)
separate_arguments(pc UNIX_COMMAND "${pc}")
separate_arguments(extra UNIX_COMMAND "${flags}")
run("build the pkg-config host" ${CXX} ${extra} ${HOST_SOURCE}/main.cpp ${WORK}/AllHeaders.cpp
    ${pc} -Wl,-rpath,${PREFIX}/lib -pthread -o ${WORK}/zelhost-pc)
run("run the pkg-config host" ${WORK}/zelhost-pc)
message(STATUS "pkg-config host: ${LAST_OUTPUT}")
message(STATUS "both hosts ran")
