// What every flag probe builds. Its array on the stack and its string copy bring in what the
// stack protector and fortified calls need at link time. A program probe also writes to cout, so
// that a runtime which needs more than a bare main to link (the threads library of a static
// MinGW-w64 libstdc++, say) fails in the probe and not later.
#include <cstring>
#ifdef KAPITAEN_PROBE_PROGRAM
#include <iostream>
#endif

int main(int argc, char **argv) {
    char name[64];
    std::strncpy(name, argv[0], sizeof name - 1);
    name[sizeof name - 1] = 0;
#ifdef KAPITAEN_PROBE_PROGRAM
    std::cout << name << std::endl;
#endif
    return argc > 1 && name[0] != 0 ? 1 : 0;
}
