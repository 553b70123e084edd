# The punch clock: the card, its background checks and the geofence monitoring.
tarvio_test(NAME tst_punch_clock
  SOURCES tst_punch_clock.cpp punch_clock_rig.h
  LIBS tarvio_worktime tarvio_test_support)
tarvio_test(NAME tst_punch_clock_checks
  SOURCES tst_punch_clock_checks.cpp punch_clock_rig.h
  LIBS tarvio_worktime tarvio_test_support)
