/*
 * Reads back a rectangle of the screen from one of two sources. TestDesktop picks the source from
 * small files beside the one named in the environment, and SeenScreen takes the Desktop it
 * returns: with weston it runs a screenshot program and decodes its PNG, otherwise it reads
 * through the X display. Problems it checks for become GoogleTest failures, not exceptions, and a
 * screenshot that cannot be decoded comes back with no values.
 */
#include <gtest/gtest.h>

#include "support/user_view.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

// Stops at whitespace, so a trailing newline is dropped. A missing or empty file gives an empty
// string, which TestDesktop takes to mean there is no weston.
std::string ReadWord(const std::string& path)
{
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

// Runs weston-screenshooter in a scratch directory and decodes the one file it writes.
ScreenPixels Screenshot(const Desktop& desktop, int x, int y, int width, int height)
{
    ScreenPixels pixels{x, y, width, height, {}};
    std::string scratch = (std::filesystem::temp_directory_path() / "scanpane-shot-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return pixels;
    }
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Both prefixes are 16 characters with their "=". Inherited entries are left out so that
        // the ones added below are the only ones the child sees.
        if (std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0 && std::strncmp(*entry, "XDG_RUNTIME_DIR=", 16) != 0)
            variables.emplace_back(*entry);
    }
    variables.push_back("WAYLAND_DISPLAY=" + desktop.wayland_socket);
    variables.push_back("XDG_RUNTIME_DIR=" + desktop.runtime_dir);
    std::vector<char*> envp;
    // These pointers lead into the strings of variables, which must not grow or change from here
    // until the spawn.
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program gets no output path, so its working directory decides where the file lands. Only
    // the child moves; the test keeps its own directory.
    posix_spawn_file_actions_addchdir_np(&actions, scratch.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "weston-screenshooter";
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (error != 0) {
        ADD_FAILURE() << "cannot start weston-screenshooter: " << std::strerror(error);
    } else {
        // It waits for weston's next repaint; one that never comes must not hang the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        pid_t ended = 0;
        // With WNOHANG, 0 means still running, so ended stays 0 only when the deadline passed
        // first.
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0) {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "weston-screenshooter took more than 15 s";
        } else if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "weston-screenshooter failed, status " << status;
        }
    }

    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(scratch))
        if (entry.path().filename().string().starts_with("wayland-screenshot-")) file = entry.path().string();
    if (!file.empty()) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_file(&image, file.c_str()) != 0) {
            // Must be set before PNG_IMAGE_SIZE, which depends on it: libpng then converts
            // whatever the file holds to three bytes a pixel.
            image.format = PNG_FORMAT_RGB;
            std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
            // The signs are checked before the casts to unsigned. On an image 1024 wide, x 1000
            // with width 100 ends at 1100 and is refused.
            if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0 && x >= 0 && y >= 0 && width > 0 &&
                height > 0 && static_cast<png_uint_32>(x + width) <= image.width &&
                static_cast<png_uint_32>(y + height) <= image.height) {
                pixels.values.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
                for (int row = y; row < y + height; ++row) {
                    for (int column = x; column < x + width; ++column) {
                        // In an image 100 wide, row 2, column 5 starts at byte (2 * 100 + 5) * 3 =
                        // 615.
                        const png_byte* p =
                            &rgb[(static_cast<std::size_t>(row) * image.width + static_cast<std::size_t>(column)) * 3];
                        // Bytes 0x12, 0x34, 0x56 become 0x123456.
                        pixels.values.push_back(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
                    }
                }
            } else {
                ADD_FAILURE() << "cannot decode " << file << " or the rectangle is off it: " << image.message;
            }
            png_image_free(&image);
        } else {
            ADD_FAILURE() << "cannot read " << file << ": " << image.message;
        }
    } else if (error == 0) {
        // Reported only if the program started, as a failed start has its own message.
        ADD_FAILURE() << "weston-screenshooter wrote no wayland-screenshot-*.png";
    }
    std::filesystem::remove_all(scratch);
    return pixels;
}

}  // namespace

Desktop TestDesktop()
{
    Desktop desktop;
    const char* file = std::getenv("SCANPANE_XVFB_DISPLAY_FILE");
    if (file == nullptr) return desktop;
    std::string base = file;
    const std::string suffix = ".display";
    // For example, "/tmp/a.display" leads to "/tmp/a.wayland" and "/tmp/a.runtime"; a name without
    // the suffix is used whole.
    if (base.ends_with(suffix)) base.resize(base.size() - suffix.size());
    desktop.wayland_socket = ReadWord(base + ".wayland");
    if (!desktop.wayland_socket.empty()) {
        desktop.weston = true;
        desktop.runtime_dir = ReadWord(base + ".runtime");
    }
    return desktop;
}

ScreenPixels SeenScreen(Display* display, const Desktop& desktop, int x, int y, int width, int height)
{
    if (desktop.weston) return Screenshot(desktop, x, y, width, height);
    ScreenPixels pixels = ReadScreen(display, x, y, width, height);
    if (pixels.empty()) ADD_FAILURE() << "cannot read the screen at " << x << "," << y;
    return pixels;
}

}  // namespace testsupport
