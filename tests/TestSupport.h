// Small helpers shared by the tests.
#pragma once

#include <exception>
#include <functional>
#include <string>

// The message an action raises, or "" when it raises nothing.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}
