// What libraries under the window host allocate once at start-up and keep for the whole process;
// the leak checker reads this list at exit, besides any the user names in LSAN_OPTIONS. A run by
// hand then ends as quietly as a release build's: no list of the suppressions used.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
