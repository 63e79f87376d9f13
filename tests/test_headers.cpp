// Holds the precompiled headers every test program reuses; the program itself runs no test.
#include <gtest/gtest.h>
