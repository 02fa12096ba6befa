#include <gtest/gtest.h>

#include "test_env.hpp"

int main(int argc, char** argv) {
  tw::test::init_test_environment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
