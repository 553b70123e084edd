tarvio_test(NAME tst_work_session
  SOURCES tst_work_session.cpp
  LIBS tarvio_worktime tarvio_test_support)
tarvio_test(NAME tst_company_time
  SOURCES tst_company_time.cpp
  LIBS tarvio_worktime tarvio_test_support)
tarvio_test(NAME tst_location_service
  SOURCES tst_location_service.cpp
  LIBS tarvio_worktime tarvio_test_support)
tarvio_test(NAME tst_session_location_resolver
  SOURCES tst_session_location_resolver.cpp
  LIBS tarvio_worktime tarvio_test_support)
tarvio_test(NAME tst_work_area_street_service
  SOURCES tst_work_area_street_service.cpp
  LIBS tarvio_worktime tarvio_test_support)
