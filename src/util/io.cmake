# The file, HTTP and logging helpers of the host (HttpUtil, DFileUtil, DFileLogger, DUtil), over the
# engine's web requests. Included from src/util/CMakeLists.txt.
halvorn_library(halvorn_util_io
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpUtil.cpp ${CMAKE_CURRENT_LIST_DIR}/DUtil.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DFileLogger.cpp
  DEPS halvorn_engine_web halvorn_engine_core CURL::libcurl OpenSSL::Crypto $<TARGET_NAME_IF_EXISTS:halvorn_boot>)
