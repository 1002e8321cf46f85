# What a host builds against: libzel-ims.so with a versioned SONAME, the host headers under
# include/zel-ims/ (with the few stack headers the records carry), a CMake package
# (find_package(ZelIms) gives ZelIms::zel-ims) and a pkg-config file (zel-ims).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEL_IMS_VERSION 0.1.0)
set(ZEL_IMS_SOVERSION 0)
set_target_properties(zel-ims PROPERTIES VERSION ${ZEL_IMS_VERSION} SOVERSION ${ZEL_IMS_SOVERSION})
target_include_directories(zel-ims INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zel-ims>)
target_compile_features(zel-ims INTERFACE cxx_std_17)

# The root object, the records and the export macro, and what they include. The install
# test compiles every one of them against the installed tree, so a new include that is
# missing here fails there.
set(ZEL_HOST_HEADERS
  runtime/ZelIms.h runtime/ZelExport.h runtime/ImsData.h runtime/Object.h runtime/Singleton.h
  runtime/GeneralRespData.h runtime/PrimitiveData.h runtime/RequestId.h
  runtime/records/AccessNetworkRecords.h runtime/records/CallRecords.h
  runtime/records/CallTypes.h runtime/records/ConfigData.h runtime/records/Contact.h
  runtime/records/CpimTypes.h runtime/records/GroupChatRecords.h runtime/records/ImsMediaConfig.h
  runtime/records/MessagingRecords.h runtime/records/PresenceInfoRecords.h
  runtime/records/PresenceRecords.h runtime/records/Presentity.h runtime/records/RegiRecords.h
  runtime/records/ShareRecords.h
  runtime/records/SmsRecords.h runtime/records/SsRecords.h runtime/records/SsTypes.h
  runtime/records/SystemRecords.h runtime/records/UAProfileData.h runtime/records/XdmRecords.h
  messaging/ImSessionRecords.h msgcreator/HeaderReaders.h ua/UpdateRouteTable.h
  resip/stack/DataParameter.h resip/stack/ExistsParameter.h resip/stack/ExtensionParameter.h
  resip/stack/HeaderFieldValue.h resip/stack/HeaderFieldValueList.h resip/stack/HeaderTypes.h
  resip/stack/LazyParser.h resip/stack/NameAddr.h resip/stack/Parameter.h
  resip/stack/ParameterTypes.h resip/stack/ParserCategory.h resip/stack/ParserContainer.h
  resip/stack/ParserContainerBase.h resip/stack/QValue.h resip/stack/QValueParameter.h
  resip/stack/RportParameter.h resip/stack/Token.h resip/stack/UInt32Parameter.h
  resip/stack/UnknownParameter.h resip/stack/Uri.h
  rutil/AsanPoison.h rutil/BaseException.h rutil/Data.h rutil/LargeBlock.h rutil/PoolBase.h
  rutil/TransportType.h)
foreach(header IN LISTS ZEL_HOST_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zel-ims/${dir} COMPONENT host)
endforeach()

# The library exports what these headers declare with ZEL_EXPORT at file scope, and nothing
# else: a version script of the names' mangled prefixes, "local: *" for the rest (the standard
# library's template instances, which keep default visibility whatever -fvisibility says). A
# class brings its members, nested classes, type information, virtual table and thunks.
set(ZEL_EXPORT_PATTERNS)
set(ZEL_EXPORT_INSTANCES)
set(ZEL_EXPORT_INSTANCE_HEADERS)
foreach(header IN LISTS ZEL_HOST_HEADERS)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/${header})
  file(STRINGS ${CMAKE_SOURCE_DIR}/${header} lines REGEX "ZEL_EXPORT")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(class|struct) ZEL_EXPORT ([A-Za-z_][A-Za-z0-9_]*)")
      string(LENGTH ${CMAKE_MATCH_2} n)
      set(c ${n}${CMAKE_MATCH_2})
      list(APPEND ZEL_EXPORT_PATTERNS _ZN${c}* _ZNK${c}* _ZTI${c} _ZTS${c} _ZTV${c} _ZTT${c}
           _ZTIN${c}* _ZTSN${c}* _ZTVN${c}* _ZTh*_N${c}* _ZTh*_NK${c}* _ZTv*_N${c}* _ZTv*_NK${c}*)
    elseif(line MATCHES "^extern template class ZEL_EXPORT ([A-Za-z_][A-Za-z0-9_]*<.*>);")
      # The declared instance alone: where the tests link the stack every other instance of
      # the template has default visibility too. The compiler mangles it, below.
      list(APPEND ZEL_EXPORT_INSTANCES "${CMAKE_MATCH_1}")
      list(APPEND ZEL_EXPORT_INSTANCE_HEADERS ${header})
    elseif(line MATCHES "^ZEL_EXPORT [^(]* ([A-Za-z_][A-Za-z0-9_]*)\\(")
      string(LENGTH ${CMAKE_MATCH_1} n)
      list(APPEND ZEL_EXPORT_PATTERNS _Z${n}${CMAKE_MATCH_1}*)
    elseif(NOT line MATCHES "^([ \t]|#|//|$)")
      # Indented: a nested class, exported with its outer one.
      message(FATAL_ERROR "${header}: no export rule for: ${line}")
    endif()
  endforeach()
