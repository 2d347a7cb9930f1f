#pragma once
// What every object of the display library shares: one reference count, started at
// one, and each call shown to the device before it runs.
#include <string>

#include "ddraw/display_driver.h"

namespace ddraw {

template <class Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override
    {
        Intercept("AddRef", [](Call&) {});  // an AddRef always happens; its result is ignored
        return Retain();
    }

    ULONG Release() override
    {
        Intercept("Release", [](Call&) {});  // likewise: a release cannot be refused
        return Drop();
    }

    // The references the library takes for itself (a child on its parent). They are no
    // calls of the program's, so the device does not see them.
    ULONG Retain() { return ++count_; }
    ULONG Drop()
    {
        const ULONG count = --count_;
        if (count == 0) {
            delete this;
        }
        return count;
    }

    virtual DisplayDevice& Device() = 0;

protected:
    explicit RefCounted(const char* object) : object_(object) {}
    ~RefCounted() override = default;

    const char* ObjectName() const { return object_; }

    // A call on this object, without arguments yet.
    Call MakeCall(const char* method) const
    {
        Call call;
        call.method = method;
        call.object = object_;
        call.self = reinterpret_cast<std::uintptr_t>(static_cast<const Interface*>(this));
        return call;
    }

    // Shows the call to a device that sees calls; describe fills in its arguments.
    template <class Describe>
    HRESULT Intercept(const char* method, Describe&& describe)
    {
        DisplayDevice& device = Device();
        if (!device.SeesCalls()) return DD_OK;
        Call call = MakeCall(method);
        describe(call);
        return device.Intercept(call);
    }

private:
    const char* object_;
    ULONG count_ = 1;
};

// How addresses are recorded in a Call.
inline std::uintptr_t Address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

}  // namespace ddraw
