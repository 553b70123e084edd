tarvio_test(NAME tst_sessions_csv
  SOURCES tst_sessions_csv.cpp
  LIBS tarvio_worktime tarvio_test_support)
tarvio_test(NAME tst_all_sessions_page
  SOURCES tst_all_sessions_page.cpp
  LIBS tarvio_app_holders tarvio_worktime tarvio_test_support)
