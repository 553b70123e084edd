tarvio_test(NAME tst_report_page
  SOURCES tst_report_page.cpp session_views_fixture.h
  LIBS tarvio_app_holders tarvio_worktime tarvio_test_support)
