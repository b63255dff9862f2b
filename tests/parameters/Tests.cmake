# The parameters as hosts see them, and the hosts' sections of them.
tavrix_add_test(tavrix-parameter-tests
    parameters/ParameterLayoutTest.cpp)
