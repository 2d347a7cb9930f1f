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

// Root makes the namespace itself; another user makes it inside a user namespace of its
// own, where it is root and may set the namespace's limits.
std::vector<std::string> Unshare()
{
    if (geteuid() == 0) return {"unshare", "--ipc"};
    return {"unshare", "--map-root-user", "--ipc"};
}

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
    // is a broken test machine, never a reason to pass quietly, unless the kernel
    // forbids a normal user what root could do.
    std::vector<std::string> probe = Unshare();
    probe.emplace_back("true");
    if (const int status = Run(probe); status < 0) {
        ADD_FAILURE() << "cannot run unshare (util-linux): it is needed here";
        return false;
    } else if (status != 0 && geteuid() == 0) {
        ADD_FAILURE() << "unshare --ipc failed as root: this machine refuses IPC namespaces";
        return false;
    } else if (status != 0) {
        // The one reason to skip: a kernel that gives a normal user no user namespaces.
        [] {
            GTEST_SKIP() << "this kernel gives a normal user no user namespace (sysctl "
                            "user.max_user_namespaces, kernel.unprivileged_userns_clone); as root "
                            "the test runs";
        }();
        return false;
    }
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find this test program";
        return false;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    setenv(kChildVariable, "1", 1);
    std::vector<std::string> child = Unshare();
    child.insert(child.end(), {"--", std::string(self, static_cast<std::size_t>(length)), filter});
    const int status = Run(child);
    unsetenv(kChildVariable);
    EXPECT_EQ(status, 0) << "the test failed in its private IPC namespace (its output is above)";
    return false;
}

}  // namespace testsupport
