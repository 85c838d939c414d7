// No test and no GoogleTest header, which would only slow the probe: gtest_main brings main and,
// through it, the library, whose link fails where its standard library or C runtime is not this
// build's. The string carries this build's marks of the C runtime for a linker to compare.
#include <string>

std::string kapitaen_gtest_probe = "links";
