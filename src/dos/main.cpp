// The DOS program's entry: the program's own, with its command line as DOS gave it.
#include "program/driver/driver.h"

int main(int argc, char** argv) {
    lens_main(argc, argv);
}
