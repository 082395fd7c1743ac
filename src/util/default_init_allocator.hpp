// An allocator whose value-less construct leaves trivial elements uninitialised, so that `resize(n)` on a pixel
// buffer that a decoder overwrites in full costs no memset. Elements given a value are constructed as usual.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace util {

template <class T, class Base = std::allocator<T>>
class DefaultInitAllocator : public Base {
    using Traits = std::allocator_traits<Base>;

public:
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U, typename Traits::template rebind_alloc<U>>;
    };

    using Base::Base;
    DefaultInitAllocator() = default;
    template <class U, class OtherBase>
    DefaultInitAllocator(const DefaultInitAllocator<U, OtherBase>& other) noexcept : Base(other) {}

    template <class U>
    void construct(U* where) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(where)) U;
    }

    template <class U, class... Args>
    void construct(U* where, Args&&... args) {
        Traits::construct(static_cast<Base&>(*this), where, std::forward<Args>(args)...);
    }
};

}  // namespace util
