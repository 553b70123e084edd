tarvio_test(NAME tst_preferences
  SOURCES tst_preferences.cpp
  LIBS tarvio_platform)
