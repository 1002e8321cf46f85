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
  runtime/GeneralRespData.h runtime/RequestId.h
  runtime/records/AccessNetworkRecords.h runtime/records/CallRecords.h
  runtime/records/CallTypes.h runtime/records/ConfigData.h runtime/records/Contact.h
  runtime/records/CpimTypes.h runtime/records/ImsMediaConfig.h
  runtime/records/MessagingRecords.h runtime/records/RegiRecords.h
  runtime/records/ShareRecords.h
  runtime/records/SmsRecords.h runtime/records/SsRecords.h runtime/records/SsTypes.h
  runtime/records/SystemRecords.h runtime/records/UAProfileData.h runtime/records/XdmRecords.h
  ua/UpdateRouteTable.h
  resip/stack/DataParameter.h resip/stack/ExistsParameter.h resip/stack/ExtensionParameter.h
  resip/stack/HeaderFieldValue.h resip/stack/HeaderFieldValueList.h resip/stack/HeaderTypes.h
  resip/stack/LazyParser.h resip/stack/NameAddr.h resip/stack/Parameter.h
  resip/stack/ParameterTypes.h resip/stack/ParserCategory.h resip/stack/ParserContainer.h
  resip/stack/ParserContainerBase.h resip/stack/QValue.h resip/stack/QValueParameter.h
  resip/stack/RportParameter.h resip/stack/Token.h resip/stack/UInt32Parameter.h
  resip/stack/UnknownParameter.h resip/stack/Uri.h
  rutil/BaseException.h rutil/Data.h rutil/PoolBase.h rutil/TransportType.h)
foreach(header IN LISTS ZEL_HOST_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zel-ims/${dir} COMPONENT host)
endforeach()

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
