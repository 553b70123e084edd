tarvio_test(NAME tst_session_details
  SOURCES tst_session_details.cpp session_views_fixture.h
  LIBS tarvio_app_holders tarvio_worktime tarvio_test_support)
