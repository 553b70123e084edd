tarvio_test(NAME tst_color_picker_tile
  SOURCES tst_color_picker_tile.cpp
  LIBS tarvio_shell tarvio_test_support)