endforeach()
# Each declared instance as the compiler mangles it: the parameter type of a function that
# takes a pointer to it.
if(ZEL_EXPORT_INSTANCES)
  list(REMOVE_DUPLICATES ZEL_EXPORT_INSTANCE_HEADERS)
  set(source "")
  foreach(header IN LISTS ZEL_EXPORT_INSTANCE_HEADERS)
    string(APPEND source "#include \"${header}\"\n")
  endforeach()
  set(i 0)
  foreach(instance IN LISTS ZEL_EXPORT_INSTANCES)
    string(APPEND source "void zel_mangle_${i}(${instance}*) {}\n")
    math(EXPR i "${i} + 1")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/zel-mangle.cpp "${source}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -S -o - -I${CMAKE_SOURCE_DIR}
                          ${CMAKE_BINARY_DIR}/zel-mangle.cpp
                  RESULT_VARIABLE rc OUTPUT_VARIABLE assembly ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the exported record instances do not compile:\n${err}")
  endif()
  set(i 0)
  foreach(instance IN LISTS ZEL_EXPORT_INSTANCES)
    string(LENGTH "zel_mangle_${i}" n)
    if(NOT assembly MATCHES "_Z${n}zel_mangle_${i}P([A-Za-z0-9_]+)")
      message(FATAL_ERROR "no mangled name for ${instance}")
    endif()
    set(c ${CMAKE_MATCH_1})
    list(APPEND ZEL_EXPORT_PATTERNS _ZN${c}* _ZNK${c}* _ZTI${c} _ZTS${c} _ZTV${c})
    math(EXPR i "${i} + 1")
  endforeach()
endif()
list(REMOVE_DUPLICATES ZEL_EXPORT_PATTERNS)
list(JOIN ZEL_EXPORT_PATTERNS ";\n    " ZEL_EXPORT_PATTERNS)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zel-ims.map
     CONTENT "{\n  global:\n    ${ZEL_EXPORT_PATTERNS};\n  local: *;\n};\n")
target_link_options(zel-ims PRIVATE -Wl,--version-script=${CMAKE_BINARY_DIR}/zel-ims.map)
set_property(TARGET zel-ims APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/zel-ims.map)

install(TARGETS zel-ims EXPORT ZelImsTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT host)
set(ZEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZelIms)
install(EXPORT ZelImsTargets NAMESPACE ZelIms:: DESTINATION ${ZEL_CMAKE_DIR} COMPONENT host)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/ZelImsConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ZelImsConfig.cmake INSTALL_DESTINATION ${ZEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZelImsConfigVersion.cmake
  VERSION ${ZEL_IMS_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ZelImsConfig.cmake ${CMAKE_BINARY_DIR}/ZelImsConfigVersion.cmake
        DESTINATION ${ZEL_CMAKE_DIR} COMPONENT host)
# The .pc file finds its prefix from where it lies, so `cmake --install --prefix` anywhere works.
file(RELATIVE_PATH ZEL_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(${CMAKE_SOURCE_DIR}/cmake/zel-ims.pc.in ${CMAKE_BINARY_DIR}/zel-ims.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zel-ims.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT host)
