// A shared object without the plug-in exports, for the host's error path.
extern "C" int lobra_test_unrelated_function() { return 42; }
