# The front panel: the editor, its painted panel and its two look-and-feels.
set(TAVRIX_EDITOR_SOURCES
    ${TAVRIX_SRC}/editor/ComputerKeyboard.cpp
    ${TAVRIX_SRC}/editor/LinearSliderLookAndFeel.cpp
    ${TAVRIX_SRC}/editor/PanelLayout.cpp
    ${TAVRIX_SRC}/editor/RotarySliderLookAndFeel.cpp
    ${TAVRIX_SRC}/editor/VornEditor.cpp
    ${TAVRIX_SRC}/editor/ZoomCorner.cpp)
