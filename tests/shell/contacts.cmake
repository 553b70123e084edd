tarvio_test(NAME tst_contacts_file
  SOURCES tst_contacts_file.cpp
  LIBS tarvio_platform)
tarvio_test(NAME tst_contact_picker
  SOURCES tst_contact_picker.cpp
  LIBS tarvio_shell tarvio_test_support)
