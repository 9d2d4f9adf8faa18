# End-to-end scenarios of the panel, the supervision of the suite, the tray
# and the backup runs: the real tvstart.exe with the stand-ins, on the shared
# desktop (hence the desktop lock). The automatic backup waits for the
# program's own minute timer, so this area gets a longer bound.
tv_test_area(e2eshell DESKTOP)
target_link_libraries(e2eshell_tests PRIVATE tvharness)
add_dependencies(e2eshell_tests tvstart tavro_1 tvindex tvcfg_1 tvlst_1 tvnet tvpower tvhold)
