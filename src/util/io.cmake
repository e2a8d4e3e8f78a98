# The file, HTTP and logging helpers of the host, over the engine's web requests. Included from
# src/util/CMakeLists.txt.
#  halvorn_util_io     HttpUtil, DUtil, DFileLogger
#  halvorn_util_files  DFileUtil (its background operations need the task service of src/time, so
#                      it is built when the time module is part of the build)
halvorn_library(halvorn_util_io
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpUtil.cpp ${CMAKE_CURRENT_LIST_DIR}/DUtil.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DFileLogger.cpp
  DEPS halvorn_engine_web halvorn_engine_core CURL::libcurl OpenSSL::Crypto $<TARGET_NAME_IF_EXISTS:halvorn_boot>)

if(NOT _modules OR "time" IN_LIST _modules)
  halvorn_library(halvorn_util_files
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DFileUtil.cpp
    DEPS halvorn_util_io halvorn_util halvorn_time halvorn_boot)
endif()

# The script bindings of the helpers above (UtilBindings.h). A library of its own so that the
# helpers themselves stay free of Lua; built when the Lua host (src/script) is part of the build.
if(TARGET halvorn_util_files AND "script" IN_LIST _modules)
  halvorn_library(halvorn_util_bindings
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/util_bindings.cpp
    DEPS halvorn_util halvorn_util_io halvorn_util_files halvorn_engine_lua halvorn_script)
endif()
