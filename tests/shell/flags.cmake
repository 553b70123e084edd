tarvio_test(NAME tst_feature_gate
  SOURCES tst_feature_gate.cpp
  LIBS tarvio_shell tarvio_test_support)
