tarvio_test(NAME tst_app_dialog
  SOURCES tst_app_dialog.cpp
  LIBS tarvio_shell tarvio_test_support)
tarvio_test(NAME tst_snack_bar
  SOURCES tst_snack_bar.cpp
  LIBS tarvio_shell tarvio_test_support)
tarvio_test(NAME tst_text_selection
  SOURCES tst_text_selection.cpp
  LIBS tarvio_shell)
tarvio_test(NAME tst_shell_widgets
  SOURCES tst_shell_widgets.cpp
  LIBS tarvio_shell)
