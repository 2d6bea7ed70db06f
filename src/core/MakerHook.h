#pragma once

#include <functional>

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
