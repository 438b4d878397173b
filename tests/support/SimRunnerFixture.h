#pragma once

// Runs the real busline-sim binary in a scratch folder of its own, with an in-memory store.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

class SimRunnerFixture : public ::testing::Test {
public:
    std::filesystem::path dir;

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("busline-sim-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& text) {
        std::filesystem::path p = dir / name;
        std::ofstream(p) << text;
        return p.string();
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    /// Runs the simulator with `args` (already shell-quoted) and returns its exit code; stdout and stderr
    /// go to files read by Out() and Err().
    int Run(const std::string& args) {
        std::string cmd = std::string(BUSLINE_SIM_EXE) + " --prefs :memory: " + args + " >" +
                          (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Out() const { return Read(dir / "out.txt"); }
    std::string Err() const { return Read(dir / "err.txt"); }
};

} // namespace testing_support
