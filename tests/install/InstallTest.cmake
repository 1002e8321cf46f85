# Run by ctest: cmake --install into PREFIX, then build and run the sample host against what
# was installed, and nothing else: with the CMake package and with pkg-config, each at the
# compiler's own language level and at C++20 (which the package must leave to the host), and
# compile every installed header on its own.
cmake_minimum_required(VERSION 3.25)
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
# fails here. The same file checks that the host's language level is the one it asked for.
# And each header in a file of its own: one that leans on another's includes fails there.
file(GLOB_RECURSE headers RELATIVE ${PREFIX}/include/zel-ims ${PREFIX}/include/zel-ims/*.h)
set(all "")
set(declared "")
foreach(h IN LISTS headers)
  string(APPEND all "#include \"${h}\"\n")
  file(READ ${PREFIX}/include/zel-ims/${h} text)
  string(APPEND declared "${text}\n")
  string(MAKE_C_IDENTIFIER "${h}" name)
  file(WRITE ${WORK}/alone/${name}.cpp "#include \"${h}\"\n")
endforeach()
string(APPEND all "#ifdef ZEL_EXPECT_CPLUSPLUS\n"
                  "static_assert(__cplusplus == ZEL_EXPECT_CPLUSPLUS, "
                  "\"the package's flags changed the host's language level\");\n"
                  "#endif\n")
file(WRITE ${WORK}/AllHeaders.cpp "${all}")

# The library exports the host interface alone: every defined dynamic symbol belongs to a
# class or function an installed header declares (members, type information, virtual tables),
# nothing of the standard library or of the stack behind it.
execute_process(COMMAND ${NM} -D --defined-only -C ${PREFIX}/lib/libzel-ims.so
                RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed (${rc}): ${err}")
endif()
# One list element per line; brackets and semicolons of demangled names would split or join them.
string(REPLACE ";" "," symbols "${symbols}")
string(REPLACE "[" "(" symbols "${symbols}")
string(REPLACE "]" ")" symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
set(foreign "")
set(names "")
foreach(line IN LISTS symbols)
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  list(APPEND names "${name}")
  string(REGEX REPLACE "^((typeinfo name|typeinfo|vtable|VTT|construction vtable) for |(non-virtual|virtual|covariant return) thunk to )" "" owner "${name}")
  if(NOT owner MATCHES "^([A-Za-z_][A-Za-z0-9_]*)(<|::|\\(|$)")
    list(APPEND foreign "${name}")
    continue()
  endif()
  set(id ${CMAKE_MATCH_1})
  if(NOT declared MATCHES "(class|struct) (ZEL_EXPORT )?${id}[ :{;<\n]"
     AND NOT declared MATCHES "[ *&]${id}\\(")
    list(APPEND foreign "${name}")
  endif()
endforeach()
if(foreign)
  list(LENGTH foreign n)
  list(SUBLIST foreign 0 40 shown)
  list(JOIN shown "\n  " shown)
  message(FATAL_ERROR "${n} exported symbols are not declared by an installed header:\n  ${shown}")
endif()
# What hosts enter the library by (tools/imshost finds them with dlsym).
foreach(entry "ZelIms::GetInstance()" "ZelIms::Init(IMS_Env*)"
              "ZelIms::OnRequest(unsigned int, ImsData*)" "ImsData::ImsData(int)" "SetLogLevel(int)"
              "RequestId::ToString(int)" "NotifyId::ToString(int)"
              "PrimitiveData<int>::PrimitiveData(int, int)" "PrimitiveData<bool>::PrimitiveData(int, bool)"
              "PrimitiveData<std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > >::PrimitiveData(int, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >)"
              "PairData<int, int>::PairData(int, int)"
              "PairData<int, std::vector<unsigned int, std::allocator<unsigned int> > >::PairData(int, std::vector<unsigned int, std::allocator<unsigned int> >)")
  if(NOT entry IN_LIST names)
    message(FATAL_ERROR "not exported: ${entry}")
  endif()
endforeach()
list(LENGTH names n)
message(STATUS "${n} exported symbols, all of the installed headers")

set(flags "")
if(SANITIZE)
  # The library is built with the sanitizers; its host must load their runtime first. The
  # records' type information stays inside the library, so the vptr check is left out.
  set(flags "-fsanitize=address,undefined -fno-sanitize=vptr")
elseif(TSAN)
  set(flags "-fsanitize=thread")
endif()

# Each CMake host compiles the headers on their own too: at the package's level, then at the
# host's C++20.
foreach(level "" 20)
  set(dir ${WORK}/cmake${level})
  set(args -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${flags}
           -DZEL_ALL_HEADERS=${WORK}/AllHeaders.cpp -DZEL_ALONE_DIR=${WORK}/alone)
  if(level)
    list(APPEND args -DCMAKE_CXX_STANDARD=${level} -DZEL_EXPECT_CPLUSPLUS=202002L)
  endif()
  run("configure the CMake host ${level}" ${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${dir}
      -G ${GENERATOR} ${args})
  run("build the CMake host ${level}" ${CMAKE_COMMAND} --build ${dir} --parallel 4)
  run("run the CMake host ${level}" ${dir}/zelhost)
  message(STATUS "CMake host ${level}: ${LAST_OUTPUT}")
endforeach()

run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/lib/pkgconfig
    pkg-config --cflags --libs zel-ims)
string(STRIP "${LAST_OUTPUT}" pc)
if(pc MATCHES "-std=")
  message(FATAL_ERROR "the pkg-config flags set the language level: ${pc}")
endif()
separate_arguments(pc UNIX_COMMAND "${pc}")
separate_arguments(extra UNIX_COMMAND "${flags}")
# The host's own -std comes first, as in `c++ -std=c++20 host.cpp $(pkg-config ...)`.
foreach(level "" 20)
  set(std "")
  if(level)
    set(std -std=c++${level} -DZEL_EXPECT_CPLUSPLUS=202002L)
  endif()
  run("build the pkg-config host ${level}" ${CXX} ${std} ${extra} ${HOST_SOURCE}/main.cpp
      ${WORK}/AllHeaders.cpp ${pc} -Wl,-rpath,${PREFIX}/lib -pthread -o ${WORK}/zelhost-pc${level})
  run("run the pkg-config host ${level}" ${WORK}/zelhost-pc${level})
  message(STATUS "pkg-config host ${level}: ${LAST_OUTPUT}")
endforeach()
# Every record the library hands its host, as the sources show it: a host names each against
# the installed tree alone (a record outside the install does not compile, one whose type
# information stays inside does not link), and nm finds the type information of each exported.
string(REPLACE "|" ";" folders "${FOLDERS}")
run("find the host records" ${PYTHON} ${SOURCE_DIR}/tests/install/host_records.py ${SOURCE_DIR}
    ${folders})
string(STRIP "${LAST_OUTPUT}" records)
string(REPLACE "\n" ";" records "${records}")
list(LENGTH records count)
if(count LESS 50)
  message(FATAL_ERROR "only ${count} host records found: ${records}")
endif()
set(source "${all}#include <cxxabi.h>\n#include <cstdio>\n#include <cstdlib>\n#include <typeinfo>\n"
           "static const std::type_info* const kRecords[] = {\n")
foreach(record IN LISTS records)
  string(APPEND source "    &typeid(${record}),\n")
endforeach()
string(APPEND source "};\nint main() {\n"
       "  for (const std::type_info* t : kRecords) {\n"
       "    int status = 0;\n"
       "    char* name = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);\n"
       "    std::printf(\"%s\\n\", status == 0 ? name : t->name());\n"
       "    std::free(name);\n"
       "  }\n"
       "}\n")
file(WRITE ${WORK}/HostRecords.cpp "${source}")
run("build the host naming every record" ${CXX} ${extra} ${WORK}/HostRecords.cpp ${pc}
    -Wl,-rpath,${PREFIX}/lib -pthread -o ${WORK}/zelrecords)
run("run the host naming every record" ${WORK}/zelrecords)
string(STRIP "${LAST_OUTPUT}" named)
string(REPLACE "\n" ";" named "${named}")
set(hidden "")
foreach(name IN LISTS named)
  if(NOT "typeinfo for ${name}" IN_LIST names)
    list(APPEND hidden "${name}")
  endif()
endforeach()
if(hidden)
  list(JOIN hidden "\n  " hidden)
  message(FATAL_ERROR "records handed to the host whose type information is not exported:\n  "
                      "${hidden}")
endif()
message(STATUS "${count} host records, each named against the install and exported")

# A chat and a pager-mode message between two user agents, by a host that knows the library
# through the install alone, against a registrar and proxy on loopback.
run("build the chat host" ${CXX} ${extra} ${HOST_SOURCE}/chat.cpp ${pc} -Wl,-rpath,${PREFIX}/lib
    -pthread -o ${WORK}/zelchat)
run("run the chat host" bash ${SOURCE_DIR}/tests/install/chat-host.sh ${WORK}/zelchat
    ${WORK}/chat ${SOURCE_DIR}/tests/peers/kamailio-install-host.cfg)
message(STATUS "chat host:\n${LAST_OUTPUT}")

# A passed run leaves nothing: the installed copy of the library is as large as the library.
file(REMOVE_RECURSE ${PREFIX} ${WORK})
message(STATUS "both hosts ran")
