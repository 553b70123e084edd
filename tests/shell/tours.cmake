tarvio_test(NAME tst_onboarding_service
  SOURCES tst_onboarding_service.cpp
  LIBS tarvio_shell tarvio_test_support)
