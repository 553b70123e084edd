tarvio_test(NAME tst_device_access
  SOURCES tst_device_access.cpp
  LIBS tarvio_shell tarvio_test_support)
tarvio_test(NAME tst_google_sign_in
  SOURCES tst_google_sign_in.cpp
  LIBS tarvio_shell tarvio_test_support Qt6::HttpServer)
