# The parameters: their table, and the framework's layout built from it.
list(APPEND TAVRIX_PARAMETER_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/ParameterLayout.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParameterTable.cpp")
