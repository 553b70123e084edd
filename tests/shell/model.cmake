tarvio_test(NAME tst_auth_service
  SOURCES tst_auth_service.cpp
  LIBS tarvio_shell tarvio_test_support)
tarvio_test(NAME tst_permission_service
  SOURCES tst_permission_service.cpp
  LIBS tarvio_shell tarvio_test_support)
tarvio_test(NAME tst_roles_providers
  SOURCES tst_roles_providers.cpp
  LIBS tarvio_shell tarvio_test_support)
