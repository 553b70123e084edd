tarvio_test(NAME tst_map_view
  SOURCES tst_map_view.cpp
  LIBS tarvio_platform)
