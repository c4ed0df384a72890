// Long storage operations (schema edits) announce themselves through this
// hook; the program connects it to the hourglass cursor, tools and tests
// leave it empty. Scoped: the end is announced in every case.
#pragma once

#include <functional>

class TBusyCursor {
public:
    // Called with true when an operation starts and false when it ends.
    static std::function<void(bool busy)>& Hook() {
        static std::function<void(bool)> hook;
        return hook;
    }
    TBusyCursor() {
        if (Hook()) Hook()(true);
    }
    ~TBusyCursor() {
        if (Hook()) Hook()(false);
    }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
