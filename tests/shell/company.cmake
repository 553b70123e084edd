tarvio_test(NAME tst_company_settings
  SOURCES tst_company_settings.cpp
  LIBS tarvio_shell tarvio_test_support)
tarvio_test(NAME tst_company_theme
  SOURCES tst_company_theme.cpp
  LIBS tarvio_shell tarvio_test_support)
tarvio_test(NAME tst_company_logo
  SOURCES tst_company_logo.cpp test_file_picker.h
  LIBS tarvio_shell tarvio_test_support)
tarvio_test(NAME tst_upload_button
  SOURCES tst_upload_button.cpp test_file_picker.h
  LIBS tarvio_shell tarvio_test_support)
tarvio_test(NAME tst_company_branding_windows
  SOURCES tst_company_branding_windows.cpp test_file_picker.h
  LIBS tarvio_app tarvio_test_support)
