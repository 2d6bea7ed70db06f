#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

/** A maker that a later layer registers for objects of this one (the GUI toolkit
    registers how a parameter's control or an item's row is made). Until one is
    registered, make answers null. One hook per use, held as a function-local static. */
template <typename Result, typename Argument>
class MakerHook
{
public:
    using Maker = std::function<Result* (Argument&)>;

    void set (Maker newMaker) { maker = std::move (newMaker); }

    /** A new object made by the registered maker (the caller owns it), or null. */
    Result* make (Argument& argument) const { return maker ? maker (argument) : nullptr; }

private:
    Maker maker;
};

/** A process-wide function of one kind that a later layer installs (the program when it
    starts, or a test) and that is asked from any thread: it is copied under a lock and
    called outside it. */
template <typename Signature>
class InstalledHook;

template <typename Result, typename... Arguments>
class InstalledHook<Result (Arguments...)>
{
public:
    using Function = std::function<Result (Arguments...)>;

    /** Installs f; an empty function removes the one installed. */
    void set (Function f)
    {
        const std::lock_guard<std::mutex> guard (lock);
        function = std::move (f);
    }

    /** A copy of the installed function, empty while none is installed. */
    Function get() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return function;
    }

    /** Calls the installed function; without one, answers a default Result. */
    Result call (Arguments... arguments) const
    {
        if (const auto f = get())
            return f (std::forward<Arguments> (arguments)...);

        return Result();
    }

private:
    mutable std::mutex lock;
    Function function;
};

/** A process-wide maker: new objects owned by the caller, null while none is installed. */
template <typename Result, typename... Arguments>
using SharedMaker = InstalledHook<std::unique_ptr<Result> (Arguments...)>;

/** The one hook of type Hook that serves Owner, made on its first use whatever the
    order in which the program's statics are made. */
template <typename Owner, typename Hook>
Hook& installedHook()
{
    static Hook hook;
    return hook;
}
