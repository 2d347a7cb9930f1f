#include "support/private_ipc.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

extern char** environ;

namespace testsupport {
namespace {

constexpr const char* kChildVariable = "SCANPANE_PRIVATE_IPC_CHILD";

int Run(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool InPrivateIpcNamespace(const KernelSettings& settings)
{
    if (std::getenv(kChildVariable) != nullptr) {
        for (const auto& [name, value] : settings) {
            std::ofstream out("/proc/sys/kernel/" + name);
            out << value;
            out.close();
            if (!out) {
                ADD_FAILURE() << "cannot set " << name << " in the private namespace";
                return false;
            }
        }
        return true;
    }
    // These tests are registered only where they apply: a namespace that cannot be made
    // is a broken test machine, never a reason to pass quietly.
    if (const int status = Run({"unshare", "--ipc", "true"}); status != 0) {
        ADD_FAILURE() << (status < 0 ? "cannot run unshare (util-linux): it is needed here"
                                     : "unshare --ipc failed: these tests need root "
                                       "(CAP_SYS_ADMIN) to make an IPC namespace");
        return false;
    }
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find this test program";
        return false;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    setenv(kChildVariable, "1", 1);
    const int status = Run({"unshare", "--ipc", "--", std::string(self, static_cast<std::size_t>(length)), filter});
    unsetenv(kChildVariable);
    EXPECT_EQ(status, 0) << "the test failed in its private IPC namespace (its output is above)";
    return false;
}

}  // namespace testsupport
