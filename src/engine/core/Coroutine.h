#pragma once

// The browser build's libc++ (13) has coroutines only in <experimental/coroutine>; the names the engine uses
// are brought into std there, so the rest of the code is written once against the standard header.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace std
#endif
