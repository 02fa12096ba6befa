/*
 * Runs the GoogleTest suite with the environment and commands set up first, holding its status
 * until cleanup is done.
 */
#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "test_env.hpp"

int main(int argc, char** argv) {
  tw::test::init_test_environment();
  tw::install_commands(tw::register_all_commands);
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  tw::test::remove_test_environment();
  return status;
}
