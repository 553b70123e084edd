tarvio_test(NAME tst_device_info
  SOURCES tst_device_info.cpp
  LIBS tarvio_platform tarvio_test_support)
