# The stand-alone app's helpers, in the shared code so the tests reach them;
# the application class itself (StandaloneApp.cpp) is built into the app only.
set(TAVRIX_APP_SOURCES
    ${TAVRIX_SRC}/app/CommandLine.cpp
    ${TAVRIX_SRC}/app/DesktopGeometry.cpp
    ${TAVRIX_SRC}/app/QuitSignals.cpp
    ${TAVRIX_SRC}/app/TempoMemory.cpp)
set(TAVRIX_STANDALONE_APP_SOURCE ${TAVRIX_SRC}/app/StandaloneApp.cpp)
