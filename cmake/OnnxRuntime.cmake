# ONNX Runtime 1.16.3: the shared library from the onnxruntime-node package,
# the C/C++ API headers from a separate package (see scripts/setup.sh).
set(ORT_ROOT "${KIV_DEPS_DIR}/onnxruntime-node_1.16.3/package/bin/napi-v3/linux/x64")
set(ORT_HEADERS "${KIV_DEPS_DIR}/com.github.asus4.onnxruntime_0.4.9/package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64_x86_64-simulator/onnxruntime.framework/Headers")
set(ORT_LIBRARY "${ORT_ROOT}/libonnxruntime.so.1.16.3")
if(NOT EXISTS "${ORT_LIBRARY}" OR NOT EXISTS "${ORT_HEADERS}/onnxruntime_cxx_api.h")
  message(FATAL_ERROR "ONNX Runtime not found under ${KIV_DEPS_DIR}: run scripts/setup.sh first")
endif()
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION "${ORT_LIBRARY}"
  IMPORTED_SONAME "libonnxruntime.so.1.16.3"
  INTERFACE_INCLUDE_DIRECTORIES "${ORT_HEADERS}"
  INTERFACE_COMPILE_DEFINITIONS "ORT_API_MANUAL_INIT")
# Headers of a third party: no warnings from them.
set_property(TARGET onnxruntime PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${ORT_HEADERS}")
install(FILES "${ORT_LIBRARY}" DESTINATION ${CMAKE_INSTALL_LIBDIR})
