// Running a call on the GUI thread from a worker and waiting for its result.
// Widgets belong to the GUI thread; on GTK no lock makes touching them from
// another thread safe, so workers hand such work over and wait. The GUI
// thread itself never waits for a worker.
#pragma once

#include <future>
#include <memory>
#include <type_traits>

#include <wx/event.h>
#include <wx/thread.h>

namespace quillon {

/// Runs `call` on the GUI thread (at once when already there) and returns its
/// result. Throws std::future_error when `handler` is destroyed before the
/// call could run.
template <class Call> auto RunOnGui(wxEvtHandler* handler, Call call) -> decltype(call())
{
    using Result = decltype(call());
    if (wxThread::IsMain())
        return call();
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();
    handler->CallAfter([promise, call]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                call();
                promise->set_value();
            } else {
                promise->set_value(call());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    promise.reset(); // only the queued call may own it, so a dropped call breaks it
    return result.get();
}

} // namespace quillon
