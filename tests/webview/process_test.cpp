// The shipped program as a process: it starts with closed standard
// descriptors and shows its window, and it ends with status 101 when it
// cannot open a display.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/process.hpp"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

// With neither variable set the program has no display to open, so it must give up by itself. The
// end kind is checked apart from the code: a kill at the 60 second limit would be a different
// failure from an exit with the wrong status.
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
  // The program gets no stdin or stdout, and its stderr goes to a file beside the screenshot so
  // that the script's own output holds only the lines checked below. Running it in the background
  // gives its pid for the alive check and the final kill.
  const char* script = R"SH(
    "$1" <&- >&- 2>"$2.stderr" &
    app=$!
    # Polls, each within one generous bound that only stops a hang: a loaded
    # machine may take minutes to map the window and start the web process.
    end=$(( $(date +%s) + 480 ))
    until xwininfo -name "Tarnwell - AI Code Review" >/dev/null 2>&1; do
      [ "$(date +%s)" -gt "$end" ] && break; sleep 0.1
    done
    # Until the page has drawn (more than one colour on screen).
    while :; do
      xwd -root -silent | convert xwd:- "$2"
      sd=$(convert "$2" -format "%[fx:standard_deviation]" info:)
      awk -v s="$sd" 'BEGIN { exit !(s > 0.05) }' && break
      [ "$(date +%s)" -gt "$end" ] && break
      sleep 0.5
    done
    xwininfo -name "Tarnwell - AI Code Review" | sed -n 's/^ *\(Width\|Height\): */\1=/p'
    echo "stddev=$sd"
    kill -0 $app && echo alive=yes
    kill $app; wait $app; echo status=$?
  )SH";
  const std::string shot = std::string(TARNWELL_BUILD_DIR) + "/app-process-screenshot.png";
  ProcessRequest req;
  // The second "sh" becomes $0, so the program is $1 and the screenshot path $2.
  req.argv = {"sh", "-c", script, "sh", TARNWELL_APP_PATH, shot};
  // Longer than the script's own 480 second bound, so a slow start still gets to print its
  // measurements.
  req.timeout = 600s;
  auto outcome = run_process(req);
  ASSERT_TRUE(outcome) << outcome.error();
  const std::string& out = outcome->out;
  EXPECT_NE(out.find("Width=1400\n"), std::string::npos) << out << outcome->err;
  EXPECT_NE(out.find("Height=900\n"), std::string::npos) << out;
  EXPECT_NE(out.find("alive=yes\n"), std::string::npos) << out;
  auto at = out.find("stddev=");
  ASSERT_NE(at, std::string::npos) << out << outcome->err;
  // The 7 skips "stddev=", and atof stops at the line end: "stddev=0.21\n" reads as 0.21, while an
  // empty value reads as 0 and fails.
  EXPECT_GT(std::atof(out.c_str() + at + 7), 0.05) << "the screen shows more than one colour";
}

}  // namespace
}  // namespace tw::test
