# Every source file of the synthesiser, by room (docs/ARCHITECTURE.md): each
# folder of src/ lists its own in its Sources.cmake.
set(TAVRIX_SRC "${CMAKE_CURRENT_LIST_DIR}/../src")

set(TAVRIX_DSP_SOURCES)
set(TAVRIX_TUNING_SOURCES)
set(TAVRIX_VOICE_SOURCES)
set(TAVRIX_PARAMETER_SOURCES)
set(TAVRIX_MIDIFILE_SOURCES)
set(TAVRIX_CONTROL_SOURCES)
set(TAVRIX_STATE_SOURCES)
set(TAVRIX_HOST_SOURCES)
set(TAVRIX_EDITOR_SOURCES)
set(TAVRIX_APP_SOURCES)

include("${TAVRIX_SRC}/dsp/Sources.cmake" OPTIONAL)
include("${TAVRIX_SRC}/tuning/Sources.cmake")
include("${TAVRIX_SRC}/voice/Sources.cmake" OPTIONAL)
include("${TAVRIX_SRC}/parameters/Sources.cmake")
include("${TAVRIX_SRC}/midifile/Sources.cmake")
include("${TAVRIX_SRC}/control/Sources.cmake")
include("${TAVRIX_SRC}/state/Sources.cmake")
include("${TAVRIX_SRC}/host/Sources.cmake")
include("${TAVRIX_SRC}/editor/Sources.cmake" OPTIONAL)
include("${TAVRIX_SRC}/app/Sources.cmake" OPTIONAL)

set(TAVRIX_SOURCES
    ${TAVRIX_HOST_SOURCES}
    ${TAVRIX_DSP_SOURCES}
    ${TAVRIX_VOICE_SOURCES}
    ${TAVRIX_TUNING_SOURCES}
    ${TAVRIX_PARAMETER_SOURCES}
    ${TAVRIX_MIDIFILE_SOURCES}
    ${TAVRIX_CONTROL_SOURCES}
    ${TAVRIX_STATE_SOURCES}
    ${TAVRIX_EDITOR_SOURCES}
    ${TAVRIX_APP_SOURCES})
