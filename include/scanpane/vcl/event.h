#pragma once
// Method references: an object and one of its member functions, comparable, so code
// can ask whether an event is bound to a given form's handler.
#include <utility>

namespace vcl {

class TObject;

// The type-erased form every event is stored and compared in.
struct TMethod {
    void* Data = nullptr;           // the object
    void (*Code)() = nullptr;       // identifies the member function (a per-method thunk)
    bool operator==(const TMethod&) const = default;
};

template <class... Args>
class TEvent {
public:
    TEvent() = default;

    // TEvent<...>::Of<&TForm1::Idle>(form)
    template <auto Method, class C>
    static TEvent Of(C* object)
    {
        TEvent e;
        e.method_.Data = object;
        e.method_.Code = reinterpret_cast<void (*)()>(&Thunk<Method, C>);
        return e;
    }

    static TEvent FromMethod(const TMethod& m)
    {
        TEvent e;
        e.method_ = m;
        return e;
    }

    const TMethod& Method() const { return method_; }
    explicit operator bool() const { return method_.Code != nullptr; }
    bool operator==(const TEvent&) const = default;

    void operator()(Args... args) const
    {
        if (method_.Code == nullptr) return;
        auto thunk = reinterpret_cast<void (*)(void*, Args...)>(method_.Code);
        thunk(method_.Data, std::forward<Args>(args)...);
    }

private:
    template <auto Method, class C>
    static void Thunk(void* object, Args... args)
    {
        (static_cast<C*>(object)->*Method)(std::forward<Args>(args)...);
    }

    TMethod method_;
};

using TNotifyEvent = TEvent<TObject*>;
using TIdleEvent = TEvent<TObject*, bool&>;

}  // namespace vcl
