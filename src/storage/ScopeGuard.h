// "Restore this, also on error": an action run when a scope ends, always
// (ScopeExit) or only when the scope is left by an exception (ScopeFail).
// While an exception is already travelling, a failure of the action itself
// is dropped: the first error is the one the user should see.
#pragma once

#include <exception>
#include <utility>

template <class Fn>
class TScopeGuard {
public:
    TScopeGuard(Fn fn, bool onErrorOnly)
        : FFn(std::move(fn)), FOnErrorOnly(onErrorOnly), FExceptions(std::uncaught_exceptions()) {}
    ~TScopeGuard() noexcept(false) {
        const bool unwinding = std::uncaught_exceptions() > FExceptions;
        if (!FActive || (FOnErrorOnly && !unwinding)) return;
        if (!unwinding) {
            FFn();
            return;
        }
        try {
            FFn();
        } catch (...) {
        }
    }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

    // The action is no longer wanted.
    void Dismiss() { FActive = false; }

private:
    Fn FFn;
    bool FOnErrorOnly;
    bool FActive = true;
    int FExceptions;
};

template <class Fn>
[[nodiscard]] TScopeGuard<Fn> ScopeExit(Fn fn) {
    return TScopeGuard<Fn>(std::move(fn), false);
}

template <class Fn>
[[nodiscard]] TScopeGuard<Fn> ScopeFail(Fn fn) {
    return TScopeGuard<Fn>(std::move(fn), true);
}
