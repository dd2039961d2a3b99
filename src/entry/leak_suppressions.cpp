// What libraries under the window host allocate once at start-up and keep for the whole process;
// the leak checker reads this list at exit, besides any the user names in LSAN_OPTIONS.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
