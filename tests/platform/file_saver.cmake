tarvio_test(NAME tst_file_saver
  SOURCES tst_file_saver.cpp
  LIBS tarvio_platform tarvio_test_support Qt6::Widgets)
