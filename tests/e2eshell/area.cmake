# End-to-end scenarios of the panel, the supervision of the suite, the tray
# and the backup runs: the real tvstart.exe with the stand-ins, each on its
# slot's desktop.
tv_test_area(e2eshell)
target_link_libraries(e2eshell_tests PRIVATE tvharness)
add_dependencies(e2eshell_tests tvstart tavro_1 tvindex tvcfg_1 tvlst_1 tvnet tvpower tvhold)
