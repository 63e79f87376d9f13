// The main of every test program. Exports reach the upload step: a test without a service of its
// own must never reach the production service, so the information server defaults to a closed
// port on loopback here, whether the program runs under CTest or by hand.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("ORVANE_INFO_SERVER", "http://127.0.0.1:9", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
