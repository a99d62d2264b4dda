# Finds the system libraries every configuration needs. Later subsystems add
# theirs here so that one file tells what the engine links against.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

set(Python3_ROOT_DIR /usr)
set(Python3_FIND_STRATEGY LOCATION)
find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Development.Embed)
if(NOT Python3_LIBRARIES MATCHES "^/usr/lib")
  message(FATAL_ERROR "embedded Python must be the system's libpython3.11 (found ${Python3_LIBRARIES})")
endif()

find_package(SDL2 CONFIG REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
pkg_check_modules(WH_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
pkg_check_modules(WH_ENET REQUIRED IMPORTED_TARGET libenet) # lobby sessions
find_package(Freetype REQUIRED) # the build-time font generator only

if(WH_TESTS)
  find_package(GTest REQUIRED)
endif()
if(WH_BENCH)
  find_package(benchmark REQUIRED)
endif()
