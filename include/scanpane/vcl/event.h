#pragma once
/// \file
/// Method references: an object and one of its member functions, comparable, so code
/// can ask whether an event is bound to a given form's handler.
#include <utility>

namespace vcl {

class TObject;

/// The type-erased form every event is stored and compared in.
struct TMethod {
    void* Data = nullptr;      ///< The object.
    void (*Code)() = nullptr;  ///< Identifies the member function (a per-method thunk).
    /// The same object and member function.
    bool operator==(const TMethod&) const = default;
};

/// An event: a member function of some object taking `Args`, or nothing.
template <class... Args>
class TEvent {
public:
    /// An event bound to nothing; calling it does nothing.
    TEvent() = default;

    /// The event that calls `Method` on `object`:
    /// `TEvent<...>::Of<&TForm1::Idle>(form)`.
    template <auto Method, class C>
    static TEvent Of(C* object)
    {
        TEvent e;
        e.method_.Data = object;
        e.method_.Code = reinterpret_cast<void (*)()>(&Thunk<Method, C>);
        return e;
    }

    /// The event a TMethod of an event of this type describes.
    static TEvent FromMethod(const TMethod& m)
    {
        TEvent e;
        e.method_ = m;
        return e;
    }

    /// The object and member function, for comparing.
    const TMethod& Method() const { return method_; }
    /// Whether the event is bound.
    explicit operator bool() const { return method_.Code != nullptr; }
    /// Bound to the same object and member function.
    bool operator==(const TEvent&) const = default;

    /// Calls the member function, if bound.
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

/// An event that tells its handler which object sent it.
using TNotifyEvent = TEvent<TObject*>;
/// The application's idle event: its handler sets Done to false to be called again at
/// once rather than after the next message.
using TIdleEvent = TEvent<TObject*, bool&>;

}  // namespace vcl
