tarvio_test(NAME tst_app_paths
  SOURCES tst_app_paths.cpp
  LIBS tarvio_platform)
