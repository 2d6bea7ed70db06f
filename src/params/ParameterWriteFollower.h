#pragma once

class Parameter;

/** A recalculator part of whose work needs no write lock (it builds something that it
    then hands over by a swap). Parameter::setValue calls followWrite once the write,
    with its recalculation and notifications, is over and the write lock released, on
    the writing thread; an outer holder of the same lock still holds it. */
class ParameterWriteFollower
{
public:
    virtual ~ParameterWriteFollower() = default;
    virtual void followWrite (Parameter* written) = 0;
};
