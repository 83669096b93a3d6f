#pragma once

#include <exception>
#include <system_error>
#include <thread>

namespace vmr::detail
{
// Runs aside on a worker thread while here runs on this one, and returns once both have ended,
// also when here throws. A failure of aside is carried back and rethrown after the join. With no
// thread to be had, aside runs on this thread first.
template <typename Aside, typename Here>
void runSideBySide (Aside&& aside, Here&& here)
{
    std::exception_ptr asideFailure;
    const auto runAside = [&]
    {
        try
        {
            aside();
        }
        catch (...)
        {
            asideFailure = std::current_exception();
        }
    };
    {
        std::jthread worker; // joins on leaving the scope
        try
        {
            worker = std::jthread (runAside);
        }
        catch (const std::system_error&)
        {
            runAside();
        }
        here();
    }
    if (asideFailure)
        std::rethrow_exception (asideFailure);
}

} // namespace vmr::detail
