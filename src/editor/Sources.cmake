# The front panel: the editor, its painted panel, its two look-and-feels, the
# preset strip with its settings menu, and the words for the controls' values.
set(TAVRIX_EDITOR_SOURCES
    ${TAVRIX_SRC}/editor/ComputerKeyboard.cpp
    ${TAVRIX_SRC}/editor/LinearSliderLookAndFeel.cpp
    ${TAVRIX_SRC}/editor/PanelLayout.cpp
    ${TAVRIX_SRC}/editor/PresetLibrary.cpp
    ${TAVRIX_SRC}/editor/PresetStrip.cpp
    ${TAVRIX_SRC}/editor/RotarySliderLookAndFeel.cpp
    ${TAVRIX_SRC}/editor/SettingsMenu.cpp
    ${TAVRIX_SRC}/editor/ValueText.cpp
    ${TAVRIX_SRC}/editor/VornEditor.cpp
    ${TAVRIX_SRC}/editor/ZoomCorner.cpp)
