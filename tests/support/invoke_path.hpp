#pragma once
// The headless driver this test program starts: the plain one, or the
// sanitized one for the sanitized programs (the same test code goes into
// both, so the path is each program's own, not the test code's).

namespace tw::test {

const char* invoke_path();

}  // namespace tw::test
