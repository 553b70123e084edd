tarvio_test(NAME tst_app_destination
  SOURCES tst_app_destination.cpp
  LIBS tarvio_shell)
tarvio_test(NAME tst_navigation_widgets
  SOURCES tst_navigation_widgets.cpp
  LIBS tarvio_shell tarvio_test_support)
