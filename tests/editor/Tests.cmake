tavrix_add_test(tavrix-editor-tests
    editor/LookAndFeelTest.cpp
    editor/VornEditorLayoutTest.cpp
    editor/PanelPaintingTest.cpp
    editor/EditorCommandsTest.cpp
    editor/MidiControlTest.cpp
    editor/PanelZoomTest.cpp)
