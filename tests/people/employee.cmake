tarvio_test(NAME tst_employee
  SOURCES tst_employee.cpp
  LIBS tarvio_people tarvio_test_support)
