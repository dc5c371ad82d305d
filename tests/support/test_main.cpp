// The test programs' entry: the engine's fast paths run at the level that
// QUARN_CPU asks for, as they do in the library once it is loaded.
#include <gtest/gtest.h>

#include "cpu/cpu_features.h"

int main(int argc, char **argv) {
  quarn::ChooseCpuLevel();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
