// The tests' main: before the first test, the machine's own Java goes out of sight of every test and of every
// program a test starts (they inherit this environment). No HML_JAVA or JAVA_HOME, and a PATH whose first "java"
// is the stand-in in support/no_java, so which Java the machine has, or where, changes no result.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

int main(int argc, char** argv) {
    ::unsetenv("HML_JAVA");
    ::unsetenv("JAVA_HOME");
    const char* path = ::getenv("PATH");
    // An unset PATH searches the system folders; they stay searched after the stand-in.
    const std::string searched = std::string(HML_NO_JAVA_DIR) + ":" + (path && *path ? path : "/usr/bin:/bin");
    ::setenv("PATH", searched.c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
