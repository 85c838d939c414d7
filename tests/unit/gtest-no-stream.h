// Forced into GoogleTest's own sources, before anything else: its port header decides that
// results can be streamed to a socket on Linux, and this takes that back, so that gtest.cc leaves
// out the code that calls getaddrinfo.
#include "gtest/internal/gtest-port.h"
#undef GTEST_CAN_STREAM_RESULTS_
