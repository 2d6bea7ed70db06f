#pragma once

#include <functional>
#include <memory>
#include <mutex>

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

/** A process-wide maker of one kind of object, installed once by the program when it
    starts and asked from any thread: the maker is copied under a lock and called
    outside it. Until one is installed, make answers null. */
template <typename Result>
class SharedMaker
{
public:
    using Maker = std::function<std::unique_ptr<Result>()>;

    void set (Maker newMaker)
    {
        const std::lock_guard<std::mutex> guard (lock);
        maker = std::move (newMaker);
    }

    std::unique_ptr<Result> make() const
    {
        Maker copy;

        {
            const std::lock_guard<std::mutex> guard (lock);
            copy = maker;
        }

        return copy ? copy() : nullptr;
    }

private:
    mutable std::mutex lock;
    Maker maker;
};
