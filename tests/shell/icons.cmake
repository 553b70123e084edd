tarvio_test(NAME tst_app_colors
  SOURCES tst_app_colors.cpp
  LIBS tarvio_shell)
tarvio_test(NAME tst_icon_catalogue
  SOURCES tst_icon_catalogue.cpp
  LIBS tarvio_shell)
tarvio_test(NAME tst_icon_picker_dialog
  SOURCES tst_icon_picker_dialog.cpp
  LIBS tarvio_shell tarvio_test_support)
