// The one mathematical function the program needs, straight from the FPU.
#pragma once

inline double sqrt(double x) {
    double root;
    __asm__("fsqrt" : "=t"(root) : "0"(x));
    return root;
}
