// The shipped program as a process: it starts with closed standard
// descriptors and shows its window, and it ends with status 101 when it
// cannot open a display.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/process.hpp"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

TEST(AppProcess, WithoutADisplayEndsWithStatus101) {
  ProcessRequest req;
  req.argv = {TARNWELL_APP_PATH};
  req.env_unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  req.timeout = 60s;
  auto outcome = run_process(req);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->end, ProcessOutcome::End::exited);
  EXPECT_EQ(outcome->exit_code, 101);
  EXPECT_NE(outcome->err.find("tarnwell: failed to run the application: "), std::string::npos) << outcome->err;
}

TEST(AppProcess, ShowsItsWindowWithStandardDescriptorsClosed) {
  const char* script = R"SH(
    "$1" <&- >&- 2>"$2.stderr" &
    app=$!
    i=0
    until xwininfo -name "Tarnwell - AI Code Review" >/dev/null 2>&1; do
      i=$((i+1)); [ $i -gt 300 ] && break; sleep 0.1
    done
    sleep 4
    xwininfo -name "Tarnwell - AI Code Review" | sed -n 's/^ *\(Width\|Height\): */\1=/p'
    xwd -root -silent | convert xwd:- "$2"
    convert "$2" -format "stddev=%[fx:standard_deviation]\n" info:
    kill -0 $app && echo alive=yes
    kill $app; wait $app; echo status=$?
  )SH";
  const std::string shot = std::string(TARNWELL_BUILD_DIR) + "/app-process-screenshot.png";
  ProcessRequest req;
  req.argv = {"sh", "-c", script, "sh", TARNWELL_APP_PATH, shot};
  req.timeout = 90s;
  auto outcome = run_process(req);
  ASSERT_TRUE(outcome) << outcome.error();
  const std::string& out = outcome->out;
  EXPECT_NE(out.find("Width=1400\n"), std::string::npos) << out << outcome->err;
  EXPECT_NE(out.find("Height=900\n"), std::string::npos) << out;
  EXPECT_NE(out.find("alive=yes\n"), std::string::npos) << out;
  auto at = out.find("stddev=");
  ASSERT_NE(at, std::string::npos) << out << outcome->err;
  EXPECT_GT(std::atof(out.c_str() + at + 7), 0.05) << "the screen shows more than one colour";
}

}  // namespace
}  // namespace tw::test
