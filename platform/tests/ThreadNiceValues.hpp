// The nice value of each thread of a process, and a thread by its name, read from /proc.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace platform::testing {

// The id of a thread of the process named `name`, or -1.
inline int threadNamed(int pid, const std::string& name) {
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name)
            return std::stoi(task.path().filename().string());
    }
    return -1;
}

// By thread id.
inline std::map<int, int> threadNiceValues(int pid) {
    std::map<int, int> values;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        if (stat.empty()) continue;  // the thread ended meanwhile
        // Field 19, counted after the command's closing parenthesis (field 2).
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && rest >> field; ++i) {}
        values[std::stoi(task.path().filename().string())] = std::stoi(field);
    }
    return values;
}

}  // namespace platform::testing
