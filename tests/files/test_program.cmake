# Faults of the steps of replacing a file whole that a test cannot bring about
# from outside (a failed flush to the disk, a permission change refused while
# another process changes the folder): the run-time's calls pass through the
# wrappers of test_whole_file.cpp, which pass them on unless a test arms them.
target_link_options(${exe} PRIVATE -Wl,--wrap=fsync,--wrap=fchmod)
