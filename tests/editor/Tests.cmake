tavrix_add_test(tavrix-editor-tests
    editor/LookAndFeelTest.cpp)
